// Random sequences of applying, updating and taking back patch sets, on the in-memory file
// system: after every step the game must equal what applying the sets that stay applied, in
// their order, to a fresh copy of the original game gives; and taking everything back must give
// the original game byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "run/tool.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::FilesOutsideRecord;
using test_support::P;
using test_support::Random;
using test_support::U8;

constexpr int kScripts = 3;
constexpr int kLinesPerScript = 16;

// A patch set as files: its patch file and new recordings, by name.
struct PatchSet {
  std::u16string folder;  // "S/<name>"
  std::map<std::u16string, std::string> files;
};

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void AddOriginalGame(FakeFileSystem& fs) {
  std::string text;
  for (int s = 1; s <= kScripts; ++s) {
    for (int q = 1; q <= kLinesPerScript; ++q) {
      const std::string key = std::to_string(s) + ";" + std::to_string(q);
      text += key + ";Speaker" + std::to_string(s) + ";Line " + key + " as shipped.\r\n";
      // Not every line has a recording: names that are free matter as much as names taken.
      if (q % 5 != 0) {
        fs.AddFile(P(u"G/audio/" + Wide(std::to_string(s) + "-" + std::to_string(q)) + u".wav"),
                   "recording " + key);
      }
    }
  }
  fs.AddFile(P(u"G/data/dialogue.txt"), text);
}

// A set of one to three fixes by one author; fix IDs carry the author so that only a new
// version of an author's set shares one with it.
PatchSet MakeSet(Random& random, int author, int version, const std::string& keepFixId) {
  PatchSet set;
  set.folder = P(u"S/a" + Wide(std::to_string(author)) + u"v" + Wide(std::to_string(version)));
  std::string patch = "Fixes by author " + std::to_string(author) + ".\r\n\r\n[FileToPatch]\r\n" +
                      "dialogue.txt\r\n2\r\n";
  const char* const kinds[] = {"Insert", "Remove", "Replace", "Append"};
  const size_t fixes = 1 + random.Below(3);
  for (size_t i = 0; i < fixes; ++i) {
    const std::string id = i == 0 && !keepFixId.empty()
                               ? keepFixId
                               : std::to_string(author * 1000 + version * 10 + static_cast<int>(i));
    const std::string kind = random.Pick(kinds);
    const std::string s = std::to_string(1 + random.Below(kScripts));
    const std::string q = std::to_string(1 + random.Below(4));
    patch += "\r\n[Fix]\r\n" + id + "@fix " + id + "\r\n[" + kind + "]\r\n";
    if (kind == "Remove") {
      patch += s + ";" + q + "\r\n";
      continue;
    }
    // Append takes the next number after the script's last line.
    const std::string at = kind == "Append" ? std::to_string(kLinesPerScript + 40) : q;
    patch += s + ";" + at + ";Speaker;Line by fix " + id + ".\r\n";
    if (kind != "Append" && random.Chance(60)) {
      set.files[Wide(s + "-" + at + "." + id + "@Add.wav")] = "new recording of fix " + id;
    }
  }
  set.files[u"author" + Wide(std::to_string(author)) + u".patch"] = patch;
  return set;
}

void AddSet(FakeFileSystem& fs, const PatchSet& set) {
  for (const auto& [name, bytes] : set.files) {
    fs.AddFile(set.folder + P(u"/") + name, bytes);
  }
}

std::map<std::u16string, std::string> GameFiles(const FakeFileSystem& fs) {
  std::map<std::u16string, std::string> files;
  for (const std::u16string& path : FilesOutsideRecord(fs)) {
    if (path.starts_with(u"G")) files[path] = *fs.FileBytes(path);
  }
  return files;
}

int RunTavro(FakeFileSystem& fs, std::vector<std::u16string> args, std::string* output) {
  FakeConsole console;
  args.insert(args.begin(), u"tavropatchtool");
  const int code = RunTool(args, fs, console);
  *output = console.Output();
  return code;
}

// The model: the original game with the sets applied one by one, each as a first application;
// nothing when one of them does not apply.
std::optional<std::map<std::u16string, std::string>> Expected(const std::vector<PatchSet>& sets) {
  FakeFileSystem fs;
  AddOriginalGame(fs);
  std::string output;
  for (const PatchSet& set : sets) {
    AddSet(fs, set);
    if (RunTavro(fs, {u"-patchDir", set.folder, u"-gameDir", u"G"}, &output) != 0) return std::nullopt;
  }
  return GameFiles(fs);
}

