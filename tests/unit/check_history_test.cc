// The checker against a game with patch sets applied by the player's tool, on the in-memory file
// system: where a set changes lines an applied set changed, when it is a new version of one, and
// a record of applied sets that cannot be read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "check/checker.h"
#include "check/diagnostics.h"
#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "record/run_record.h"
#include "run/tool.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::U8;

// A patch folder's files by their names in it.
using SetFiles = std::map<std::u16string, std::string>;

struct AppliedSet {
  std::u16string folder;
  SetFiles files;
};

// An applied set's patch file changing the given lines of dialogue.txt in one fix; sets with the
// same fix ID are versions of one another.
SetFiles Fix(const std::string& fixId, const std::string& lines) {
  return {{u"fix.patch",
           "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n" + fixId + "@fix\n[Replace]\n" + lines}};
}

// The patch file checked: its Replace lines start at line 7.
std::string Mine(const std::string& gameFile, const std::string& lines) {
  return "[FileToPatch]\n" + gameFile + "\n2\n[Fix]\n9@mine\n[Replace]\n" + lines;
}

// A warning as the checker writes it; all of these are told at the start of their line.
std::string Warning(std::u16string_view file, uint32_t line, const std::string& text,
                    const std::string& rule) {
  return U8(P(file)) + ":" + std::to_string(line) + ":1: warning: " + text + " [" + rule + "]";
}

std::string KeyWarning(uint32_t line, const std::string& key, const std::string& gameFile,
                       const std::string& folder) {
  return Warning(u"P/mine.patch", line,
                 "the key '" + key + "' of '" + gameFile +
                     "' is changed by the patch applied from '" + folder +
                     "' already: the later patch wins where both change a line",
                 "key-changed-by-applied");
}

// A game the player's tool applies sets to, and the checker's findings on the set in P.
class HistoryGame {
 public:
  HistoryGame() {
    fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n1;3;c\r\n2;1;d\r\n");
    fs.AddFile(P(u"G/data/menu.txt"), "1;1;m\r\n1;2;n\r\n");
  }

  void AddFiles(const std::u16string& folder, const SetFiles& files) {
    for (const auto& [name, bytes] : files) fs.AddFile(P(folder + u"/" + name), bytes);
  }

  // The player's tool applies (or, with -undo, takes back) the set in folder.
  void Tool(std::vector<std::u16string> args) {
    args.insert(args.begin(), u"tool");
    args.insert(args.end(), {u"-gameDir", u"G"});
    FakeConsole console;
    EXPECT_EQ(RunTool(args, fs, console), 0) << console.Output();
  }
  void Apply(const AppliedSet& set) {
    AddFiles(set.folder, set.files);
    Tool({u"-patchDir", set.folder});
  }

  // The findings on the set in P, as the checker prints them.
  std::vector<std::string> Check(const SetFiles& files) {
    AddFiles(u"P", files);
    Checker checker(fs, u"P", u"G");
    std::u16string unreadable;
    EXPECT_TRUE(checker.Run(&diagnostics, &unreadable));
    std::vector<std::string> lines;
    for (const Diagnostic& d : diagnostics.All()) lines.push_back(DiagnosticLine(d));
    return lines;
  }

  FakeFileSystem fs;
  Diagnostics diagnostics;
};

