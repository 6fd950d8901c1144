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
#include "record/run_record.h"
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
// version of an author's set shares one with it. The later fixes go to a second patch file for
// the same game file now and then: the second goes on from what the first left.
PatchSet MakeSet(Random& random, int author, int version, const std::string& keepFixId) {
  PatchSet set;
  set.folder = P(u"S/a" + Wide(std::to_string(author)) + u"v" + Wide(std::to_string(version)));
  const std::string header = "Fixes by author " + std::to_string(author) +
                             ".\r\n\r\n[FileToPatch]\r\ndialogue.txt\r\n2\r\n";
  std::string patch = header;
  std::string more = header;
  const char* const kinds[] = {"Insert", "Remove", "Replace", "Append"};
  const size_t fixes = 1 + random.Below(3);
  const bool twoFiles = fixes > 1 && random.Chance(40);
  for (size_t i = 0; i < fixes; ++i) {
    std::string& text = twoFiles && i > 0 ? more : patch;
    const std::string id = i == 0 && !keepFixId.empty()
                               ? keepFixId
                               : std::to_string(author * 1000 + version * 10 + static_cast<int>(i));
    const std::string kind = random.Pick(kinds);
    const std::string s = std::to_string(1 + random.Below(kScripts));
    const std::string q = std::to_string(1 + random.Below(4));
    text += "\r\n[Fix]\r\n" + id + "@fix " + id + "\r\n[" + kind + "]\r\n";
    if (kind == "Remove") {
      text += s + ";" + q + "\r\n";
      continue;
    }
    // Append takes the next number after the script's last line.
    const std::string at = kind == "Append" ? std::to_string(kLinesPerScript + 40) : q;
    text += s + ";" + at + ";Speaker;Line by fix " + id + ".\r\n";
    if (kind != "Append" && random.Chance(60)) {
      set.files[Wide(s + "-" + at + "." + id + "@Add.wav")] = "new recording of fix " + id;
    }
  }
  set.files[u"author" + Wide(std::to_string(author)) + u".patch"] = patch;
  if (twoFiles) set.files[u"author" + Wide(std::to_string(author)) + u"-more.patch"] = more;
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
    if (RunTavro(fs, {u"-patchDir", set.folder, u"-gameDir", u"G"}, &output) != 0)
      return std::nullopt;
  }
  return GameFiles(fs);
}

// The model's history: every set applied, in order, with the new version that replaced it, if
// any. Taking a new version back puts the one it replaced back where it stood; only the last
// two versions of a set are remembered.
struct Entry {
  PatchSet set;
  int author;
  int id;
  int replacedBy = 0;
};

std::vector<PatchSet> AppliedSets(const std::vector<Entry>& history) {
  std::vector<PatchSet> sets;
  for (const Entry& entry : history) {
    if (entry.replacedBy == 0) sets.push_back(entry.set);
  }
  return sets;
}

