// The checker against a game with patch sets applied by the player's tool, on the in-memory file
// system: where a set changes lines an applied set changed, when it is a new version of one, and
// a record of applied sets that cannot be read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "check/check_tool.h"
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

std::string Conflict(uint32_t line, const std::string& key, const std::string& folder,
                     const std::string& what) {
  return Warning(u"P/mine.patch", line,
                 "the key '" + key + "' of '" + U8(P(u"data/dialogue.txt")) +
                     "' conflicts with the patch applied from '" + folder + "', " + what,
                 "conflicts-with-applied");
}

// What the player's run does where the set checked and an applied set change the same line.
const std::string kReplacedSameLine =
    "which replaced the same line: the player's run puts this line in place of that patch's";
const std::string kRemovedSameLine =
    "which removed the same line: the player's run leaves it removed, and this line changes "
    "nothing";

// A game the player's tool applies sets to, and the checker's findings on the set in P.
class HistoryGame {
 public:
  HistoryGame() : HistoryGame("1;1;a\r\n1;2;b\r\n1;3;c\r\n2;1;d\r\n") {}
  explicit HistoryGame(std::string dialogue) {
    fs.AddFile(P(u"G/data/dialogue.txt"), std::move(dialogue));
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
  // The errors and warnings, in the order the checker prints them; the notes go to notes.
  std::vector<std::string> Check(const SetFiles& files) {
    AddFiles(u"P", files);
    Checker checker(fs, u"P", u"G");
    std::u16string unreadable;
    EXPECT_TRUE(checker.Run(&diagnostics, &unreadable));
    std::vector<std::string> lines;
    for (const Diagnostic* d : diagnostics.Unique()) {
      (d->severity == Diagnostic::Severity::kNote ? notes : lines).push_back(DiagnosticLine(*d));
    }
    result = checker.Result().ReadWholeFile(P(u"G/data/dialogue.txt"), &dialogue);
    return lines;
  }

  FakeFileSystem fs;
  Diagnostics diagnostics;
  std::vector<std::string> notes;
  // The dialogue as the checker's run leaves it.
  ReadStatus result = ReadStatus::kOk;
  std::string dialogue;
};

// Sets the player's tool applies, the set checked, and its errors and warnings.
struct StackCase {
  const char* what;
  std::vector<AppliedSet> applied;
  SetFiles mine;
  std::vector<std::string> expected;
};

void ExpectFindings(HistoryGame& game, const StackCase& c) {
  for (const AppliedSet& set : c.applied) game.Apply(set);
  const size_t journalBefore = game.fs.Journal().size();
  EXPECT_EQ(game.Check(c.mine), c.expected);
  // The record and the kept sets were only read.
  for (size_t i = journalBefore; i < game.fs.Journal().size(); ++i) {
    const std::u16string& entry = game.fs.Journal()[i];
    EXPECT_TRUE(entry.starts_with(u"read ") || entry.starts_with(u"list ")) << U8(entry);
  }
}

// A set by another author stacks on the applied sets: each line of it that changes a line an
// applied set still in the game changed, in the same game file, is told with the last such set.
TEST(CheckHistory, AStackedSetIsWarnedWhereItChangesALineOfAnAppliedSet) {
  const std::string& replaced = kReplacedSameLine;
  const StackCase cases[] = {
      {"one applied set, one of its keys",
       {{u"A", Fix("1", "1;2;A\n")}},
       {{u"mine.patch", Mine("dialogue.txt", "1;3;M\n1;2;M\n")}},
       {Conflict(8, "1;2", "A", replaced)}},
      {"the same keys of another game file, and other keys of the same",
       {{u"A", Fix("1", "1;1;A\n1;2;A\n")}},
       {{u"mine.patch", Mine("dialogue.txt", "1;3;M\n2;1;M\n")},
        {u"menu.patch", Mine("menu.txt", "1;1;M\n1;2;M\n")}},
       {}},
      {"two applied sets changed the key: the later is named",
       {{u"A", Fix("1", "1;2;A\n")}, {u"B", Fix("2", "1;2;B\n")}},
       {{u"mine.patch", Mine("dialogue.txt", "1;2;M\n")}},
       {Conflict(7, "1;2", "B", replaced)}},
      {"a version replaced by a newer one is no longer in the game",
       {{u"A1", Fix("1", "1;1;A\n1;2;A\n")}, {u"A2", Fix("1", "1;2;A2\n")}},
       {{u"mine.patch", Mine("dialogue.txt", "1;1;M\n1;2;M\n")}},
       {Conflict(8, "1;2", "A2", replaced)}},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryGame test;
    ExpectFindings(test, c);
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

// The guide's harbour: the game as shipped, whose keys every set's author wrote against.
constexpr const char* kHarbour =
    "1;1;Welcome to the harbour.\r\n1;2;The ferry leaves at noon.\r\n1;3;Mind the gulls...\r\n"
    "1;4;Safe travels!\r\n2;1;Closed.\r\n";

// A set's patch file for dialogue.txt: one fix, then body (sections and their lines).
SetFiles Set(const std::string& fixId, const std::string& body) {
  return {{u"fix.patch", "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n" + fixId + "@fix\n" + body}};
}

// The patch file checked: the first line of body is line 6.
SetFiles MySet(const std::string& body) {
  return {{u"mine.patch", "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n9@mine\n" + body}};
}

// Each line of a set is read on the game as shipped, as the player's run applies it over the
// sets applied before it: where it changes a shipped line an applied set changed, or adds lines
// where one added lines, that is told at its line with the applied set and what the run does;
// where an applied set only moved the line, nothing is.
TEST(CheckStacked, AConflictWithAnAppliedSetIsToldAtItsLine) {
  const std::string& replaced = kReplacedSameLine;
  const std::string& removed = kRemovedSameLine;
  const StackCase cases[] = {
      {"both replace the line",
       {{u"A", Set("1", "[Replace]\n1;3;Mind the terns...\n")}},
       MySet("[Replace]\n1;3;Mind the crows...\n"),
       {Conflict(7, "1;3", "A", replaced)}},
      {"a Replace of a line the applied set removed",
       {{u"A", Set("1", "[Remove]\n1;3\n")}},
       MySet("[Replace]\n1;3;Mind the crows...\n"),
       {Conflict(7, "1;3", "A", removed)}},
      {"a Remove of a line the applied set replaced",
       {{u"A", Set("1", "[Replace]\n1;3;Mind the terns...\n")}},
       MySet("[Remove]\n1;3\n"),
       {Conflict(7, "1;3", "A",
                 "which replaced the same line: the player's run removes that patch's line")}},
      {"both remove the line",
       {{u"A", Set("1", "[Remove]\n1;3\n")}},
       MySet("[Remove]\n1;3\n"),
       {Conflict(7, "1;3", "A", removed)}},
      {"both insert in front of the same line",
       {{u"A", Set("1", "[Insert]\n1;3;It comes back at dusk...\n")}},
       MySet("[Insert]\n1;3;Look up!\n"),
       {Conflict(7, "1;3", "A",
                 "which inserted lines at the same place: the player's run puts this line after "
                 "them")}},
      {"the same shipped line under another key in the applied set",
       {{u"A", Set("1", "[Remove]\n1;2\n[Replace]\n1;3;Safe travels, all!\n")}},
       MySet("[Replace]\n1;4;Safe travels, friend!\n"),
       {Conflict(7, "1;4", "A", replaced)}},
      {"two applied sets replaced it: the later is named",
       {{u"A", Set("1", "[Replace]\n1;3;Mind the terns...\n")},
        {u"B", Set("2", "[Replace]\n1;3;Mind the geese...\n")}},
       MySet("[Replace]\n1;3;Mind the crows...\n"),
       {Conflict(7, "1;3", "B", replaced)}},
      {"a line no key names after the applied set: the lines around it are gone",
       {{u"A", Set("1", "[Remove]\n2;1\n")}},
       MySet("[Insert]\n2;1;Open.\n"),
       {Conflict(7, "2;1", "A",
                 "after which no key names the line or the place it means (the lines around it "
                 "removed, or a line before it holding the same key): the player's run passes "
                 "this line over")}},
      {"an appended line in a script the set renumbers",
       {{u"A", Set("1", "[Append]\n1;5;Farewell.\n")}},
       MySet("[Insert]\n1;2;Hello.\n"),
       {Conflict(7, "1;2", "A",
                 "where one of the two appends a line to the script and the other renumbers it: "
                 "an appended line keeps the number it was written with, so the game depends on "
                 "the order the two are applied in")}},
      {"the applied set's Insert moved the line the key names: no conflict",
       {{u"A", Set("1", "[Insert]\n1;3;It comes back at dusk...\n")}},
       MySet("[Replace]\n1;3;Mind the crows...\n[Replace]\n1;4;Safe travels, friend!\n"),
       {}},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryGame game(kHarbour);
    ExpectFindings(game, c);
  }
}

// Where sets applied to the game inserted, removed or appended lines, a key can name one line
// read on the game as shipped and another read on the game as they left it: the note at the
// header says which reading the keys get, with the first line where that decides, and offers
// the lines that say the set was written on top of them; a set that says so is read there.
TEST(CheckStacked, WhereTheReadingDecidesItIsToldAndTheLineToChangeItOffered) {
  const auto note = [](uint32_t header, const std::string& sets, const std::string& example,
                       const std::string& those, const std::string& lines) {
    return U8(P(u"P/mine.patch")) + ":" + std::to_string(header) +
           ":1: note: the keys of this patch file name lines of '" + U8(P(u"data/dialogue.txt")) +
           "' as shipped, not as " + sets + " left it: " + example + " read on top of " + those +
           "; if the keys count on the lines as " + those + " left them, add " + lines +
           " before '[FileToPatch]' [keys-read-as-shipped]";
  };
  const std::string friendOfA =
      note(1, "the patch applied from 'A'",
           "the key '1;4' at line 7 changes the line '1;5' of this game, and would change the "
           "line '1;4'",
           "that patch", "the line 'Written on top of: A'");
  const struct {
    const char* what;
    std::vector<AppliedSet> applied;
    SetFiles mine;
    std::vector<std::string> notes;
    const char* changed;  // the line of the game the set's line is
  } cases[] = {
      {"an Insert moved the line the key names",
       {{u"A", Set("1", "[Insert]\n1;3;It comes back at dusk...\n")}},
       MySet("[Replace]\n1;4;Safe travels, friend!\n"),
       {friendOfA},
       "1;5;Safe travels, friend!\r\n"},
      {"the applied set moved no line",
       {{u"A", Set("1", "[Replace]\n1;2;The ferry leaves at one.\n")}},
       MySet("[Replace]\n1;4;Safe travels, friend!\n"),
       {},
       "1;4;Safe travels, friend!\r\n"},
      {"two applied sets moved it",
       {{u"A", Set("1", "[Insert]\n1;3;It comes back at dusk...\n")},
        {u"C", Set("2", "[Insert]\n1;1;Ahoy!\n")}},
       MySet("[Replace]\n1;4;Safe travels, friend!\n"),
       {note(1, "the patches applied from 'A' and 'C'",
             "the key '1;4' at line 7 changes the line '1;6' of this game, and would change the "
             "line '1;4'",
             "those patches", "the lines 'Written on top of: A' and 'Written on top of: C'")},
       "1;6;Safe travels, friend!\r\n"},
      {"the set says it was written on top of the applied set",
       {{u"A", Set("1", "[Insert]\n1;3;It comes back at dusk...\n")}},
       {{u"mine.patch",
         "Written on top of: A\n[FileToPatch]\ndialogue.txt\n2\n[Fix]\n9@mine\n"
         "[Replace]\n1;4;Mind the terns...\n"}},
       {},
       "1;4;Mind the terns...\r\n"},
      {"the set names a set that is not applied here",
       {{u"A", Set("1", "[Insert]\n1;3;It comes back at dusk...\n")}},
       {{u"mine.patch",
         "Written on top of: Z\n[FileToPatch]\ndialogue.txt\n2\n[Fix]\n9@mine\n"
         "[Replace]\n1;4;Safe travels, friend!\n"}},
       {note(2, "the patch applied from 'A'",
             "the key '1;4' at line 8 changes the line '1;5' of this game, and would change the "
             "line '1;4'",
             "that patch", "the line 'Written on top of: A'")},
       "1;5;Safe travels, friend!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryGame game(kHarbour);
    for (const AppliedSet& set : c.applied) game.Apply(set);
    EXPECT_EQ(game.Check(c.mine), std::vector<std::string>{});
    EXPECT_EQ(game.notes, c.notes);
    ASSERT_EQ(game.result, ReadStatus::kOk);
    EXPECT_NE(game.dialogue.find(c.changed), std::string::npos) << game.dialogue;
  }
}

// The sets applied to the game cannot be read back: the player's run changes nothing in such a
// game, which the check says, and it checks the set on the game as it is.
TEST(CheckStacked, AppliedSetsThatCannotBeReadAreToldAndTheSetIsCheckedOnTheGameAsItIs) {
  HistoryGame game(kHarbour);
  game.Apply({u"A", Set("1", "[Insert]\n1;3;It comes back at dusk...\n")});
  std::vector<std::u16string> kept;
  for (const std::u16string& file : game.fs.AllFiles()) {
    if (file.ends_with(P(u"/patchfiles.txt"))) kept.push_back(file);
  }
  ASSERT_EQ(kept.size(), 1u);
  game.fs.AddFile(kept[0], "not a kept set\n");
  const std::vector<std::string> findings =
      game.Check(MySet("[Replace]\n1;4;Safe travels, friend!\n"));
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_TRUE(findings[0].starts_with(U8(P(u"G/.tavropatch")) +
                                      ":0:1: warning: the patch sets applied to the game cannot "
                                      "be read: "))
      << findings[0];
  EXPECT_TRUE(findings[0].ends_with(
      "; the player's tool changes nothing in this game until it is repaired, and the set is "
      "checked on the game as it is [history-unreadable]"))
      << findings[0];
  EXPECT_EQ(game.notes, std::vector<std::string>{});
  // On the game as it is, 1;4 is the line the applied set moved there.
  EXPECT_NE(game.dialogue.find("1;4;Safe travels, friend!\r\n"), std::string::npos);
}

// A line that fails, or finds no line, on the game as shipped does so over the applied sets too,
// although the game as they left it has lines at its keys: the player's run reads it there.
TEST(CheckStacked, ALineIsReadOnTheGameAsShipped) {
  HistoryGame game(kHarbour);
  game.Apply({u"A", Set("1", "[Insert]\n1;5;It is late.\n1;6;Go home.\n")});
  const std::string before = *game.fs.FileBytes(P(u"G/data/dialogue.txt"));
  const std::string dialogue = U8(P(u"data/dialogue.txt"));
  EXPECT_EQ(game.Check(MySet("[Insert]\n1;6;Row home.\n[Replace]\n1;5;Stay.\n")),
            (std::vector<std::string>{
                U8(P(u"P/mine.patch")) + ":7:3: error: Insert: '" + dialogue +
                    "' has no line of script '1' numbered just before '6' to put the line after "
                    "[sequence-not-found]",
                U8(P(u"P/mine.patch")) + ":9:1: warning: Replace: no line of '" + dialogue +
                    "' has the key '1;5': the line changes nothing [key-not-found]"}));
}

// The guide's example, with recordings: a set that inserts a line in front of the shipped 1;3,
// and one that replaces the shipped 1;4, "Safe travels!".
class Harbour : public HistoryGame {
 public:
  Harbour() : HistoryGame(kHarbour) {
    for (const std::u16string name : {u"1-1", u"1-2", u"1-3", u"1-4", u"2-1"}) {
      fs.AddFile(P(u"G/audio/" + name + u".wav"), "shipped " + U8(name));
    }
  }

  // What the checker's run leaves in the game: the dialogue and every recording.
  std::map<std::u16string, std::string> Result(const SetFiles& files) {
    AddFiles(u"P", files);
    Checker checker(fs, u"P", u"G");
    Diagnostics findings;
    std::u16string unreadable;
    EXPECT_TRUE(checker.Run(&findings, &unreadable));
    EXPECT_EQ(findings.Errors() + findings.Warnings(), 0u);
    std::map<std::u16string, std::string> result;
    std::string bytes;
    for (const std::u16string name :
         {u"data/dialogue.txt", u"audio/1-1.wav", u"audio/1-2.wav", u"audio/1-3.wav",
          u"audio/1-4.wav", u"audio/1-5.wav", u"audio/1-6.wav", u"audio/2-1.wav"}) {
      if (checker.Result().ReadWholeFile(P(u"G/" + name), &bytes) == ReadStatus::kOk) {
        result[name] = bytes;
      }
    }
    return result;
  }

  static AppliedSet Dusk(std::u16string folder) {
    return {std::move(folder),
            {{u"dusk.patch",
              "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n3@dusk\n[Insert]\n"
              "1;3;It comes back at dusk...\n"},
             {u"1-3.3@Add.wav", "dusk"}}};
  }
  static AppliedSet Friend(std::u16string folder) {
    return {std::move(folder),
            {{u"friend.patch",
              "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@friend\n[Replace]\n"
              "1;4;Safe travels, friend!\n"},
             {u"1-4.7@Add.wav", "friend"}}};
  }
};

TEST(CheckStacked, ThePreviewShowsTheLineItsAuthorMeantChanged) {
  Harbour game;
  game.Apply(Harbour::Dusk(u"A"));
  game.AddFiles(u"P", Harbour::Friend(u"P").files);
  FakeConsole console;
  EXPECT_EQ(RunCheckTool({u"tavrocheck", u"-patchDir", u"P", u"-gameDir", u"G", u"-diff"}, game.fs,
                         console),
            0);
  // "Safe travels!" is 1;5 since the first set; "Mind the gulls..." and the first set's line
  // stay, and the new recording takes the line's number in the game. The note says how the keys
  // were read.
  EXPECT_EQ(console.Output(),
            "--- a/data/dialogue.txt\n+++ b/data/dialogue.txt\n@@ -2,5 +2,5 @@\n"
            " 1;2;The ferry leaves at noon.\r\n 1;3;It comes back at dusk...\r\n"
            " 1;4;Mind the gulls...\r\n-1;5;Safe travels!\r\n+1;5;Safe travels, friend!\r\n"
            " 2;1;Closed.\r\n"
            "== recordings and other files (every name as it was before the run) ==\n"
            "new audio/1-5.wav from 1-4.7@Add.wav in the patch folder\n" +
                U8(P(u"P/friend.patch")) +
                ":1:1: note: the keys of this patch file name lines of '" +
                U8(P(u"data/dialogue.txt")) +
                "' as shipped, not as the patch applied from 'A' left it: the key '1;4' at line 7 "
                "changes the line '1;5' of this game, and would change the line '1;4' read on "
                "top of that patch; if the keys count on the lines as that patch left them, add "
                "the line 'Written on top of: A' before '[FileToPatch]' [keys-read-as-shipped]\n"
                "0 errors, 0 warnings\n");
  // A note is no warning: a build that must stay free of warnings passes.
  FakeConsole strict;
  EXPECT_EQ(
      RunCheckTool({u"tavrocheck", u"-patchDir", u"P", u"-gameDir", u"G", u"-warningsAsErrors"},
                   game.fs, strict),
      0);
  EXPECT_TRUE(strict.Output().ends_with("[keys-read-as-shipped]\n0 errors, 0 warnings\n"))
      << strict.Output();
}

TEST(CheckStacked, EitherOrderOfTwoSetsThatDoNotConflictGivesOneGame) {
  Harbour duskFirst;
  duskFirst.Apply(Harbour::Dusk(u"A"));
  Harbour friendFirst;
  friendFirst.Apply(Harbour::Friend(u"B"));
  const std::map<std::u16string, std::string> expected = {
      {u"data/dialogue.txt",
       "1;1;Welcome to the harbour.\r\n1;2;The ferry leaves at noon.\r\n"
       "1;3;It comes back at dusk...\r\n1;4;Mind the gulls...\r\n1;5;Safe travels, friend!\r\n"
       "2;1;Closed.\r\n"},
      {u"audio/1-1.wav", "shipped 1-1"},
      {u"audio/1-2.wav", "shipped 1-2"},
      {u"audio/1-3.wav", "dusk"},
      {u"audio/1-4.wav", "shipped 1-3"},
      {u"audio/1-5.wav", "friend"},
      {u"audio/2-1.wav", "shipped 2-1"}};
  EXPECT_EQ(duskFirst.Result(Harbour::Friend(u"P").files), expected);
  EXPECT_EQ(friendFirst.Result(Harbour::Dusk(u"P").files), expected);
}

}  // namespace
}  // namespace tavro