// A set by another author stacks on the applied sets: each line of it that changes a key an
// applied set still in the game changed, in the same game file, is told with the last such set.
TEST(CheckHistory, AStackedSetIsWarnedWhereItChangesAKeyOfAnAppliedSet) {
  const struct {
    const char* what;
    std::vector<AppliedSet> applied;
    SetFiles mine;
    std::vector<std::string> expected;
  } cases[] = {
      {"one applied set, one of its keys",
       {{u"A", Fix("1", "1;2;A\n")}},
       {{u"mine.patch", Mine("dialogue.txt", "1;3;M\n1;2;M\n")}},
       {KeyWarning(8, "1;2", "dialogue.txt", "A")}},
      {"the same keys of another game file, and other keys of the same",
       {{u"A", Fix("1", "1;1;A\n1;2;A\n")}},
       {{u"mine.patch", Mine("dialogue.txt", "1;3;M\n2;1;M\n")},
        {u"menu.patch", Mine("menu.txt", "1;1;M\n1;2;M\n")}},
       {}},
      {"two applied sets changed the key: the later is named",
       {{u"A", Fix("1", "1;2;A\n")}, {u"B", Fix("2", "1;2;B\n")}},
       {{u"mine.patch", Mine("dialogue.txt", "1;2;M\n")}},
       {KeyWarning(7, "1;2", "dialogue.txt", "B")}},
      {"a version replaced by a newer one is no longer in the game",
       {{u"A1", Fix("1", "1;1;A\n1;2;A\n")}, {u"A2", Fix("1", "1;2;A2\n")}},
       {{u"mine.patch", Mine("dialogue.txt", "1;1;M\n1;2;M\n")}},
       {KeyWarning(8, "1;2", "dialogue.txt", "A2")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryGame test;
    for (const AppliedSet& set : c.applied) test.Apply(set);
    const size_t journalBefore = test.fs.Journal().size();
    EXPECT_EQ(test.Check(c.mine), c.expected);
    // The record and the kept sets were only read.
    for (size_t i = journalBefore; i < test.fs.Journal().size(); ++i) {
      const std::u16string& entry = test.fs.Journal()[i];
      EXPECT_TRUE(entry.starts_with(u"read ") || entry.starts_with(u"list ")) << U8(entry);
    }
  }
}

// The run would take the applied set back before it applies this one: that is told at the
// header of the patch file that has the old version's name, and the old version's keys are this
// set's own. The keys of another author's set applied after it are still told.
TEST(CheckHistory, ANewVersionIsToldAndTheKeysOfItsOldVersionAreNot) {
  HistoryGame game;
  game.Apply({u"A",
              {{u"fix.patch",
                "Fixes by me.\n\n[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@a\n"
                "[Replace]\n1;2;A\n1;3;A\n"}}});
  game.Apply({u"B", {{u"other.patch", Mine("dialogue.txt", "1;3;B\n")}}});
  EXPECT_EQ(game.Check({{u"0.patch", "[FileToPatch]\nmenu.txt\n2\n[Fix]\n5@m\n[Replace]\n1;1;M\n"},
                        {u"fix.patch",
                         "Fixes by me, version 2.\n\n[FileToPatch]\ndialogue.txt\n2\n"
                         "[Fix]\n1@a\n[Replace]\n1;2;A2\n1;3;A2\n"}}),
            (std::vector<std::string>{
                Warning(u"P/fix.patch", 3,
                        "this patch set would be taken as a new version of the patch applied "
                        "from 'A': applying it takes that one back first",
                        "new-version"),
                Warning(u"P/fix.patch", 10,
                        "the key '1;3' of 'dialogue.txt' is changed by the patch applied from 'B' "
                        "already: the later patch wins where both change a line",
                        "key-changed-by-applied")}));
}

// The same set, byte for byte, from another folder is the applied set itself: the run leaves the
// game as it is, so it is no new version and its keys are its own.
TEST(CheckHistory, TheSameSetAppliedAlreadyIsNoNewVersion) {
  HistoryGame game;
  const SetFiles files = Fix("1", "1;2;A\n");
  game.Apply({u"A", files});
  EXPECT_EQ(game.Check(files),
            (std::vector<std::string>{Warning(u"P/fix.patch", 1,
                                              "the patch looks applied already: all 1 lines it "
                                              "adds or replaces are in 'dialogue.txt' as they are",
                                              "applied-already")}));
}

// Nothing applied, or all taken back: nothing to tell.
TEST(CheckHistory, WithoutAppliedSetsNothingIsTold) {
  for (const bool takenBack : {false, true}) {
    SCOPED_TRACE(takenBack ? "applied and taken back" : "never applied");
    HistoryGame test;
    if (takenBack) {
      test.Apply({u"A", Fix("1", "1;2;A\n")});
      test.Tool({u"-undo", u"-patchDir", u"A"});
    }
    EXPECT_EQ(test.Check({{u"mine.patch", Mine("dialogue.txt", "1;2;M\n")}}),
              std::vector<std::string>{});
  }
}

// A record that cannot be read is named, and the rest is checked as on a game with nothing
// applied.
TEST(CheckHistory, ADamagedRecordIsNamedAndTheCheckGoesOn) {
  for (const char* record :
       {"", "tavropatch applied 99\nend\n", "tavropatch applied 2\nset 01\n"}) {
    SCOPED_TRACE(record);
    std::vector<AppliedPatchSet> sets;
    std::string why;
    ASSERT_FALSE(ParseAppliedPatchSets(record, &sets, &why));
    HistoryGame test;
    test.fs.AddFile(P(u"G/.tavropatch/applied.txt"), record);
    EXPECT_EQ(
        test.Check({{u"mine.patch", Mine("dialogue.txt", "1;2;M\n9;1;M\n")}}),
        (std::vector<std::string>{
            Warning(u"G/.tavropatch/applied.txt", 0,
                    "the record of the patch sets applied to the game cannot be used: " + why +
                        "; the player's tool changes nothing in this game until it is "
                        "repaired, and the set is checked as though no set were applied",
                    "history-unreadable"),
            Warning(u"P/mine.patch", 8,
                    "Replace: no line of '" + U8(P(u"data/dialogue.txt")) +
                        "' has the key '9;1': the line changes nothing",
                    "key-not-found")}));
  }
}

}  // namespace
}  // namespace tavro