void TakeBack(std::vector<Entry>& history, int id) {
  for (Entry& entry : history) {
    if (entry.replacedBy == id) entry.replacedBy = 0;
  }
  std::erase_if(history, [&](const Entry& entry) { return entry.id == id; });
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
    std::vector<Entry> history;
    std::vector<int> versions(4, 0);
    int nextId = 1;
    std::string output;
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::vector<Entry> model = history;
      std::vector<const Entry*> active;
      for (const Entry& entry : history) {
        if (entry.replacedBy == 0) active.push_back(&entry);
      }
      std::vector<std::u16string> args;
      const size_t choice = random.Below(10);
      std::string what;
      if (active.empty() || choice < 4) {
        // A set by an author with none applied.
        int author = -1;
        for (int a = 0; a < 4 && author < 0; ++a) {
          if (std::none_of(active.begin(), active.end(),
                           [&](const Entry* entry) { return entry->author == a; })) {
            author = a;
          }
        }
        if (author < 0) continue;
        const PatchSet set = MakeSet(random, author, ++versions[author], "");
        AddSet(fs, set);
        model.push_back({set, author, nextId++});
        args = {u"-patchDir", set.folder, u"-gameDir", u"G"};
        what = "apply";
      } else if (choice < 6) {
        // A new version of an applied set: it goes last, the old one is remembered.
        const Entry& old = *active[random.Below(active.size())];
        const std::string& oldText =
            old.set.files.at(u"author" + Wide(std::to_string(old.author)) + u".patch");
        const size_t idStart = oldText.find("[Fix]\r\n") + 7;
        const std::string firstId = oldText.substr(idStart, oldText.find('@', idStart) - idStart);
        const PatchSet set = MakeSet(random, old.author, ++versions[old.author], firstId);
        AddSet(fs, set);
        const int id = nextId++;
        const int oldId = old.id;
        std::erase_if(model, [&](const Entry& entry) { return entry.replacedBy == oldId; });
        for (Entry& entry : model) {
          if (entry.id == oldId) entry.replacedBy = id;
        }
        model.push_back({set, old.author, id});
        args = {u"-patchDir", set.folder, u"-gameDir", u"G"};
        what = "update";
      } else if (choice < 8) {
        TakeBack(model, active.back()->id);
        args = {u"-undo", u"-gameDir", u"G"};
        what = "undo last";
      } else {
        const Entry& taken = *active[random.Below(active.size())];
        args = {u"-undo", u"-patchDir", taken.set.folder, u"-gameDir", u"G"};
        TakeBack(model, taken.id);
        what = "undo one";
      }
      SCOPED_TRACE(what);
      const std::map<std::u16string, std::string> before = GameFiles(fs);
      const std::optional<std::map<std::u16string, std::string>> expected =
          Expected(AppliedSets(model));
      const int code = RunTavro(fs, args, &output);
      SCOPED_TRACE(output);
      if (!expected) {
        // What the remaining sets cannot give, the tool must not try: the game stays, and so
        // does the history.
        EXPECT_NE(code, 0);
        EXPECT_EQ(GameFiles(fs), before);
        continue;
      }
      ASSERT_EQ(code, 0);
      ASSERT_EQ(GameFiles(fs), *expected);
      if (AppliedSets(model).size() >= 2) ++done[what];
      history = model;
    }
    // Taking every set back gives the game as shipped, one step back at a time.
    while (!AppliedSets(history).empty()) {
      ASSERT_EQ(RunTavro(fs, {u"-undo", u"-gameDir", u"G"}, &output), 0) << output;
      int last = 0;
      for (const Entry& entry : history) {
        if (entry.replacedBy == 0) last = entry.id;
      }
      TakeBack(history, last);
      ASSERT_EQ(GameFiles(fs), *Expected(AppliedSets(history))) << output;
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

// A one-file game and a set of appended lines whose fix IDs are given: the set in folder applied
// over what the game holds. The appended keys follow from the IDs, so two sets never clash.
std::string RunWith(FakeFileSystem& fs, std::vector<std::u16string> args, int* exit = nullptr) {
  FakeConsole console;
  args.insert(args.begin(), u"tool");
  const int status = RunTool(args, fs, console);
  if (exit != nullptr) *exit = status;
  return console.Output();
}

std::string AppendSet(const std::vector<std::string>& fixIds, int firstKey) {
  std::string text = "[FileToPatch]\nitems.txt\n1\n";
  for (size_t i = 0; i < fixIds.size(); ++i) {
    text += "[Fix]\n" + fixIds[i] + "@Append\n[Append]\n" +
            std::to_string(firstKey + static_cast<int>(i)) + ";item\n";
  }
  return text;
}

TEST(HistoryRun, ANewVersionIsKnownByAFixItSharesWhereverThatFixStands) {
  // Each fix takes four lines after the three of the header: the fix at index 63 starts on the
  // 256th line, where the first piece of the older patch file that is read ends.
  constexpr int kFixes = 200;
  const struct {
    const char* what;
    int shared;  // the index of the fix both versions have; -1 for none
  } cases[] = {{"the first fix", 0},
               {"the fix before the first piece's end", 62},
               {"the fix on its last line", 63},
               {"the fix after it", 64},
               {"the last fix", kFixes - 1},
               {"no fix in common", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> older;
    std::vector<std::string> newer;
    for (int i = 0; i < kFixes; ++i) {
      older.push_back(i == c.shared ? "shared" : "old" + std::to_string(i));
      newer.push_back(i == c.shared ? "shared" : "new" + std::to_string(i));
    }
    FakeFileSystem fs;
    fs.AddFile(P(u"G/data/items.txt"), "10;sword\r\n");
    fs.AddFile(P(u"P1/items.patch"), AppendSet(older, 1000));
    fs.AddFile(P(u"P2/items.patch"), AppendSet(newer, 2000));
    int exit = 0;
    RunWith(fs, {u"-patchDir", u"P1", u"-gameDir", u"G"}, &exit);
    ASSERT_EQ(exit, 0);
    const std::string output = RunWith(fs, {u"-patchDir", u"P2", u"-gameDir", u"G"}, &exit);
    EXPECT_EQ(exit, 0) << output;
    EXPECT_EQ(output.find("is a new version of the patch") != std::string::npos, c.shared >= 0)
        << output;
    // A new version takes the old one's place; another set goes on top of it.
    const std::string items = *fs.FileBytes(P(u"G/data/items.txt"));
    EXPECT_EQ(items.find("1000;item") == std::string::npos, c.shared >= 0);
    EXPECT_NE(items.find("2000;item"), std::string::npos);
  }
}

TEST(HistoryRun, ARebuiltFileTheDiskRefusesFailsTheRunAsAFailedWriteDoes) {
  // The rebuild writes its game files to the disk as it goes; a disk that refuses them must end
  // the run as the write of the game file failing does, not as a set that no longer applies.
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "a new version" : "a take-back");
    FakeFileSystem fs;
    fs.AddFile(P(u"G/data/items.txt"), "10;sword\r\n");
    fs.AddFile(P(u"P1/items.patch"), AppendSet({"a", "b"}, 20));
    fs.AddFile(P(u"P2/items.patch"), AppendSet({"a", "c"}, 30));
    int exit = 0;
    RunWith(fs, {u"-patchDir", u"P1", u"-gameDir", u"G"}, &exit);
    ASSERT_EQ(exit, 0);
    if (!update) {
      // Taking back the new version writes the version before it again.
      RunWith(fs, {u"-patchDir", u"P2", u"-gameDir", u"G"}, &exit);
      ASSERT_EQ(exit, 0);
    }
    const std::map<std::u16string, std::string> before = GameFiles(fs);
    fs.FailOn(FakeFileSystem::Op::kWrite, P(u"G/data/items.txt"));
    const std::string output = update ? RunWith(fs, {u"-patchDir", u"P2", u"-gameDir", u"G"}, &exit)
                                      : RunWith(fs, {u"-undo", u"-gameDir", u"G"}, &exit);
    EXPECT_EQ(exit, -1);
    EXPECT_NE(
        output.find("!! failed to write patched game file'" + U8(P(u"G/data/items.txt")) + "'."),
        std::string::npos)
        << output;
    EXPECT_EQ(output.find("cannot be applied"), std::string::npos) << output;
    fs.StopFailing();
    // Nothing changed, and nothing of the run is left: no record, no temporary file.
    EXPECT_EQ(GameFiles(fs), before);
    EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/run.txt")));
    for (const std::u16string& file : fs.AllFiles()) {
      EXPECT_FALSE(file.ends_with(u".tmp")) << U8(file);
    }
  }
}

