// A run stopped at every file-system operation in turn, on the in-memory file system, then run
// again: the second run must settle what the first left and end with the game exactly as one
// uninterrupted run leaves it, and a third run must change nothing. Also the record of runs
// itself: applied sets, a damaged record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "platform/hooked_file_system.h"
#include "platform/path.h"
#include "platform/temporary_name.h"
#include "record/record_names.h"
#include "run/tool.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;

// Stands for the process being killed: thrown by the hook, it ends the run where it is.
struct Interrupted {};

// Every file outside the record, with its bytes.
std::map<std::u16string, std::string> Tree(const FakeFileSystem& fs) {
  std::map<std::u16string, std::string> tree;
  for (const std::u16string& file : test_support::FilesOutsideRecord(fs))
    tree[file] = *fs.FileBytes(file);
  return tree;
}

// Every file and folder of the game's record of runs: each file with its bytes, each folder as
// "<folder>". The times sets were applied at are left out: a run a second later writes another.
std::map<std::u16string, std::string> RecordTree(FakeFileSystem& fs) {
  std::map<std::u16string, std::string> tree;
  std::vector<std::u16string> folders = {P(u"G/.tavropatch")};
  while (!folders.empty()) {
    const std::u16string folder = folders.back();
    folders.pop_back();
    std::vector<DirEntry> entries;
    if (!fs.ListDirectory(folder, &entries)) continue;
    for (const DirEntry& entry : entries) {
      const std::u16string path = folder + kSeparator.data() + entry.name;
      if (entry.isDirectory) {
        tree[path] = "<folder>";
        folders.push_back(path);
        continue;
      }
      const std::string bytes = *fs.FileBytes(path);
      std::string& kept = tree[path];
      for (size_t start = 0; start < bytes.size();) {
        const size_t end = std::min(bytes.find('\n', start), bytes.size() - 1) + 1;
        const std::string_view line(bytes.data() + start, end - start);
        kept += line.starts_with("appliedat ") ? std::string_view("appliedat *\n") : line;
        start = end;
      }
    }
  }
  return tree;
}

// The tool's temporary files, wherever they are.
std::vector<std::u16string> TemporaryFiles(const FakeFileSystem& fs) {
  std::vector<std::u16string> files;
  for (const std::u16string& file : fs.AllFiles()) {
    if (IsTemporaryFileName(std::u16string_view(file).substr(file.rfind(kPathSeparator) + 1))) {
      files.push_back(file);
    }
  }
  return files;
}

struct Outcome {
  int exit = 0;
  std::string output;
};

// What the interrupted run does: apply the set in P; take back the set applied from P before
// (the only one); or put the new version in P2 in place of P's.
enum class Command { kApply, kUndo, kUpdate };

std::vector<std::u16string> Args(Command command) {
  switch (command) {
    case Command::kApply:
      break;
    case Command::kUndo:
      return {u"tool", u"-undo", u"-gameDir", u"G"};
    case Command::kUpdate:
      return {u"tool", u"-patchDir", u"P2", u"-gameDir", u"G"};
  }
  return {u"tool", u"-patchDir", u"P", u"-gameDir", u"G"};
}

Outcome RunOnce(FileSystem& fs, Command command = Command::kApply) {
  FakeConsole console;
  const int exit = RunTool(Args(command), fs, console);
  return {exit, console.Output()};
}

std::string CommandName(Command command) {
  switch (command) {
    case Command::kApply:
      return "Apply";
    case Command::kUndo:
      return "Undo";
    case Command::kUpdate:
      break;
  }
  return "Update";
}

