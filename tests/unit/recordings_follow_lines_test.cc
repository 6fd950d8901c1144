// Recordings follow their lines: random sequences of Insert, Remove, Replace and Append over
// several fixes, on scripts with gaps in their numbers, are applied by the line operations and
// carried out by the staging on the in-memory file system. A model that knows each line's
// identity says which recording every line must end with, under its final key.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "audio/audio_staging.h"
#include "content/audio_file_map.h"
#include "content/game_file_content.h"
#include "content/line_operations.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::Random;

std::u16string Number(int n) {
  std::u16string text;
  // Each character of the decimal text is widened on its own, which works because digits and the
  // minus sign are ASCII; for example, 12 becomes u"12".
  for (char c : std::to_string(n)) text += static_cast<char16_t>(c);
  return text;
}

// This is the key a line of text begins with; Key(1, 3) gives u"1;3".
std::u16string Key(int script, int sequence) { return Number(script) + u";" + Number(sequence); }

// This is the recording file a line's key names; Recording(2, 5) gives u"2-5.wav".
std::u16string Recording(int script, int sequence) {
  return Number(script) + u"-" + Number(sequence) + u".wav";
}

// The model tracks a line's identity apart from its key: script and sequence hold its current key
// and move with every shift.
struct ModelLine {
  int script;
  int sequence;
  std::string recording;  // what the line's recording must hold at the end
};

// The lines as the rules say they are, in no particular order.
class Model {
 public:
  bool Has(int script, int sequence) const { return Find(script, sequence) != lines_.end(); }
  bool HasScript(int script) const {
    for (const ModelLine& line : lines_) {
      if (line.script == script) return true;
    }
    return false;
  }
  void Add(int script, int sequence, std::string recording) {
    lines_.push_back({script, sequence, std::move(recording)});
  }
  void Shift(int script, int from, int delta) {
    for (ModelLine& line : lines_) {
      if (line.script == script && line.sequence >= from) line.sequence += delta;
    }
  }
  // The line must exist, so callers check Has first.
  void Remove(int script, int sequence) { lines_.erase(Find(script, sequence)); }
  void Replace(int script, int sequence, std::string recording) {
    Find(script, sequence)->recording = std::move(recording);
  }
  // Highest gives 0 for a script with no lines, so an append there takes sequence 1.
  int Highest(int script) const {
    int highest = 0;
    for (const ModelLine& line : lines_) {
      if (line.script == script) highest = std::max(highest, line.sequence);
    }
    return highest;
  }
  const std::vector<ModelLine>& Lines() const { return lines_; }

 private:
  std::vector<ModelLine>::iterator Find(int script, int sequence) {
    return std::find_if(lines_.begin(), lines_.end(), [&](const ModelLine& line) {
      return line.script == script && line.sequence == sequence;
    });
  }
  std::vector<ModelLine>::const_iterator Find(int script, int sequence) const {
    return std::find_if(lines_.begin(), lines_.end(), [&](const ModelLine& line) {
      return line.script == script && line.sequence == sequence;
    });
  }
  std::vector<ModelLine> lines_;
};