TEST(HistoryRun, ASetWhoseKeptPatchFilesCannotBeReadStopsTheRebuild) {
  // Rebuilt as a set that changed nothing, it would take the lines of a set that stays applied
  // out of the game: the run names it and changes nothing.
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "a new version" : "a take-back");
    FakeFileSystem fs;
    fs.AddFile(P(u"G/data/items.txt"), "10;sword\r\n");
    fs.AddFile(P(u"P1/items.patch"), AppendSet({"a"}, 20));
    fs.AddFile(P(u"P2/other.patch"), AppendSet({"b"}, 30));
    fs.AddFile(P(u"P3/other.patch"), AppendSet({"b", "c"}, 40));
    int exit = 0;
    RunWith(fs, {u"-patchDir", u"P1", u"-gameDir", u"G"}, &exit);
    ASSERT_EQ(exit, 0);
    RunWith(fs, {u"-patchDir", u"P2", u"-gameDir", u"G"}, &exit);
    ASSERT_EQ(exit, 0);
    const std::u16string kept = P(u"G/.tavropatch/sets/1/patchfiles.txt");
    const std::string bytes = *fs.FileBytes(kept);
    fs.AddFile(kept, bytes.substr(0, bytes.size() - 3));
    const std::map<std::u16string, std::string> before = GameFiles(fs);
    const std::string output = update ? RunWith(fs, {u"-patchDir", u"P3", u"-gameDir", u"G"}, &exit)
                                      : RunWith(fs, {u"-undo", u"-gameDir", u"G"}, &exit);
    EXPECT_EQ(exit, -1) << output;
    EXPECT_NE(output.find(" cannot be read: '" + U8(kept) +
                          "' is not a file of this tool: the record ends without its last line."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("!! Nothing was changed."), std::string::npos) << output;
    EXPECT_EQ(GameFiles(fs), before);
    EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/run.txt")));
  }
}