// Two game files (one patched by both patch files), renumbering, a replacement with a new
// recording, a removal, and recordings that trade names. readOnly: the game files, the
// recordings and the new ones are read-only, as a game installed from a disc keeps them, on
// Windows, whose attribute refuses deleting a file and replacing it.
FakeFileSystem Scenario(bool patchFails, bool readOnly) {
  FakeFileSystem fs;
  fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n1;3;c\r\n2;1;x\r\n2;2;y\r\n");
  fs.AddFile(P(u"G/data/items.txt"), "10;sword\r\n20;shield\r\n");
  fs.AddFile(P(u"G/config.old"), "the game's own");
  fs.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
  fs.AddFile(P(u"G/audio/1-2.wav"), "rec 1-2");
  fs.AddFile(P(u"G/audio/1-3.wav"), "rec 1-3");
  fs.AddFile(P(u"G/audio/2-1.wav"), "rec 2-1");
  fs.AddFile(P(u"G/audio/2-2.wav"), "rec 2-2");
  fs.AddFile(P(u"G/audio/voice@Add.wav"), "the game's own Add.wav");
  fs.AddFile(P(u"P/1.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@Insert\n[Insert]\n1;1;new\n"
             "[Fix]\n8@Replace\n[Replace]\n2;2;Y\n[Fix]\n9@Remove\n[Remove]\n2;1\n");
  fs.AddFile(P(u"P/2.patch"), "[FileToPatch]\nitems.txt\n1\n[Fix]\n1@More\n[Append]\n30;bow\n");
  fs.AddFile(P(u"P/1-1.7@Add.wav"), "new 1-1");
  fs.AddFile(P(u"P/2-2.8@Add.wav"), "new 2-2");
  if (patchFails) {
    fs.AddFile(P(u"P/3.patch"), "[FileToPatch]\nitems.txt\n1\n[Fix]\n2@Bad\n[Insert]\n10;x\n");
  }
  if (readOnly) {
    fs.PlayWindows();
    for (const std::u16string& file : fs.AllFiles()) {
      if (file.ends_with(u".txt") || file.ends_with(u".wav")) fs.MarkReadOnly(file, true);
    }
  }
  return fs;
}

// The scenario's set applied, for a command that rewrites the history: P2 is its next version
// (same patch files and fix IDs, other lines and a recording of its own), or, when it fails,
// one whose second patch file cannot apply.
FakeFileSystem HistoryScenario(Command command, bool fails, bool readOnly) {
  FakeFileSystem fs = Scenario(false, readOnly);
  if (command == Command::kApply) return Scenario(fails, readOnly);
  FakeConsole console;
  RunTool(Args(Command::kApply), fs, console);
  fs.AddFile(P(u"P2/1.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@Insert\n[Insert]\n1;2;newer\n"
             "[Fix]\n9@Remove\n[Remove]\n1;3\n");
  fs.AddFile(P(u"P2/2.patch"),
             fails ? "[FileToPatch]\nitems.txt\n1\n[Fix]\n1@More\n[Insert]\n10;x\n"
                   : "[FileToPatch]\nitems.txt\n1\n[Fix]\n1@More\n[Replace]\n20;buckler\n");
  fs.AddFile(P(u"P2/1-2.7@Add.wav"), "newer 1-2");
  if (command == Command::kUndo && fails) {
    // Nothing to fail in a take-back of the only set but the disk: a file held open.
    fs.FailOn(FakeFileSystem::Op::kMove, P(u"G/audio/1-2.wav"));
  }
  return fs;
}

// The files that are read-only.
std::vector<std::u16string> ReadOnlyFiles(const FakeFileSystem& fs) {
  std::vector<std::u16string> files;
  for (const std::u16string& file : test_support::FilesOutsideRecord(fs)) {
    if (fs.IsMarkedReadOnly(file)) files.push_back(file);
  }
  return files;
}

class InterruptedRun : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(InterruptedRun, EverySecondRunEndsAsOneUninterruptedRun) {
  const auto [patchFails, readOnly] = GetParam();
  FakeFileSystem reference = Scenario(patchFails, readOnly);
  const std::map<std::u16string, std::string> original = Tree(reference);
  int operations = 0;
  HookedFileSystem counted(reference,
                           [&](const FileOperation& op, HookMoment) { operations = op.index; });
  const Outcome uninterrupted = RunOnce(counted);
  ASSERT_EQ(uninterrupted.exit, patchFails ? -1 : 0) << uninterrupted.output;
  const std::map<std::u16string, std::string> final = Tree(reference);
  // Every file that was read-only or came from one still is, and the run ends as it does with
  // writable files: no backup or parked recording is left behind for the attribute.
  const std::vector<std::u16string> readOnlyFiles = ReadOnlyFiles(reference);
  std::vector<std::u16string> textAndRecordings;
  for (const auto& [file, bytes] : final) {
    if (file.ends_with(u".txt") || file.ends_with(u".wav")) textAndRecordings.push_back(file);
  }
  EXPECT_EQ(readOnlyFiles, readOnly ? textAndRecordings : std::vector<std::u16string>());
  if (readOnly) {
    FakeFileSystem writable = Scenario(patchFails, false);
    EXPECT_EQ(RunOnce(writable).output, uninterrupted.output);
    EXPECT_EQ(Tree(writable), final);
  }
  if (patchFails) {
    EXPECT_EQ(final, original);
  } else {
    EXPECT_EQ(final.at(P(u"G/audio/1-1.wav")), "new 1-1");
    EXPECT_EQ(final.at(P(u"G/audio/1-2.wav")), "rec 1-1");
    // 2;2 was replaced with a new recording, then moved down to 2;1 when 2;1 was removed.
    EXPECT_EQ(final.at(P(u"G/audio/2-1.wav")), "new 2-2");
    EXPECT_EQ(final.count(P(u"G/audio/2-2.wav")), 0u);
  }

  for (int stop = 1; stop <= operations; ++stop) {
    for (const HookMoment moment : {HookMoment::kBefore, HookMoment::kAfter}) {
      SCOPED_TRACE(::testing::Message()
                   << "stopped " << (moment == HookMoment::kBefore ? "before" : "after")
                   << " operation " << stop);
      FakeFileSystem fs = Scenario(patchFails, readOnly);
      HookedFileSystem stopping(fs, [&](const FileOperation& op, HookMoment when) {
        if (op.index == stop && when == moment) throw Interrupted();
      });
      EXPECT_THROW(RunOnce(stopping), Interrupted);

      const Outcome second = RunOnce(fs);
      EXPECT_EQ(second.exit, uninterrupted.exit) << second.output;
      ASSERT_EQ(Tree(fs), final) << second.output;
      EXPECT_EQ(ReadOnlyFiles(fs), readOnlyFiles);
      EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/run.txt")));

      const Outcome third = RunOnce(fs);
      EXPECT_EQ(third.exit, uninterrupted.exit) << third.output;
      ASSERT_EQ(Tree(fs), final) << third.output;
      if (!patchFails) {
        EXPECT_NE(third.output.find("-> This patch has been applied to the game already."),
                  std::string::npos)
            << third.output;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SucceedingAndFailingPatch, InterruptedRun,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// A file system that takes names as Windows does for the tool's questions of a name in another
// case (its own calls stay exact).
class CaseIgnoringFileSystem : public FakeFileSystem {
 public:
  bool NamesIgnoreCase() const override { return true; }
};

// Sets whose recordings take the staging's less common ways: a fix whose lines share its new
// recording (two lines inserted at one key, the first of them then replaced), and a game whose
// recordings are named in upper case on a file system that ignores case, where they move with
// their lines.
enum class RecordingSet { kSharedNewRecording, kUpperCaseNames };

std::unique_ptr<FakeFileSystem> RecordingScenario(RecordingSet set) {
  const bool upperCase = set == RecordingSet::kUpperCaseNames;
  std::unique_ptr<FakeFileSystem> fs =
      upperCase ? std::make_unique<CaseIgnoringFileSystem>() : std::make_unique<FakeFileSystem>();
  fs->AddFile(P(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n1;3;c\r\n");
  for (const char16_t* name : {u"1-1", u"1-2", u"1-3"}) {
    fs->AddFile(P(u"G/audio/") + name + (upperCase ? u".WAV" : u".wav"),
                "rec " + test_support::U8(name));
  }
  fs->AddFile(P(u"P/1.patch"), upperCase ? "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New\n"
                                           "[Insert]\n1;2;x\n[Fix]\n8@Gone\n[Remove]\n1;4\n"
                                         : "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New\n"
                                           "[Insert]\n1;2;x\n1;2;y\n[Replace]\n1;2;z\n");
  fs->AddFile(P(u"P/1-2.7@Add.wav"), "new 1-2");
  return fs;
}

class InterruptedRecordingRun : public ::testing::TestWithParam<RecordingSet> {};

TEST_P(InterruptedRecordingRun, EverySecondRunEndsAsOneUninterruptedRun) {
  std::unique_ptr<FakeFileSystem> reference = RecordingScenario(GetParam());
  int operations = 0;
  HookedFileSystem counted(*reference,
                           [&](const FileOperation& op, HookMoment) { operations = op.index; });
  const Outcome uninterrupted = RunOnce(counted);
  ASSERT_EQ(uninterrupted.exit, 0) << uninterrupted.output;
  const std::map<std::u16string, std::string> final = Tree(*reference);
  const std::map<std::u16string, std::string> recordings =
      GetParam() == RecordingSet::kSharedNewRecording
          ? std::map<std::u16string, std::string>{{P(u"G/audio/1-1.wav"), "rec 1-1"},
                                                  {P(u"G/audio/1-2.wav"), "new 1-2"},
                                                  {P(u"G/audio/1-3.wav"), "new 1-2"},
                                                  {P(u"G/audio/1-4.wav"), "rec 1-2"},
                                                  {P(u"G/audio/1-5.wav"), "rec 1-3"}}
          // The last line's recording goes with it.
          : std::map<std::u16string, std::string>{{P(u"G/audio/1-1.WAV"), "rec 1-1"},
                                                  {P(u"G/audio/1-2.wav"), "new 1-2"},
                                                  {P(u"G/audio/1-3.wav"), "rec 1-2"}};
  std::map<std::u16string, std::string> audio;
  for (const auto& [file, bytes] : final) {
    if (file.starts_with(P(u"G/audio/"))) audio[file] = bytes;
  }
  EXPECT_EQ(audio, recordings);

  for (int stop = 1; stop <= operations; ++stop) {
    for (const HookMoment moment : {HookMoment::kBefore, HookMoment::kAfter}) {
      SCOPED_TRACE(::testing::Message()
                   << "stopped " << (moment == HookMoment::kBefore ? "before" : "after")
                   << " operation " << stop);
      std::unique_ptr<FakeFileSystem> fs = RecordingScenario(GetParam());
      HookedFileSystem stopping(*fs, [&](const FileOperation& op, HookMoment when) {
        if (op.index == stop && when == moment) throw Interrupted();
      });
      EXPECT_THROW(RunOnce(stopping), Interrupted);

      const Outcome second = RunOnce(*fs);
      EXPECT_EQ(second.exit, 0) << second.output;
      ASSERT_EQ(Tree(*fs), final) << second.output;
      EXPECT_FALSE(fs->Exists(P(u"G/.tavropatch/run.txt")));
      const Outcome third = RunOnce(*fs);
      EXPECT_EQ(third.exit, 0) << third.output;
      ASSERT_EQ(Tree(*fs), final) << third.output;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SharedAndUpperCase, InterruptedRecordingRun,
                         ::testing::Values(RecordingSet::kSharedNewRecording,
                                           RecordingSet::kUpperCaseNames),
                         [](const auto& info) {
                           return info.param == RecordingSet::kSharedNewRecording
                                      ? std::string("SharedNewRecording")
                                      : std::string("UpperCaseNames");
                         });

// A take-back and a new version put in place of the old, stopped at every operation: the same
// command run again ends as one uninterrupted run, and the one after it changes nothing.
class InterruptedHistoryRun : public ::testing::TestWithParam<std::tuple<Command, bool, bool>> {};

TEST_P(InterruptedHistoryRun, EverySecondRunEndsAsOneUninterruptedRun) {
  const auto [command, fails, readOnly] = GetParam();
  FakeFileSystem reference = HistoryScenario(command, fails, readOnly);
  const std::map<std::u16string, std::string> before = Tree(reference);
  int operations = 0;
  HookedFileSystem counted(reference,
                           [&](const FileOperation& op, HookMoment) { operations = op.index; });
  const Outcome uninterrupted = RunOnce(counted, command);
  ASSERT_EQ(uninterrupted.exit, fails ? -1 : 0) << uninterrupted.output;
  const std::map<std::u16string, std::string> final = Tree(reference);
  if (fails) {
    EXPECT_EQ(final, before);
  } else if (command == Command::kUndo) {
    // Taken back: the game as it was before the set, byte for byte.
    std::map<std::u16string, std::string> original = Tree(Scenario(false, readOnly));
    for (const auto& [file, bytes] : before) {
      if (file.starts_with(P(u"P2/"))) original[file] = bytes;
    }
    EXPECT_EQ(final, original);
  } else {
    EXPECT_EQ(final.at(P(u"G/audio/1-2.wav")), "newer 1-2");
    EXPECT_EQ(final.at(P(u"G/data/items.txt")), "10;sword\r\n20;buckler\r\n");
  }
  // A game file read-only before is read-only after. (A recording brought back from the kept
  // files comes back writable where its deletion cleared the attribute.)
  const auto readOnlyGameFiles = [](const FakeFileSystem& fs) {
    std::vector<std::u16string> files = ReadOnlyFiles(fs);
    std::erase_if(files, [](const std::u16string& file) { return !file.ends_with(u".txt"); });
    return files;
  };
  EXPECT_EQ(readOnlyGameFiles(reference),
            readOnlyGameFiles(HistoryScenario(command, fails, readOnly)));

  for (int stop = 1; stop <= operations; ++stop) {
    for (const HookMoment moment : {HookMoment::kBefore, HookMoment::kAfter}) {
      SCOPED_TRACE(::testing::Message()
                   << "stopped " << (moment == HookMoment::kBefore ? "before" : "after")
                   << " operation " << stop);
      FakeFileSystem fs = HistoryScenario(command, fails, readOnly);
      HookedFileSystem stopping(fs, [&](const FileOperation& op, HookMoment when) {
        if (op.index == stop && when == moment) throw Interrupted();
      });
      EXPECT_THROW(RunOnce(stopping, command), Interrupted);
      // Stopped once its record was gone, the take-back had ended: asking for it again asks
      // for the next one, of which there is none.
      const bool ended = command == Command::kUndo && !fails &&
                         !fs.Exists(P(u"G/.tavropatch/run.txt")) && Tree(fs) == final;

      const Outcome second = RunOnce(fs, command);
      EXPECT_EQ(second.exit, ended ? -1 : uninterrupted.exit) << second.output;
      ASSERT_EQ(Tree(fs), final) << second.output;
      EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/run.txt")));

      // Asked once more: a new version is applied already; a take-back finds nothing left to
      // take back (or fails as before).
      const Outcome third = RunOnce(fs, command);
      EXPECT_EQ(third.exit, command == Command::kUndo && !fails ? -1 : uninterrupted.exit)
          << third.output;
      ASSERT_EQ(Tree(fs), final) << third.output;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TakeBackAndNewVersion, InterruptedHistoryRun,
                         ::testing::Combine(::testing::Values(Command::kUndo, Command::kUpdate),
                                            ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return CommandName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Failing" : "Succeeding") +
                                  (std::get<2>(info.param) ? "ReadOnly" : "");
                         });

// Each command cut off by a power cut after every operation, with every disk state the cut can
// leave (a sample where a file system that writes folders late leaves very many): at the cut
// every game file holds its bytes from before the command or from after it, and no recording is
// lost or half there; the next run ends as one uninterrupted run, with nothing of the cut one
// left, and the one after it changes nothing. The set applied succeeds or fails; a take-back and
// a new version succeed.
using PowerCutModel = FakeFileSystem::PowerCutModel;
class PowerCut : public ::testing::TestWithParam<std::tuple<Command, bool, PowerCutModel>> {};

// Up to about twelve of count states, the first and the last among them.
std::vector<size_t> SampleStates(size_t count) {
  std::vector<size_t> states;
  const size_t step = std::max<size_t>(1, count / 11);
  for (size_t state = 0; state < count; state += step) states.push_back(state);
  if (states.back() != count - 1) states.push_back(count - 1);
  return states;
}

TEST_P(PowerCut, EveryFileIsOldOrNewAtTheCutAndTheNextRunsEndAsOne) {
  const auto [command, fails, model] = GetParam();
  const auto scenario = [&] {
    FakeFileSystem fs = HistoryScenario(command, fails, false);
    fs.SetPowerCutModel(model);
    return fs;
  };
  FakeFileSystem reference = scenario();
  const std::map<std::u16string, std::string> before = Tree(reference);
  int operations = 0;
  HookedFileSystem counted(reference,
                           [&](const FileOperation& op, HookMoment) { operations = op.index; });
  const Outcome uninterrupted = RunOnce(counted, command);
  ASSERT_EQ(uninterrupted.exit, fails ? -1 : 0) << uninterrupted.output;
  const std::map<std::u16string, std::string> final = Tree(reference);
  const std::map<std::u16string, std::string> finalRecord = RecordTree(reference);
  // Every recording's bytes, before and after, and the new ones brought in.
  std::multiset<std::string> recordings;
  for (const auto* tree : {&before, &final}) {
    for (const auto& [file, bytes] : *tree) {
      if (file.ends_with(u".wav")) recordings.insert(bytes);
    }
  }

  size_t cuts = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    size_t count = 0;
    {
      FakeFileSystem fs = scenario();
      HookedFileSystem stopping(fs, [&](const FileOperation& op, HookMoment when) {
        if (op.index == stop && when == HookMoment::kAfter) {
          count = fs.PowerCutStates();
          throw Interrupted();
        }
      });
      EXPECT_THROW(RunOnce(stopping, command), Interrupted);
    }
    for (const size_t state : SampleStates(count)) {
      SCOPED_TRACE(::testing::Message() << "power cut after operation " << stop << ", disk state "
                                        << state << " of " << count);
      ++cuts;
      FakeFileSystem fs = scenario();
      std::map<std::u16string, std::string> atCut;
      HookedFileSystem stopping(fs, [&](const FileOperation& op, HookMoment when) {
        if (op.index == stop && when == HookMoment::kAfter) {
          fs.PowerCut(state);
          atCut = Tree(fs);
          throw Interrupted();
        }
      });
      EXPECT_THROW(RunOnce(stopping, command), Interrupted);
      for (const auto& [file, bytes] : atCut) {
        // The game's text files and the record's kept ones; the record's two files of runs are
        // rewritten more than once by one run.
        if (file.ends_with(u".txt") && !file.ends_with(u"run.txt") &&
            !file.ends_with(u"applied.txt")) {
          const bool old = before.count(file) != 0 && before.at(file) == bytes;
          const bool now = final.count(file) != 0 && final.at(file) == bytes;
          EXPECT_TRUE(old || now) << test_support::U8(file) << " holds '" << bytes << "'";
        }
        if (file.find(u".wav") != std::u16string::npos) {
          EXPECT_NE(recordings.count(bytes), 0u) << test_support::U8(file) << ": " << bytes;
        }
      }

      // A take-back whose end reached the disk had ended: there is none left to take back.
      const bool ended = command == Command::kUndo && !fails &&
                         !fs.Exists(P(u"G/.tavropatch/run.txt")) && Tree(fs) == final;
      const Outcome second = RunOnce(fs, command);
      EXPECT_EQ(second.exit, ended ? -1 : uninterrupted.exit) << second.output;
      ASSERT_EQ(Tree(fs), final) << second.output;
      // Nothing of the cut run is left: no temporary file, no set folder or kept file the
      // history does not use; the record as one uninterrupted run leaves it.
      EXPECT_EQ(TemporaryFiles(fs), std::vector<std::u16string>()) << second.output;
      EXPECT_EQ(RecordTree(fs), finalRecord) << second.output;
      // Asked once more: a set or a new version is applied already; a take-back finds nothing
      // left to take back.
      const Outcome third = RunOnce(fs, command);
      EXPECT_EQ(third.exit, command == Command::kUndo && !fails ? -1 : uninterrupted.exit)
          << third.output;
      ASSERT_EQ(Tree(fs), final) << third.output;
    }
  }
  EXPECT_GT(cuts, static_cast<size_t>(operations));
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, PowerCut,
    ::testing::Values(std::tuple(Command::kApply, false, PowerCutModel::kInOrder),
                      std::tuple(Command::kApply, false, PowerCutModel::kLaggingFolders),
                      std::tuple(Command::kApply, true, PowerCutModel::kInOrder),
                      std::tuple(Command::kApply, true, PowerCutModel::kLaggingFolders),
                      std::tuple(Command::kUndo, false, PowerCutModel::kInOrder),
                      std::tuple(Command::kUndo, false, PowerCutModel::kLaggingFolders),
                      std::tuple(Command::kUpdate, false, PowerCutModel::kInOrder),
                      std::tuple(Command::kUpdate, false, PowerCutModel::kLaggingFolders)),
    [](const auto& info) {
      return CommandName(std::get<0>(info.param)) +
             (std::get<1>(info.param) ? "Failing" : "Succeeding") +
             (std::get<2>(info.param) == PowerCutModel::kInOrder ? "InOrder" : "LaggingFolders");
    });

TEST(RecordOfRuns, APatchSetIsAppliedOnceUntilTheGameIsReinstalled) {
  FakeFileSystem fs = Scenario(false, false);
  const std::map<std::u16string, std::string> original = Tree(fs);
  ASSERT_EQ(RunOnce(fs).exit, 0);
  const std::map<std::u16string, std::string> patched = Tree(fs);

  const Outcome again = RunOnce(fs);
  EXPECT_EQ(again.exit, 0);
  EXPECT_EQ(Tree(fs), patched);
  EXPECT_NE(again.output.find("-> This patch has been applied to the game already. Nothing was "
                              "changed.\n<key>\n-> The patch has been successfully applied."),
            std::string::npos)
      << again.output;

  // Reinstalled: the game holds its original files again, and the set applies anew.
  FakeFileSystem reinstalled = Scenario(false, false);
  for (const std::u16string& file : reinstalled.AllFiles()) {
    fs.AddFile(file, *reinstalled.FileBytes(file));
  }
  for (const auto& [file, bytes] : patched) {
    if (original.count(file) == 0) fs.DeleteFile(file);
  }
  ASSERT_EQ(Tree(fs), original);
  EXPECT_EQ(RunOnce(fs).exit, 0);
  EXPECT_EQ(Tree(fs), patched);

  // Only part of what the set left is still there: nothing is changed, and the changed file is
  // named.
  fs.AddFile(P(u"G/data/items.txt"), "10;sword\r\n");
  const std::map<std::u16string, std::string> partly = Tree(fs);
  const Outcome part = RunOnce(fs);
  EXPECT_EQ(part.exit, -1);
  EXPECT_EQ(Tree(fs), partly);
  EXPECT_NE(part.output.find(test_support::U8(u"!! '" + P(u"G/data/items.txt") + u"'")),
            std::string::npos)
      << part.output;

  // Another version of a new recording makes another patch set.
  FakeFileSystem changedSet = Scenario(false, false);
  ASSERT_EQ(RunOnce(changedSet).exit, 0);
  changedSet.AddFile(P(u"P/1-1.7@Add.wav"), "new 1-1, second take");
  EXPECT_EQ(RunOnce(changedSet).output.find("applied to the game already"), std::string::npos);
}

TEST(RecordOfRuns, ADamagedRecordChangesNothingAndIsNamed) {
  const char* const records[] = {
      "",
      "tavropatch run 5\nphase patching\nend\n",                       // a version after this one
      "tavropatch run 1\nphase patching\nbackup data/dialogue.txt\n",  // cut short
      "tavropatch run 1\nphase somewhere\nend\n",
      "tavropatch run 1\nphase patching\nbackup %zz\nend\n",
  };
  for (const char* record : records) {
    SCOPED_TRACE(record);
    FakeFileSystem fs = Scenario(false, false);
    fs.AddFile(P(u"G/.tavropatch/run.txt"), record);
    const std::map<std::u16string, std::string> before = Tree(fs);
    const Outcome outcome = RunOnce(fs);
    EXPECT_EQ(outcome.exit, -1);
    EXPECT_EQ(Tree(fs), before);
    EXPECT_EQ(fs.FileBytes(P(u"G/.tavropatch/run.txt")), record);
    EXPECT_NE(
        outcome.output.find(test_support::U8(u"!! The record of earlier runs'" +
                                             P(u"G/.tavropatch/run.txt") + u"' cannot be used")),
        std::string::npos)
        << outcome.output;
  }
}

// A record can arrive with someone's archive. Each kind of entry with a name that reaches out of
// its folder: refused with nothing changed, the line named.
TEST(RecordOfRuns, ARecordNamingAnythingOutsideItsFolderChangesNothing) {
  const std::string head = "tavropatch run 1\nphase staging\npatchdir x\npatchset 01\n";
  const std::string games[] = {"..",
                               "../x.txt",
                               "data/../../x.txt",
                               "/etc/passwd",
                               "\\\\server\\share\\x",
                               "C:\\x.txt",
                               "C:x.txt",
                               "data//x.txt",
                               "./x.txt",
                               "data/",
                               "a%00b",
                               "data\\..\\..\\x.txt",
                               std::string(300, 'x'),
                               "data/ext/dialogue.txt",
                               "data/gone/dialogue.txt"};
  const std::string recordings[] = {"..",     "../x.wav",  "../../home/thesis.txt",
                                    "/x.wav", "sub/x.wav", "sub\\x.wav",
                                    ".",      "a%00b",     std::string(300, 'y')};
  std::vector<std::pair<std::string, std::string>> records;  // record, its hostile line
  for (const std::string& name : games) {
    records.emplace_back(head + "backup " + name + "\nend\n", "line 5 ('backup ");
    records.emplace_back(head + "backup data/dialogue.txt\nfile " + name + "\t01\nend\n",
                         "line 6 ('file ");
  }
  for (const std::string& name : recordings) {
    records.emplace_back(head + "copy " + name + "\nend\n", "line 5 ('copy ");
    records.emplace_back(head + "park " + name + "\t1-1.wav.ToRename\nend\n", "line 5 ('park ");
    records.emplace_back(head + "park 1-1.wav\t" + name + "\nend\n", "line 5 ('park ");
    records.emplace_back(head + "final " + name + "\t1-1.wav\nend\n", "line 5 ('final ");
    records.emplace_back(head + "final 1-1.wav.ToRename\t" + name + "\nend\n", "line 5 ('final ");
  }
  for (const auto& [record, line] : records) {
    SCOPED_TRACE(record);
    FakeFileSystem fs = Scenario(false, false);
    fs.AddDirectoryLink(P(u"G/data/ext"));
    fs.AddFile(P(u"G/data/dialogue.txt.old"), "a backup's bytes");
    fs.AddFile(P(u"G/audio/1-1.wav.ToRename"), "parked");
    fs.AddFile(P(u"G/.tavropatch/run.txt"), record);
    const std::map<std::u16string, std::string> before = Tree(fs);
    const Outcome outcome = RunOnce(fs);
    EXPECT_EQ(outcome.exit, -1);
    EXPECT_EQ(Tree(fs), before);
    EXPECT_EQ(fs.FileBytes(P(u"G/.tavropatch/run.txt")), record);
    EXPECT_NE(
        outcome.output.find(test_support::U8(u"!! The record of earlier runs'" +
                                             P(u"G/.tavropatch/run.txt") + u"' cannot be used: ") +
                            line),
        std::string::npos)
        << outcome.output;
  }
}

TEST(RecordOfRuns, AnAppliedSetNamingAFileOutsideTheGameFolderChangesNothing) {
  FakeFileSystem fs = Scenario(false, false);
  fs.AddFile(P(u"G/.tavropatch/applied.txt"),
             "tavropatch applied 1\nset 01\nfile ../x.txt\t01\nend\n");
  const std::map<std::u16string, std::string> before = Tree(fs);
  const Outcome outcome = RunOnce(fs);
  EXPECT_EQ(outcome.exit, -1);
  EXPECT_EQ(Tree(fs), before);
  EXPECT_NE(outcome.output.find("applied.txt' cannot be used: line 3 ('file ../x.txt"),
            std::string::npos)
      << outcome.output;
}

// A record folder that is a link would take the record's reads and writes out of the game.
TEST(RecordOfRuns, ARecordFolderThatIsALinkChangesNothing) {
  FakeFileSystem fs = Scenario(false, false);
  fs.AddDirectoryLink(P(u"G/.tavropatch"));
  const std::map<std::u16string, std::string> before = Tree(fs);
  const Outcome outcome = RunOnce(fs);
  EXPECT_EQ(outcome.exit, -1);
  EXPECT_EQ(Tree(fs), before);
  EXPECT_NE(outcome.output.find(test_support::U8(u"!! The record of earlier runs'" +
                                                 P(u"G/.tavropatch") + u"' cannot be used")),
            std::string::npos)
      << outcome.output;
}

// The settling acts on what a record names only when the tool could have written it; names it
// writes itself pass.
TEST(RecordOfRuns, RecordedNamesThatTheToolWrites) {
  struct Case {
    std::u16string_view name;
    bool gameFile;
    bool recording;
  };
  const Case cases[] = {
      {u"dialogue.txt", true, true},
      {u"data/dialogue.txt", true, false},
      {u"Donn\u00e9es/\u0434\u0438\u0430\u043b\u043e\u0433.txt", true, false},
      {u"1-3.7@Add.wav", true, true},
      {u"1-3.wav.ToRename", true, true},
      {u"..a/b..c", true, false},
      {u"", false, false},
      {u"..", false, false},
      {u"a/../b", false, false},
      {u"a\\..\\b", false, false},
      {u"/a", false, false},
      {u"\\a", false, false},
      {u"c:a", false, false},
      {u"a//b", false, false},
      {u"a/", false, false},
      {std::u16string_view(u"a\0b", 3), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::U8(c.name));
    std::string why;
    EXPECT_EQ(IsRecordedGameFile(c.name, &why), c.gameFile);
    EXPECT_EQ(IsRecordedRecording(c.name, &why), c.recording);
  }
  std::string why;
  EXPECT_TRUE(IsRecordedGameFile(std::u16string(255, u'x'), &why));
  EXPECT_FALSE(IsRecordedGameFile(std::u16string(256, u'x'), &why));
  // What Windows would read as a stream, a device or another name is refused there only.
#ifdef _WIN32
  const bool plainOnThisPlatform = false;
#else
  const bool plainOnThisPlatform = true;
#endif
  for (std::u16string_view name :
       {u"a.wav:stream", u"CON", u"nul.txt", u"com1.wav", u"a.", u"a ", u"...", u"a*b", u"a?b"}) {
    SCOPED_TRACE(test_support::U8(name));
    EXPECT_EQ(IsRecordedRecording(name, &why), plainOnThisPlatform);
  }
}

// A save of the record cut off before its rename leaves only its temporary file, which nothing
// reads: the next run removes it, with or without a run to settle, so none piles up.
TEST(RecordOfRuns, TemporaryFilesOfTheRecordAreRemoved) {
  for (bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted);
    FakeFileSystem fs = Scenario(false, false);
    const std::u16string leftovers[] = {TemporaryPathBeside(P(u"G/.tavropatch/run.txt"), 0),
                                        TemporaryPathBeside(P(u"G/.tavropatch/run.txt"), 1),
                                        TemporaryPathBeside(P(u"G/.tavropatch/applied.txt"), 0)};
    for (const std::u16string& leftover : leftovers) fs.AddFile(leftover, "tavropatch run 2\nph");
    if (interrupted) {
      fs.AddFile(P(u"G/.tavropatch/run.txt"),
                 "tavropatch run 2\nphase patching\npatchdir P\npatchset 01\nend\n");
    }
    EXPECT_EQ(RunOnce(fs).exit, 0);
    for (const std::u16string& leftover : leftovers) EXPECT_FALSE(fs.Exists(leftover));
  }
}

// What runs cut short by a power cut may leave without a record that names it goes with the
// next run that may change the game, even one that changes nothing: temporary files beside the
// game files of the history and anywhere in the record folder, and the folder of a set no
// history line names. What the tool does not know for its own stays, and listing the history
// removes nothing.
TEST(RecordOfRuns, WhatCutRunsLeftBehindGoesWithTheNextRun) {
  FakeFileSystem fs = Scenario(false, false);
  ASSERT_EQ(RunOnce(fs).exit, 0);
  const std::map<std::u16string, std::string> applied = Tree(fs);
  std::map<std::u16string, std::string> record = RecordTree(fs);
  const std::u16string leftovers[] = {
      TemporaryPathBeside(P(u"G/data/dialogue.txt"), 3),
      TemporaryPathBeside(P(u"G/data/items.txt.old"), 0),
      TemporaryPathBeside(P(u"G/.tavropatch/sets/1/patchfiles.txt"), 0),
      TemporaryPathBeside(P(u"G/.tavropatch/recordings/1-1.wav"), 1),
      TemporaryPathBeside(P(u"G/.tavropatch/originals/data/items.txt"), 0),
      P(u"G/.tavropatch/sets/2/patchfiles.txt"),
      P(u"G/.tavropatch/recordings/9-9.wav"),
  };
  const std::u16string unknown = TemporaryPathBeside(P(u"G/config.txt"), 0);
  for (const std::u16string& file : leftovers) fs.AddFile(file, "left by a cut run");
  fs.AddFile(unknown, "not the tool's to know");
  std::map<std::u16string, std::string> withLeftovers = RecordTree(fs);

  FakeConsole listing;
  EXPECT_EQ(RunTool({u"tool", u"-list", u"-gameDir", u"G"}, fs, listing), 0);
  EXPECT_EQ(RecordTree(fs), withLeftovers);

  const Outcome again = RunOnce(fs);
  EXPECT_EQ(again.exit, 0) << again.output;
  EXPECT_NE(again.output.find("applied to the game already"), std::string::npos) << again.output;
  for (const std::u16string& file : leftovers) {
    EXPECT_FALSE(fs.Exists(file)) << test_support::U8(file);
  }
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/sets/2")));
  EXPECT_EQ(RecordTree(fs), record);
  std::map<std::u16string, std::string> expected = applied;
  expected[unknown] = "not the tool's to know";
  EXPECT_EQ(Tree(fs), expected);
}

TEST(RecordOfRuns, ARecordingAtAFinalNameThatNothingMovesFailsTheStaging) {
  // 1-4.wav is nobody's line's recording: after the insert renumbers 1;3 to 1;4, the line's
  // recording would have to go where a stray file already is.
  FakeFileSystem fs = Scenario(false, false);
  fs.AddFile(P(u"G/audio/1-4.wav"), "stray");
  const std::map<std::u16string, std::string> before = Tree(fs);
  const Outcome outcome = RunOnce(fs);
  EXPECT_EQ(outcome.exit, -1);
  EXPECT_EQ(Tree(fs), before);
  EXPECT_NE(outcome.output.find(test_support::U8(u"!! could not move '" +
                                                 P(u"G/audio/1-3.wav.ToRename") + u"' to '" +
                                                 P(u"G/audio/1-4.wav") + u"': the recording '" +
                                                 P(u"G/audio/1-4.wav") + u"' is already there")),
            std::string::npos)
      << outcome.output;
}

// Backups are made ahead for every game file of the set, but a run that stops at a failing
// patch file tells only of the game files it came to; the others are left as they were, with
// no backup beside them.
TEST(RecordOfRuns, AFailingRunTellsOnlyOfTheGameFilesItCameTo) {
  FakeFileSystem fs = Scenario(false, false);
  fs.AddFile(P(u"P/0.patch"), "[FileToPatch]\nitems.txt\n1\n[Fix]\n2@Bad\n[Insert]\n10;x\n");
  const std::map<std::u16string, std::string> before = Tree(fs);
  const Outcome outcome = RunOnce(fs);
  EXPECT_EQ(outcome.exit, -1);
  EXPECT_EQ(Tree(fs), before);
  EXPECT_NE(outcome.output.find(test_support::U8(u"The gamefile '" + P(u"G/data/items.txt") +
                                                 u"' has been restored.")),
            std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.output.find("dialogue.txt' has been restored."), std::string::npos)
      << outcome.output;
}

// The backup made ahead of a game file the run never came to is not moved back over it: a file
// that someone else deleted or rewrote during the run stays as they left it.
TEST(RecordOfRuns, AFailingRunLeavesAGameFileItNeverCameToAsOthersLeftIt) {
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "rewritten");
    FakeFileSystem fs = Scenario(false, false);
    fs.AddFile(P(u"P/0.patch"), "[FileToPatch]\nitems.txt\n1\n[Fix]\n2@Bad\n[Insert]\n10;x\n");
    const std::u16string dialogue = P(u"G/data/dialogue.txt");
    bool done = false;
    HookedFileSystem meddled(fs, [&](const FileOperation& op, HookMoment when) {
      // Once the backups are on disk, before the first patch file reads its game file.
      if (done || when != HookMoment::kAfter || op.kind != u"flush") return;
      done = true;
      if (deleted) {
        fs.DeleteFile(dialogue);
      } else {
        fs.AddFile(dialogue, "rewritten by someone else");
      }
    });
    std::map<std::u16string, std::string> expected = Tree(fs);
    if (deleted) {
      expected.erase(dialogue);
    } else {
      expected[dialogue] = "rewritten by someone else";
    }
    EXPECT_EQ(RunOnce(meddled).exit, -1);
    EXPECT_TRUE(done);
    EXPECT_EQ(Tree(fs), expected);
  }
}

// The folders a run changed cannot be put on disk before it passes its point of no return: the
// run is undone instead, and its record stays (the undo is not on disk either), so that the
// next run undoes it again.
TEST(RecordOfRuns, AFlushThatFailsUndoesTheRun) {
  FakeFileSystem fs = Scenario(false, false);
  const std::map<std::u16string, std::string> before = Tree(fs);
  fs.FailOn(FakeFileSystem::Op::kFlush, P(u"G/audio"));
  const Outcome outcome = RunOnce(fs);
  EXPECT_EQ(outcome.exit, -1);
  EXPECT_EQ(Tree(fs), before);
  EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/run.txt")));
  EXPECT_NE(
      outcome.output.find(test_support::U8(u"!! failed to put the changed files on the disk'" +
                                           P(u"G") + u"': refused by the test file system.")),
      std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.output.find("successfully applied"), std::string::npos) << outcome.output;
}

// A recording or a backup held open by another program when the run gives the final names or
// removes the backups: the run says which and why and ends with -1, its record stays, and the
// next run finishes it as one uninterrupted run would have.
TEST(RecordOfRuns, AFinalStepThatFailsIsNotCalledSuccess) {
  FakeFileSystem reference = Scenario(false, false);
  ASSERT_EQ(RunOnce(reference).exit, 0);
  struct Case {
    FakeFileSystem::Op op;
    const char16_t* path;
    std::u16string line;
  } cases[] = {
      {FakeFileSystem::Op::kMove, u"G/audio/1-3.wav.ToRename",
       u"!! could not move '" + P(u"G/audio/1-3.wav.ToRename") + u"' to '" + P(u"G/audio/1-4.wav") +
           u"': refused by the test file system."},
      {FakeFileSystem::Op::kDelete, u"G/data/items.txt.old",
       u"!! could not delete '" + P(u"G/data/items.txt.old") +
           u"': refused by the test file system."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::U8(c.path));
    FakeFileSystem fs = Scenario(false, false);
    fs.FailOn(c.op, P(c.path));
    const Outcome failed = RunOnce(fs);
    EXPECT_EQ(failed.exit, -1);
    EXPECT_NE(failed.output.find(test_support::U8(c.line)), std::string::npos) << failed.output;
    EXPECT_EQ(failed.output.find("successfully applied"), std::string::npos) << failed.output;
    ASSERT_TRUE(fs.Exists(P(u"G/.tavropatch/run.txt")));
    EXPECT_NE(fs.FileBytes(P(u"G/.tavropatch/run.txt"))->find("phase final-names"),
              std::string::npos);

    fs.StopFailing();
    const Outcome next = RunOnce(fs);
    EXPECT_EQ(next.exit, 0) << next.output;
    EXPECT_NE(next.output.find("-> The interrupted run has been finished."), std::string::npos)
        << next.output;
    EXPECT_EQ(Tree(fs), Tree(reference));
    EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/run.txt")));
  }
}

// Whether output names the path of a call that failed, in quotes: for a flush, it or a folder
// on its way (a flush puts many folders on the disk at once, and is told by the folder that
// holds them); for a folder that could not be made, it or the file it was made for.
bool Named(const std::string& output, std::u16string_view kind, std::u16string path) {
  if (kind == u"mkdir" &&
      output.find(test_support::U8(u"'" + path + kSeparator.data())) != std::string::npos) {
    return true;
  }
  for (;;) {
    if (output.find(test_support::U8(u"'" + path + u"'")) != std::string::npos) return true;
    const size_t separator = path.rfind(kPathSeparator);
    if (kind != u"flush" || separator == std::u16string::npos) return false;
    path.resize(separator);
  }
}

// The runs whose late calls are failed below: the three commands of the other tests, a take-back
// of the last of two sets (which forgets an original and deletes a set's kept files and folder,
// the others staying), and a second new version (which deletes the kept files of the version
// before the one it replaces).
struct LateRun {
  const char* name;
  std::function<FakeFileSystem()> game;
  std::vector<std::u16string> args;
};

std::vector<LateRun> LateRuns() {
  const auto run = [](FakeFileSystem& fs, const std::vector<std::u16string>& args) {
    FakeConsole console;
    EXPECT_EQ(RunTool(args, fs, console), 0) << console.Output();
  };
  const std::vector<std::u16string> undo = Args(Command::kUndo);
  return {
      {"Apply", [] { return HistoryScenario(Command::kApply, false, false); },
       Args(Command::kApply)},
      {"Undo", [] { return HistoryScenario(Command::kUndo, false, false); }, undo},
      {"Update", [] { return HistoryScenario(Command::kUpdate, false, false); },
       Args(Command::kUpdate)},
      {"UndoOfTheLastOfTwo",
       [run] {
         FakeFileSystem fs = Scenario(false, false);
         fs.AddFile(P(u"G/data/extra.txt"), "1;one\r\n");
         fs.AddFile(P(u"Q/1.patch"), "[FileToPatch]\nextra.txt\n1\n[Fix]\n3@Q\n[Append]\n2;two\n");
         run(fs, Args(Command::kApply));
         run(fs, {u"tool", u"-patchDir", u"Q", u"-gameDir", u"G"});
         return fs;
       },
       undo},
      {"SecondUpdate",
       [run] {
         FakeFileSystem fs = HistoryScenario(Command::kUpdate, false, false);
         run(fs, Args(Command::kUpdate));
         fs.AddFile(P(u"P3/1.patch"),
                    "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@Insert\n[Insert]\n1;2;newest\n");
         fs.AddFile(P(u"P3/2.patch"),
                    "[FileToPatch]\nitems.txt\n1\n[Fix]\n1@More\n[Replace]\n20;round shield\n");
         return fs;
       },
       {u"tool", u"-patchDir", u"P3", u"-gameDir", u"G"}},
  };
}

// Every call that writes, renames, flushes or deletes after the run passed its point of no
// return, up to the deletion of its record, made to fail in turn: the run names the file and
// the reason and ends with -1, never calling itself done, and its record stays; the same command
// run again ends as one uninterrupted run, the history and the kept files included.
TEST(RecordOfRuns, EveryLateCallThatFailsIsToldAndTheNextRunFinishes) {
  const std::set<std::u16string_view> kinds = {u"move",   u"replace", u"delete", u"write",
                                               u"commit", u"publish", u"flush",  u"rmdir",
                                               u"create", u"mkdir",   u"discard"};
  const std::u16string runFile = P(u"G/.tavropatch/run.txt");
  const auto runOnce = [](FileSystem& fs, const std::vector<std::u16string>& args) {
    FakeConsole console;
    const int exit = RunTool(args, fs, console);
    return Outcome{exit, console.Output()};
  };
  for (const LateRun& lateRun : LateRuns()) {
    SCOPED_TRACE(lateRun.name);
    FakeFileSystem reference = lateRun.game();
    // The late calls that succeed, by the number the in-memory file system gives each call it
    // counts.
    struct Call {
      int number;
      std::u16string kind;
      std::u16string path;
    };
    std::vector<Call> late;
    bool past = false;
    bool ended = false;
    int before = 0;
    HookedFileSystem watched(reference, [&](const FileOperation& op, HookMoment when) {
      if (when == HookMoment::kBefore) {
        before = reference.OperationCount();
        return;
      }
      // A call that fails anyway (a delete of what is not there) has nothing to fail.
      if (past && !ended && op.succeeded && kinds.count(op.kind) != 0 &&
          reference.OperationCount() == before + 1) {
        late.push_back({before + 1, std::u16string(op.kind),
                        std::u16string(op.kind == u"publish" ? op.target : op.path)});
      }
      if (op.kind == u"commit" && op.path == runFile &&
          reference.FileBytes(runFile)->find("phase final-names") != std::string::npos) {
        past = true;
      }
      if (past && op.kind == u"delete" && op.path == runFile) ended = true;
    });
    const Outcome uninterrupted = runOnce(watched, lateRun.args);
    ASSERT_EQ(uninterrupted.exit, 0) << uninterrupted.output;
    ASSERT_TRUE(ended);
    const std::map<std::u16string, std::string> final = Tree(reference);
    const std::map<std::u16string, std::string> finalRecord = RecordTree(reference);
    // Final names, backups kept or deleted, folders put on disk, the history written, what it
    // no longer needs deleted, the record deleted.
    ASSERT_GE(late.size(), 8u);

    for (const Call& call : late) {
      SCOPED_TRACE(::testing::Message()
                   << "call " << call.number << ": " << test_support::U8(call.kind) << " "
                   << test_support::U8(call.path));
      FakeFileSystem fs = lateRun.game();
      fs.FailNthOperation(call.number);
      const Outcome failed = runOnce(fs, lateRun.args);
      EXPECT_EQ(failed.exit, -1) << failed.output;
      EXPECT_EQ(failed.output.find("successfully applied"), std::string::npos) << failed.output;
      EXPECT_EQ(failed.output.find("has been taken back"), std::string::npos) << failed.output;
      EXPECT_TRUE(Named(failed.output, call.kind, call.path)) << failed.output;
      EXPECT_NE(failed.output.find("refused by the test file system"), std::string::npos)
          << failed.output;
      EXPECT_TRUE(fs.Exists(runFile));

      fs.StopFailing();
      const Outcome next = runOnce(fs, lateRun.args);
      EXPECT_EQ(next.exit, 0) << next.output;
      EXPECT_EQ(Tree(fs), final) << next.output;
      EXPECT_EQ(RecordTree(fs), finalRecord) << next.output;
      EXPECT_EQ(TemporaryFiles(fs), std::vector<std::u16string>()) << next.output;
      EXPECT_FALSE(fs.Exists(runFile));
    }
  }
}

// A rebuild writes game files to temporary files beside them as it goes, and deletes those it
// does not use; a refused rebuild deletes all of them, the kept files of a refused new version
// and its record. Each of these deletes made to fail in turn: the run ends with -1 naming the
// file and the reason, and the next run deletes what was left and ends as one uninterrupted run.
TEST(RecordOfRuns, EveryRebuildCleanUpThatFailsIsToldAndTheNextRunEndsAsOne) {
  std::vector<LateRun> runs = LateRuns();
  std::erase_if(runs, [](const LateRun& run) { return run.name == std::string("Apply"); });
  runs.push_back({"RefusedUpdate", [] { return HistoryScenario(Command::kUpdate, true, false); },
                  Args(Command::kUpdate)});
  const auto runOnce = [](FileSystem& fs, const std::vector<std::u16string>& args) {
    FakeConsole console;
    const int exit = RunTool(args, fs, console);
    return Outcome{exit, console.Output()};
  };
  for (const LateRun& lateRun : runs) {
    SCOPED_TRACE(lateRun.name);
    FakeFileSystem reference = lateRun.game();
    struct Call {
      int number;
      std::u16string kind;
      std::u16string path;
    };
    std::vector<Call> cleanUp;
    bool discarded = false;
    int before = 0;
    HookedFileSystem watched(reference, [&](const FileOperation& op, HookMoment when) {
      if (when == HookMoment::kBefore) {
        before = reference.OperationCount();
        return;
      }
      if (!op.succeeded || reference.OperationCount() != before + 1) return;
      // Once a rebuild deleted its first temporary file, a refused run's deletes are its
      // clean-up (a run that goes on deletes nothing before its point of no return).
      const bool refusing = discarded && std::string(lateRun.name) == "RefusedUpdate" &&
                            (op.kind == u"delete" || op.kind == u"rmdir");
      if (op.kind == u"discard" || refusing) {
        discarded = true;
        cleanUp.push_back({before + 1, std::u16string(op.kind), std::u16string(op.path)});
      }
    });
    const Outcome uninterrupted = runOnce(watched, lateRun.args);
    const std::map<std::u16string, std::string> final = Tree(reference);
    const std::map<std::u16string, std::string> finalRecord = RecordTree(reference);
    EXPECT_EQ(TemporaryFiles(reference), std::vector<std::u16string>());
    ASSERT_FALSE(cleanUp.empty());

    for (const Call& call : cleanUp) {
      SCOPED_TRACE(::testing::Message()
                   << "call " << call.number << ": " << test_support::U8(call.kind) << " "
                   << test_support::U8(call.path));
      FakeFileSystem fs = lateRun.game();
      fs.FailNthOperation(call.number);
      const Outcome failed = runOnce(fs, lateRun.args);
      EXPECT_EQ(failed.exit, -1) << failed.output;
      EXPECT_EQ(failed.output.find("successfully applied"), std::string::npos) << failed.output;
      EXPECT_EQ(failed.output.find("has been taken back"), std::string::npos) << failed.output;
      EXPECT_TRUE(Named(failed.output, call.kind, call.path)) << failed.output;
      EXPECT_NE(failed.output.find("refused by the test file system"), std::string::npos)
          << failed.output;

      fs.StopFailing();
      const Outcome next = runOnce(fs, lateRun.args);
      EXPECT_EQ(next.exit, uninterrupted.exit) << next.output;
      EXPECT_EQ(Tree(fs), final) << next.output;
      EXPECT_EQ(RecordTree(fs), finalRecord) << next.output;
      EXPECT_EQ(TemporaryFiles(fs), std::vector<std::u16string>()) << next.output;
    }
  }
}

// A take-back cut off past its point of no return is finished by the next run, which then
// carries out what its own command asks for: the same take-back asked again is the one
// finished (the set before it stays applied), another set asked for is taken back as well.
// Which set a command asks for is told by the history as the cut-off take-back found it, also
// when it was cut off after writing the new history.
TEST(RecordOfRuns, TheTakeBackAskedForIsTheOneCarriedOut) {
  const auto game = [] {
    FakeFileSystem fs = Scenario(false, false);
    fs.AddFile(P(u"G/data/extra.txt"), "1;one\r\n");
    fs.AddFile(P(u"Q/1.patch"), "[FileToPatch]\nextra.txt\n1\n[Fix]\n3@Q\n[Append]\n2;two\n");
    return fs;
  };
  using Args = std::vector<std::u16string>;
  const Args applyP = {u"tool", u"-patchDir", u"P", u"-gameDir", u"G"};
  const Args applyQ = {u"tool", u"-patchDir", u"Q", u"-gameDir", u"G"};
  const Args undo = {u"tool", u"-undo", u"-gameDir", u"G"};
  const Args undoP = {u"tool", u"-undo", u"-patchDir", u"P", u"-gameDir", u"G"};
  const Args undoQ = {u"tool", u"-undo", u"-patchDir", u"Q", u"-gameDir", u"G"};
  const auto run = [](FileSystem& fs, const Args& args) {
    FakeConsole console;
    const int exit = RunTool(args, fs, console);
    return Outcome{exit, console.Output()};
  };
  // P and Q applied, then the commands one after the other, uninterrupted.
  const auto after = [&](const std::vector<Args>& commands) {
    FakeFileSystem fs = game();
    for (const Args& args : {applyP, applyQ}) EXPECT_EQ(run(fs, args).exit, 0);
    for (const Args& args : commands) EXPECT_EQ(run(fs, args).exit, 0);
    return Tree(fs);
  };
  const std::map<std::u16string, std::string> onlyP = after({undo});
  const std::map<std::u16string, std::string> onlyQ = after({undoP});
  const std::map<std::u16string, std::string> none = after({undo, undo});
  ASSERT_NE(onlyP, onlyQ);
  ASSERT_NE(onlyP, none);

  const std::u16string runFile = P(u"G/.tavropatch/run.txt");
  const std::u16string appliedFile = P(u"G/.tavropatch/applied.txt");
  struct Case {
    Args cut;             // the take-back cut off
    bool historyWritten;  // cut off after writing the new history, else at the point of no return
    Args asked;           // the next command
    const std::map<std::u16string, std::string>* expected;
    bool carriedOut;  // the next command takes a set back itself
  } cases[] = {
      {undo, false, undo, &onlyP, false},   {undo, false, undoQ, &onlyP, false},
      {undo, false, undoP, &none, true},    {undo, true, undo, &onlyP, false},
      {undo, true, undoQ, &onlyP, false},   {undo, true, undoP, &none, true},
      {undoP, false, undoP, &onlyQ, false}, {undoP, false, undo, &none, true},
      {undoP, true, undoP, &onlyQ, false},  {undoP, true, undo, &none, true},
  };
  const auto command = [](const Args& args) {
    std::u16string text;
    for (size_t i = 1; i + 2 < args.size(); ++i) text += (i > 1 ? u" " : u"") + args[i];
    return test_support::U8(text);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << command(c.cut) << " cut off "
                 << (c.historyWritten ? "after writing the history" : "at the point of no return")
                 << ", then " << command(c.asked));
    FakeFileSystem fs = game();
    for (const Args& args : {applyP, applyQ}) ASSERT_EQ(run(fs, args).exit, 0);
    HookedFileSystem cutting(fs, [&](const FileOperation& op, HookMoment when) {
      if (when != HookMoment::kAfter || op.kind != u"commit") return;
      const bool pointOfNoReturn =
          op.path == runFile &&
          fs.FileBytes(runFile)->find("phase final-names") != std::string::npos;
      if (c.historyWritten ? op.path == appliedFile : pointOfNoReturn) throw Interrupted();
    });
    EXPECT_THROW(run(cutting, c.cut), Interrupted);
    ASSERT_TRUE(fs.Exists(runFile));

    const Outcome next = run(fs, c.asked);
    EXPECT_EQ(next.exit, 0) << next.output;
    EXPECT_NE(next.output.find("-> The interrupted run has been finished."), std::string::npos)
        << next.output;
    EXPECT_EQ(next.output.find("-> Taking back the patch") != std::string::npos, c.carriedOut)
        << next.output;
    EXPECT_NE(next.output.find("-> The patch has been taken back."), std::string::npos)
        << next.output;
    EXPECT_EQ(Tree(fs), *c.expected) << next.output;
    EXPECT_FALSE(fs.Exists(runFile));
  }
}

// Settling a run that stopped while it gave recordings their final names, or parked them,
// lists the audio folder once: a step whose file is not there any more (done already, or
// never done) costs no call, and the outcome is that of one uninterrupted run.
TEST(RecordOfRuns, SettlingCallsNothingForStepsWhoseFilesAreGone) {
  FakeFileSystem reference = Scenario(false, false);
  ASSERT_EQ(RunOnce(reference).exit, 0);
  const std::u16string audio = P(u"G/audio/");
  struct Stop {
    const char16_t* suffix;  // of the step's source
    int nth;                 // which such step, from 1
  } stops[] = {{u".ToRename", 2}, {u".ToDelete", 1}, {u".wav", 3}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(test_support::U8(stop.suffix));
    FakeFileSystem fs = Scenario(false, false);
    int seen = 0;
    HookedFileSystem stopping(fs, [&](const FileOperation& op, HookMoment when) {
      if (when == HookMoment::kAfter && op.succeeded &&
          (op.kind == u"move" || op.kind == u"delete") && op.path.starts_with(audio) &&
          op.path.ends_with(stop.suffix) && ++seen == stop.nth) {
        throw Interrupted();
      }
    });
    EXPECT_THROW(RunOnce(stopping), Interrupted);
    int failed = 0;
    HookedFileSystem watched(fs, [&](const FileOperation& op, HookMoment when) {
      // Temporary files an interrupted copy may have left are looked for by name.
      if (when == HookMoment::kAfter && !op.succeeded && op.path.starts_with(audio) &&
          !op.path.ends_with(u".tmp")) {
        ++failed;
      }
    });
    EXPECT_EQ(RunOnce(watched).exit, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Tree(fs), Tree(reference));
  }
}

}  // namespace
}  // namespace tavro