TEST(RecordingsFollowLines, ThroughAnySequenceOfOperations) {
  const std::u16string audio = P(u"G/audio");
  // Each seed rebuilds the file system, model and content from scratch, so a failure reproduces
  // from the seed number in the trace.
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    FakeFileSystem fs;
    fs.AddDirectory(P(u"P"));
    Model model;
    std::vector<std::u16string> text;
    // Two scripts with gaps in their numbers, each line with its recording.
    for (int script = 1; script <= 2; ++script) {
      for (int sequence = 1; sequence <= 6; ++sequence) {
        // Sequence 1 is always kept so that each script has lines. Later sequences drop with 30%
        // chance, which leaves gaps such as 1, 2, 4, 6.
        if (sequence > 1 && random.Chance(30)) continue;
        text.push_back(Key(script, sequence) + u";line");
        // Each original recording's bytes name its own file, so a mismatch shows which recording
        // ended up where.
        const std::string recording = "original " + test_support::U8(Recording(script, sequence));
        fs.AddFile(audio + std::u16string(kSeparator) + Recording(script, sequence), recording);
        model.Add(script, sequence, recording);
      }
    }
    GameFileContent content(text);
    AudioFileMap map;
    std::vector<std::string> steps;
    for (int fix = 1; fix <= 8; ++fix) {
      const std::u16string fixId = Number(fix);
      // The targets range over sequences 1 to 8, so they can fall into gaps or past the highest
      // line, and the model must judge those cases.
      const int script = 1 + static_cast<int>(random.Below(2));
      const int sequence = 1 + static_cast<int>(random.Below(8));
      const std::string added = "new from fix " + std::to_string(fix);
      OperationContext context{content, 2, true, map};
      LineFailure failure{};
      bool applied = false;
      switch (random.Below(4)) {
        case 0: {
          steps.push_back("insert " + test_support::U8(Key(script, sequence)));
          applied = Insert(context, Key(script, sequence) + u";new", fixId, &failure);
          const bool expected = model.HasScript(script) &&
                                (model.Has(script, sequence) || model.Has(script, sequence - 1));
          ASSERT_EQ(applied, expected) << ::testing::PrintToString(steps);
          if (applied) {
            // When the key was taken, that line and all after it move up one before the new line
            // takes the key. At a gap, nothing moves.
            if (model.Has(script, sequence)) model.Shift(script, sequence, 1);
            model.Add(script, sequence, added);
          }
          break;
        }
        case 1:
          steps.push_back("remove " + test_support::U8(Key(script, sequence)));
          // Remove is expected to succeed even on a missing key, but the model changes only when
          // the line existed; later lines then move down one.
          ASSERT_TRUE(Remove(context, Key(script, sequence), fixId, &failure));
          if (model.Has(script, sequence)) {
            model.Remove(script, sequence);
            model.Shift(script, sequence + 1, -1);
          }
          break;
        case 2:
          steps.push_back("replace " + test_support::U8(Key(script, sequence)));
          ASSERT_TRUE(Replace(context, Key(script, sequence) + u";better", fixId, &failure));
          // A replace counts as applied only when a line was there, so only then does it get a new
          // recording.
          if (model.Has(script, sequence)) {
            model.Replace(script, sequence, added);
            applied = true;
          }
          break;
        default: {
          // The append takes one past the current highest key, so it never lands on an existing
          // line.
          const int next = model.Highest(script) + 1;
          steps.push_back("append " + test_support::U8(Key(script, next)));
          ASSERT_TRUE(Append(context, Key(script, next) + u";more", fixId, &failure));
          model.Add(script, next, added);
          applied = true;
          break;
        }
      }
      // The fix's new recording, named after the key the line had when the fix gave it.
      if (applied && steps.back().rfind("remove", 0) != 0) {
        const int at = steps.back().rfind("append", 0) == 0 ? model.Highest(script) : sequence;
        fs.AddFile(P(u"P/") + Number(script) + u"-" + Number(at) + u"." + fixId + u"@Add.wav",
                   added);
      }
    }

    StagingFailure failure;
    // Staging performs the moves, copies and deletes that the operations recorded in map, from P
    // into G.
    ASSERT_TRUE(StageAudioFiles(P(u"P"), P(u"G"), map, fs, &failure))
        << test_support::U8(failure.from) << " -> " << test_support::U8(failure.to) << ": "
        << test_support::U8(failure.reason) << " after " << ::testing::PrintToString(steps);
    // Every line has its own recording under its final key, and nothing else is left.
    std::map<std::u16string, std::string> want;
    // The model's final keys say where each recording must be. Since got takes every file under
    // the audio folder, any leftover or missing file breaks the equality.
    for (const ModelLine& line : model.Lines()) {
      want[audio + std::u16string(kSeparator) + Recording(line.script, line.sequence)] =
          line.recording;
    }
    std::map<std::u16string, std::string> got;
    for (const std::u16string& file : fs.AllFiles()) {
      if (file.starts_with(audio)) got[file] = *fs.FileBytes(file);
    }
    ASSERT_EQ(got, want) << ::testing::PrintToString(steps) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace tavro