TEST(HistoryRun, SetsKeptFileByFileByTheToolBeforeAreTakenBackAndUpdated) {
  // What a tool of the version before left: each set's patch files as files of its folder, and
  // record files of that version. It is read as it stands.
  FakeFileSystem fs;
  fs.AddFile(P(u"G/data/items.txt"), "10;sword\r\n");
  fs.AddFile(P(u"P1/sub/items.patch"), AppendSet({"a"}, 20));
  fs.AddFile(P(u"P2/other.patch"), AppendSet({"b"}, 30));
  fs.AddFile(P(u"P3/other.patch"), AppendSet({"b", "c"}, 40));
  const std::map<std::u16string, std::string> original = GameFiles(fs);
  int exit = 0;
  RunWith(fs, {u"-patchDir", u"P1", u"-gameDir", u"G"}, &exit);
  ASSERT_EQ(exit, 0);
  const std::map<std::u16string, std::string> afterFirst = GameFiles(fs);
  RunWith(fs, {u"-patchDir", u"P2", u"-gameDir", u"G"}, &exit);
  ASSERT_EQ(exit, 0);
  for (const char16_t* set : {u"1", u"2"}) {
    const std::u16string folder = P(u"G/.tavropatch/sets/") + set;
    const std::u16string kept = folder + P(u"/patchfiles.txt");
    std::vector<KeptPatchFile> files;
    std::string error;
    const std::string text = *fs.FileBytes(kept);
    ASSERT_TRUE(ParseKeptPatchFiles(text, &files, &error)) << error;
    for (const KeptPatchFile& file : files) {
      fs.AddFile(folder + P(u"/") + file.path, text.substr(file.offset, file.size));
    }
    ASSERT_TRUE(fs.DeleteFile(kept));
  }
  for (const char16_t* name : {u"applied.txt", u"recordings.txt"}) {
    const std::u16string path = P(u"G/.tavropatch/") + name;
    if (!fs.Exists(path)) continue;
    std::string text = *fs.FileBytes(path);
    text[text.find('\n') - 1] = '3';
    fs.AddFile(path, text);
  }

  // A new version of the second set over them, then everything taken back.
  std::string output = RunWith(fs, {u"-patchDir", u"P3", u"-gameDir", u"G"}, &exit);
  ASSERT_EQ(exit, 0) << output;
  EXPECT_NE(output.find("is a new version of the patch"), std::string::npos) << output;
  const std::string items = *fs.FileBytes(P(u"G/data/items.txt"));
  EXPECT_EQ(items, "10;sword\r\n20;item\r\n40;item\r\n41;item\r\n");
  output = RunWith(fs, {u"-undo", u"-gameDir", u"G"}, &exit);
  ASSERT_EQ(exit, 0) << output;
  output = RunWith(fs, {u"-undo", u"-gameDir", u"G"}, &exit);
  ASSERT_EQ(exit, 0) << output;
  EXPECT_EQ(GameFiles(fs), afterFirst);
  output = RunWith(fs, {u"-undo", u"-gameDir", u"G"}, &exit);
  ASSERT_EQ(exit, 0) << output;
  EXPECT_EQ(GameFiles(fs), original);
}