TEST(HistoryProperty, EveryStepLeavesWhatTheRemainingSetsRebuiltFromTheOriginalsGive) {
  // Each kind of step, done with at least two sets applied after it: the sequences must reach
  // the cases where sets stand on one another.
  std::map<std::string, int> done;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    FakeFileSystem fs;
    AddOriginalGame(fs);
    const std::map<std::u16string, std::string> original = GameFiles(fs);
    std::vector<PatchSet> applied;
    std::vector<int> versions(4, 0);
    std::vector<int> authorOf;  // of each applied set
    std::string output;
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::vector<PatchSet> model = applied;
      std::vector<int> modelAuthors = authorOf;
      std::vector<std::u16string> args;
      const size_t choice = random.Below(10);
      std::string what;
      if (applied.empty() || choice < 4) {
        // A set by an author with none applied.
        int author = -1;
        for (int a = 0; a < 4 && author < 0; ++a) {
          if (std::find(authorOf.begin(), authorOf.end(), a) == authorOf.end()) author = a;
        }
        if (author < 0) continue;
        const PatchSet set = MakeSet(random, author, ++versions[author], "");
        AddSet(fs, set);
        model.push_back(set);
        modelAuthors.push_back(author);
        args = {u"-patchDir", set.folder, u"-gameDir", u"G"};
        what = "apply";
      } else if (choice < 6) {
        // A new version of an applied set: it takes the old one's place at the end.
        const size_t which = random.Below(applied.size());
        const int author = authorOf[which];
        const std::string& oldText =
            applied[which].files.at(u"author" + Wide(std::to_string(author)) + u".patch");
        const size_t idStart = oldText.find("[Fix]\r\n") + 7;
        const std::string firstId = oldText.substr(idStart, oldText.find('@', idStart) - idStart);
        const PatchSet set = MakeSet(random, author, ++versions[author], firstId);
        AddSet(fs, set);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(which));
        modelAuthors.erase(modelAuthors.begin() + static_cast<std::ptrdiff_t>(which));
        model.push_back(set);
        modelAuthors.push_back(author);
        args = {u"-patchDir", set.folder, u"-gameDir", u"G"};
        what = "update";
      } else if (choice < 8) {
        model.pop_back();
        modelAuthors.pop_back();
        args = {u"-undo", u"-gameDir", u"G"};
        what = "undo last";
      } else {
        const size_t which = random.Below(applied.size());
        args = {u"-undo", u"-patchDir", applied[which].folder, u"-gameDir", u"G"};
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(which));
        modelAuthors.erase(modelAuthors.begin() + static_cast<std::ptrdiff_t>(which));
        what = "undo one";
      }
      SCOPED_TRACE(what);
      const std::map<std::u16string, std::string> before = GameFiles(fs);
      const std::optional<std::map<std::u16string, std::string>> expected = Expected(model);
      const int code = RunTavro(fs, args, &output);
      SCOPED_TRACE(output);
      if (!expected) {
        // What the remaining sets cannot give, the tool must not try: the game stays.
        EXPECT_NE(code, 0);
        EXPECT_EQ(GameFiles(fs), before);

        // A set that failed to apply is not applied; the model stays as it was.
        continue;
      }
      ASSERT_EQ(code, 0);
      ASSERT_EQ(GameFiles(fs), *expected);
      if (model.size() >= 2) ++done[what];
      applied = model;
      authorOf = modelAuthors;
    }
    // Taking every set back gives the game as shipped.
    while (!applied.empty()) {
      ASSERT_EQ(RunTavro(fs, {u"-undo", u"-gameDir", u"G"}, &output), 0) << output;
      applied.pop_back();
      ASSERT_EQ(GameFiles(fs), *Expected(applied)) << output;
    }
    EXPECT_EQ(GameFiles(fs), original);
    // Nothing is kept once no set is applied.
    for (const std::u16string& file : fs.AllFiles()) {
      EXPECT_FALSE(file.starts_with(P(u"G/.tavropatch/originals/")) ||
                   file.starts_with(P(u"G/.tavropatch/sets/")))
          << U8(file);
    }
  }
  for (const char* what : {"apply", "update", "undo last", "undo one"}) {
    EXPECT_GE(done[what], 3) << what;
  }
}

}  // namespace
}  // namespace tavro