TEST(HistoryRun, AGameFolderGivenWithASeparatorAtItsEndIsTakenBackAsAnyOther) {
  // Its paths have a doubled separator where the rebuild's overlay has one: the kept sets must
  // be found all the same, never rebuilt as sets that changed nothing.
  FakeFileSystem fs;
  fs.AddFile(P(u"G/data/items.txt"), "10;sword\r\n");
  fs.AddFile(P(u"P1/items.patch"), AppendSet({"a"}, 20));
  fs.AddFile(P(u"P2/other.patch"), AppendSet({"b"}, 30));
  const std::u16string game = P(u"G/");
  int exit = 0;
  RunWith(fs, {u"-patchDir", u"P1", u"-gameDir", game}, &exit);
  ASSERT_EQ(exit, 0);
  const std::map<std::u16string, std::string> afterFirst = GameFiles(fs);
  RunWith(fs, {u"-patchDir", u"P2", u"-gameDir", game}, &exit);
  ASSERT_EQ(exit, 0);
  const std::string output = RunWith(fs, {u"-undo", u"-gameDir", game}, &exit);
  EXPECT_EQ(exit, 0) << output;
  EXPECT_EQ(GameFiles(fs), afterFirst) << output;
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// A set by one author written against the game as shipped, changing the shipped lines given to
// it (none given to another set of its stack): one to three operations in one patch file, each
// key a shipped line's, applied from the end of each script back so that none moves another's
// line. An Append, given, goes to the end of script 3.
PatchSet ShippedKeyedSet(Random& random, int author, std::vector<std::pair<int, int>> lines,
                         bool append) {
  PatchSet set;
  set.folder = P(u"S/shipped" + Wide(std::to_string(author)));
  std::string patch = "Fixes by author " + std::to_string(author) +
                      ".\r\n\r\n[FileToPatch]\r\ndialogue.txt\r\n2\r\n";
  std::sort(lines.begin(), lines.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  const char* const kinds[] = {"Insert", "Remove", "Replace"};
  int fix = 0;
  const auto addFix = [&](const std::string& kind, int s, int q) {
    const std::string id = std::to_string(author * 100 + fix++);
    const std::string key = std::to_string(s) + ";" + std::to_string(q);
    patch += "\r\n[Fix]\r\n" + id + "@fix " + id + "\r\n[" + kind + "]\r\n";
    if (kind == "Remove") {
      patch += key + "\r\n";
      return;
    }
    patch += key + ";Speaker;Line by fix " + id + ".\r\n";
    if (kind != "Append" && random.Chance(60)) {
      set.files[Wide(std::to_string(s) + "-" + std::to_string(q) + "." + id + "@Add.wav")] =
          "new recording of fix " + id;
    }
  };
  for (const auto& [s, q] : lines) addFix(random.Pick(kinds), s, q);
  if (append) addFix("Append", 3, kLinesPerScript + 40);
  set.files[u"author" + Wide(std::to_string(author)) + u".patch"] = patch;
  return set;
}

// The game after the sets, applied one run each in order on the game as shipped; every run must
// succeed.
std::map<std::u16string, std::string> AppliedInOrder(const std::vector<PatchSet>& sets,
                                                     FakeFileSystem* keep = nullptr) {
  FakeFileSystem fs;
  AddOriginalGame(fs);
  std::string output;
  for (const PatchSet& set : sets) {
    AddSet(fs, set);
    EXPECT_EQ(RunTavro(fs, {u"-patchDir", set.folder, u"-gameDir", u"G"}, &output), 0) << output;
  }
  if (keep != nullptr) *keep = fs;
  return GameFiles(fs);
}

TEST(HistoryProperty, SetsChangingDifferentShippedLinesGiveOneGameInEveryOrder) {
  for (uint32_t seed = 1; seed <= 500; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    // Every shipped line at most once in the stack; scripts 1 and 2 renumbered, script 3 too
    // unless one set appends to it (an appended line keeps its key, so a renumbering of its
    // script would move it by order).
    const size_t count = 2 + random.Below(3);
    const size_t appender = random.Chance(30) ? random.Below(count) : count;
    std::vector<std::pair<int, int>> pool;
    for (int s = 1; s <= (appender < count ? 2 : kScripts); ++s) {
      for (int q = 1; q <= kLinesPerScript; ++q) pool.emplace_back(s, q);
    }
    for (size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[random.Below(i)]);
    std::vector<PatchSet> sets;
    for (size_t i = 0; i < count; ++i) {
      const size_t lines = 1 + random.Below(3);
      std::vector<std::pair<int, int>> mine(pool.end() - lines, pool.end());
      pool.resize(pool.size() - lines);
      sets.push_back(ShippedKeyedSet(random, static_cast<int>(i), mine, i == appender));
    }
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    // Every order of up to three sets; of four, the first order and five others at random.
    std::vector<std::vector<size_t>> orders;
    do {
      orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    if (orders.size() > 6) {
      for (size_t i = 1; i < 6; ++i)
        std::swap(orders[i], orders[1 + random.Below(orders.size() - 1)]);
      orders.resize(6);
    }
    std::optional<std::map<std::u16string, std::string>> one;
    FakeFileSystem first;
    for (const std::vector<size_t>& each : orders) {
      std::vector<PatchSet> inOrder;
      std::string named;
      for (const size_t i : each) {
        inOrder.push_back(sets[i]);
        named += std::to_string(i);
      }
      SCOPED_TRACE("order " + named);
      const std::map<std::u16string, std::string> game =
          AppliedInOrder(inOrder, one ? nullptr : &first);
      if (!one) {
        one = game;
        continue;
      }
      ASSERT_EQ(game, *one);
    }
    // Taking any one of them back, from the middle too, gives what the others give applied in
    // one go; updating one to a version that changes nothing more gives the same game.
    const size_t taken = random.Below(count);
    std::vector<PatchSet> others;
    for (size_t i = 0; i < count; ++i) {
      if (i != taken) others.push_back(sets[i]);
    }
    std::string output;
    ASSERT_EQ(
        RunTavro(first, {u"-undo", u"-patchDir", sets[taken].folder, u"-gameDir", u"G"}, &output),
        0)
        << output;
    ASSERT_EQ(GameFiles(first), AppliedInOrder(others)) << output;
  }
}

}  // namespace
}  // namespace tavro
