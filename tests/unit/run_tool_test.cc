// The whole run on the in-memory file system: console output, exit codes and files left behind,
// including every failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "check/checker.h"
#include "check/diagnostics.h"
#include "check/refused_mistakes.h"
#include "log/log.h"
#include "patch/apply_set.h"
#include "patch/patcher.h"
#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "record/record_store.h"
#include "record/run_record.h"
#include "run/command_line.h"
#include "run/tool.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::U8;
using Op = FakeFileSystem::Op;

const char kBanner[] =
    "Tavro Patchtool v1.1\n"
    "Corrects the text data files and voice recordings of your Tavro installation.\n"
    "Every changed file is backed up first and restored if anything goes wrong.\n"
    "\n";

const char kUsage[] =
    "Usage:  tavropatchtool [-patchDir directory] [-gameDir directory]\n"
    "        tavropatchtool -list -gameDir directory\n"
    "        tavropatchtool -undo [-patchDir directory] -gameDir directory\n"
    "\n"
    "        -patchDir     Set the directory where the patch files with the bux fixes are "
    "located.\n"
    "        -gameDir      Set the directory where the installation files of Tavro are "
    "located.\n"
    "        -list         List the patches applied to the game, oldest first.\n"
    "        -undo         Take back the last patch applied, or the one in -patchDir.\n"
    "\n";

// Replaces every "/" of a golden text with the platform's separator.
std::string Golden(std::string_view text) {
  return U8(P(std::u16string(text.begin(), text.end())));
}

class RunTool_ : public ::testing::Test {
 protected:
  int Run() { return RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, console); }
  std::string Output() const { return console.Output(); }
  std::string Bytes(std::u16string_view path) const {
    return fs.FileBytes(P(path)).value_or("<missing>");
  }

  FakeFileSystem fs;
  FakeConsole console;
};

// Each form of the command line and what it does; anything else, even one word off, shows the
// usage text and changes nothing.
TEST(RunToolCommandLine, EachFormDoesItsOwnThingAndAnyOtherShowsTheUsage) {
  using Action = CommandLine::Action;
  enum class Does { kUsage, kApply, kList, kUndo };
  const struct Case {
    std::vector<std::u16string> args;
    Does does;
    std::optional<std::u16string> patchDirectory;
    std::u16string gameDirectory;
  } cases[] = {
      {{u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, Does::kApply, u"P", u"G"},
      {{u"tool", u"-patchDir", u"", u"-gameDir", u""}, Does::kApply, u"", u""},
      {{u"tool", u"-list", u"-gameDir", u"G"}, Does::kList, std::nullopt, u"G"},
      // A folder may have any name, an option's too.
      {{u"tool", u"-list", u"-gameDir", u"-undo"}, Does::kList, std::nullopt, u"-undo"},
      {{u"tool", u"-undo", u"-gameDir", u"G"}, Does::kUndo, std::nullopt, u"G"},
      {{u"tool", u"-undo", u"-patchDir", u"P", u"-gameDir", u"G"}, Does::kUndo, u"P", u"G"},
      {{u"tool"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-gameDir", u"G", u"-patchDir", u"P"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-patchdir", u"P", u"-gameDir", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-PatchDir", u"P", u"-gameDir", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-patchDir", u"P", u"-gameDir", u"G", u"X"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-patchDir", u"P", u"-gameDir"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-patchDir", u"P", u"-gameDirX", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-patchDir", u"P", u"-gameDir", u"G", u"-list"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-list"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-list", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-list", u"-gameDir"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-list", u"-gameDir", u"G", u"X"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-gameDir", u"G", u"-list"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-List", u"-gameDir", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-list", u"-gamedir", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-list", u"-patchDir", u"P", u"-gameDir", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-list", u"-undo", u"-gameDir", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-undo"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-Undo", u"-gameDir", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-undo", u"-gameDir", u"G", u"X"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-undo", u"-gameDir", u"G", u"-patchDir", u"P"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-patchDir", u"P", u"-undo", u"-gameDir", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-undo", u"-patchDir", u"P", u"-gameDir"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-undo", u"-patchDir", u"P", u"-gameDir", u"G", u"X"},
       Does::kUsage,
       std::nullopt,
       u""},
      {{u"tool", u"-undo", u"-patchdir", u"P", u"-gameDir", u"G"}, Does::kUsage, std::nullopt, u""},
      {{u"tool", u"-undo", u"-list", u"-gameDir", u"G"}, Does::kUsage, std::nullopt, u""},
  };
  for (const Case& c : cases) {
    std::u16string line;
    for (const std::u16string& arg : c.args) line += u"[" + arg + u"]";
    SCOPED_TRACE(U8(line));
    const std::optional<CommandLine> parsed = ParseCommandLine(c.args);
    ASSERT_EQ(parsed.has_value(), c.does != Does::kUsage);
    if (parsed) {
      const Action action = c.does == Does::kApply  ? Action::kApply
                            : c.does == Does::kList ? Action::kList
                                                    : Action::kUndo;
      EXPECT_EQ(parsed->action, action);
      EXPECT_EQ(parsed->patchDirectory, c.patchDirectory);
      EXPECT_EQ(parsed->gameDirectory, c.gameDirectory);
    }

    // The whole tool on a game with no record and a patch folder without patch files: each
    // command's first line tells which one ran.
    FakeFileSystem fs;
    fs.AddFile(P(u"G/data/d.txt"), "1;1;a\r\n");
    fs.AddFile(P(u"P/readme.txt"), "x");
    const std::vector<std::u16string> before = fs.AllFiles();
    FakeConsole out;
    const int32_t exit = RunTool(c.args, fs, out);
    const std::string output = out.Output();
    ASSERT_TRUE(output.starts_with(kBanner)) << output;
    const std::string after = output.substr(std::string_view(kBanner).size());
    const bool usage = after == kUsage;
    const bool applied = after.starts_with("-> Looking for patch files");
    const bool listed = after.starts_with("-> No patch set has been applied to the game '");
    EXPECT_EQ(usage, c.does == Does::kUsage) << output;
    EXPECT_EQ(applied, c.does == Does::kApply) << output;
    EXPECT_EQ(listed, c.does == Does::kList) << output;
    if (c.does == Does::kUsage) {
      EXPECT_EQ(exit, 0);
      EXPECT_EQ(out.Waits(), 0);
      EXPECT_EQ(fs.AllFiles(), before);
    }
  }
}

// The game folder given as a folder inside the game (its "data"), whose parent holds the
// recordings: a set that would move recordings changes nothing and says where the game probably
// is; one that only appends lines patches the folder as given.
TEST_F(RunTool_, AFolderInsideTheGameIsToldForASetThatMovesRecordings) {
  struct Case {
    const char* patch;
    bool newRecording;
    int exit;
  } cases[] = {
      {"[FileToPatch]\nd.txt\n2\n[Fix]\n1@One\n[Insert]\n1;1;new\n", false, -1},
      {"[FileToPatch]\nd.txt\n2\n[Fix]\n1@One\n[Remove]\n1;2\n", false, -1},
      {"[FileToPatch]\nd.txt\n2\n[Fix]\n1@One\n[Replace]\n1;2;better\n", false, -1},
      {"[FileToPatch]\nd.txt\n2\n[Fix]\n1@One\n[Append]\n2;1;more\n", true, -1},
      {"[FileToPatch]\nd.txt\n2\n[Fix]\n1@One\n[Append]\n2;1;more\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    FakeFileSystem game;
    game.AddFile(P(u"G/data/d.txt"), "1;1;a\r\n1;2;b\r\n");
    game.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
    game.AddFile(P(u"P/x.patch"), c.patch);
    if (c.newRecording) game.AddFile(P(u"P/2-1.1@Add.wav"), "new");
    FakeConsole out;
    EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", P(u"G/data")}, game, out), c.exit);
    const bool told = out.Output().find(test_support::U8(
                          u"!! The game folder '" + P(u"G/data") +
                          u"' has no 'audio' folder, but the folder above it has one: the game "
                          u"is probably installed in 'G'.")) != std::string::npos;
    EXPECT_EQ(told, c.exit != 0) << out.Output();
    if (c.exit != 0) {
      EXPECT_EQ(game.FileBytes(P(u"G/data/d.txt")), "1;1;a\r\n1;2;b\r\n");
    }
  }
}

// Only the record folder at the top of the game folder is the tool's: a folder of that name
// below it, or in the patch folder, is searched like any other.
TEST_F(RunTool_, OnlyTheRecordFolderAtTheTopOfTheGameIsPassedOver) {
  fs.AddFile(P(u"G/sub/.tavropatch/d.txt"), "1;1;a\r\n");
  fs.AddFile(P(u"G/.tavropatch/applied.txt"), "tavropatch applied 2\nend\n");
  fs.AddFile(P(u"P/.tavropatch/x.patch"),
             "[FileToPatch]\nd.txt\n2\n[Fix]\n1@One\n[Append]\n2;1;b\n");
  EXPECT_EQ(Run(), 0) << Output();
  EXPECT_EQ(Bytes(u"G/sub/.tavropatch/d.txt"), "1;1;a\r\n2;1;b\r\n");

  // The record's own files are never game files.
  FakeFileSystem game;
  game.AddFile(P(u"G/.tavropatch/applied.txt"), "tavropatch applied 2\nend\n");
  game.AddFile(P(u"P/x.patch"), "[FileToPatch]\napplied.txt\n1\n[Fix]\n1@One\n[Append]\n2;b\n");
  FakeConsole out;
  EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, game, out), -1);
  EXPECT_EQ(game.FileBytes(P(u"G/.tavropatch/applied.txt")), "tavropatch applied 2\nend\n");
}

TEST_F(RunTool_, NoPatchFiles) {
  fs.AddFile(P(u"P/readme.txt"), "x");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Output(), std::string(kBanner) +
                          "-> Looking for patch files.......................!! no patchfiles "
                          "found! Patchfile directory is not valid!\n"
                          "!! Make sure that the '-patchDir' parameter points to a directory "
                          "containing valid patch files (extension: *.patch).\n"
                          "!! searched for files ending in '.patch' below the patch folder "
                          "'P'.\n");
  EXPECT_EQ(console.Waits(), 0);
}

TEST_F(RunTool_, EmptyDirectoryArgumentsNeverSearchTheRoot) {
  fs.AddFile(P(u"/a.patch"), "[FileToPatch]\nx.txt\n1\n");
  FakeConsole out;
  EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"", u"-gameDir", u""}, fs, out), -1);
  EXPECT_NE(out.Output().find("!! no patchfiles found!"), std::string::npos);
}

// A game with one dialogue file and a recording per line.
class RunToolGame : public RunTool_ {
 protected:
  void SetUp() override {
    fs.AddFile(P(u"G/data/dialogue.txt"), kDialogue);
    for (const char16_t* name : {u"1-1.wav", u"1-2.wav", u"1-4.wav", u"2-1.wav"}) {
      fs.AddFile(P(u"G/audio/") + name, U8(name));
    }
  }
  static constexpr char kDialogue[] =
      "\xEF\xBB\xBF"
      "1;1;a\n1;2;b\n1;4;d\n2;1;x";
};

TEST_F(RunToolGame, SuccessfulRunWritesEveryStepAndStagesTheRecordings) {
  fs.AddFile(P(u"P/fix.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New line\n[Insert]\n1;2;new\n");
  fs.AddFile(P(u"P/1-2.7@Add.wav"), "new recording");

  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(),
            std::string(kBanner) +
                Golden("-> Looking for patch files.......................1 patchfile(s) found!\n"
                       "-> starting to patch game files..................\n"
                       "-> processing patch file'P/fix.patch'\n"
                       "-> looking for game files.......................1 gameFile(s) found!\n"
                       "\n"
                       "-> patching game file'G/data/dialogue.txt'\n"
                       "-> backup of game file'G/data/dialogue.txt'created!\n"
                       "-> fixing 'New line' (ID: 7)\n"
                       "-> game file'G/data/dialogue.txt' patched successfully!\n"
                       "-> clearing game file content ressources ...\n"
                       "\n"
                       "-> clearing patch file ressources ...\n"
                       "!! Removing temporary backup files..................\n"
                       "<key>\n"
                       "-> The patch has been successfully applied. Enjoy playing the game !\n"));
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;new\r\n1;3;b\r\n1;5;d\r\n2;1;x\r\n");
  // The new recording took 1-2, the old ones moved up with their lines.
  EXPECT_EQ(Bytes(u"G/audio/1-2.wav"), "new recording");
  EXPECT_EQ(Bytes(u"G/audio/1-3.wav"), "1-2.wav");
  EXPECT_EQ(Bytes(u"G/audio/1-5.wav"), "1-4.wav");
  EXPECT_EQ(test_support::FilesOutsideRecord(fs),
            (std::vector<std::u16string>{P(u"G/audio/1-1.wav"), P(u"G/audio/1-2.wav"),
                                         P(u"G/audio/1-3.wav"), P(u"G/audio/1-5.wav"),
                                         P(u"G/audio/2-1.wav"), P(u"G/data/dialogue.txt"),
                                         P(u"P/1-2.7@Add.wav"), P(u"P/fix.patch")}));
}

TEST_F(RunToolGame, FailingPatchFileRestoresEveryGameFileByteForByte) {
  fs.AddFile(P(u"G/data/other.txt"), "10;a\r\n20;b\r\n");
  fs.AddFile(P(u"P/1.patch"), "[FileToPatch]\nother.txt\n1\n[Fix]\n1@One\n[Replace]\n20;z\n");
  fs.AddFile(P(u"P/2.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n2@Two\n[Append]\n3;1;c\n[Insert]\n9;1;q\n");
  fs.AddFile(P(u"P/3.patch"), "[FileToPatch]\nother.txt\n1\n[Fix]\n3@Three\n[Remove]\n10\n");

  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Output(),
            std::string(kBanner) +
                Golden("-> Looking for patch files.......................3 patchfile(s) found!\n"
                       "-> starting to patch game files..................\n"
                       "-> processing patch file'P/1.patch'\n"
                       "-> looking for game files.......................1 gameFile(s) found!\n"
                       "\n"
                       "-> patching game file'G/data/other.txt'\n"
                       "-> backup of game file'G/data/other.txt'created!\n"
                       "-> fixing 'One' (ID: 1)\n"
                       "-> game file'G/data/other.txt' patched successfully!\n"
                       "-> clearing game file content ressources ...\n"
                       "\n"
                       "-> clearing patch file ressources ...\n"
                       "-> processing patch file'P/2.patch'\n"
                       "-> looking for game files.......................1 gameFile(s) found!\n"
                       "\n"
                       "-> patching game file'G/data/dialogue.txt'\n"
                       "-> backup of game file'G/data/dialogue.txt'created!\n"
                       "-> fixing 'Two' (ID: 2)\n"
                       "!! could not fix line '9;1;q'.\n"
                       "!! could not find specified script number.\n"
                       "!! skipped patch line '9;1;q'.\n"
                       "!! An error occured during the patch process! The patch will be aborted!\n"
                       "!! Restoring changed game files.......................\n"
                       "The gamefile 'G/data/dialogue.txt' has been restored.\n"
                       "The gamefile 'G/data/other.txt' has been restored.\n"
                       "\n"
                       "!! The patch couldn't be applied to your system!\n"));
  EXPECT_EQ(console.Waits(), 0);
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue);
  EXPECT_EQ(Bytes(u"G/data/other.txt"), "10;a\r\n20;b\r\n");
  EXPECT_FALSE(fs.Exists(P(u"G/data/dialogue.txt.old")));
  // The third patch file was read ahead, but never applied.
  for (const std::u16string& entry : fs.Journal()) {
    EXPECT_TRUE(entry.find(u"3.patch") == std::u16string::npos || entry.starts_with(u"read "))
        << U8(entry);
  }
}

// Each reason a line cannot be applied, as the player reads it, and where the patcher says it
// stopped.
TEST(PatcherLineFailures, WriteTheirThreeLinesAndNameThePatchLine) {
  const struct {
    const char* keyCount;
    const char* section;
    const char* line;
    const char* reason;
    LineFailure failure;
  } cases[] = {
      {"1", "[Insert]", "10;new",
       "!! can't find a position to insert as the primary key is already in use.",
       LineFailure::kKeyInUse},
      {"2", "[Insert]", "9;1;q", "!! could not find specified script number.",
       LineFailure::kNoScript},
      {"2", "[Insert]", "1;9;q", "!! could not find specified sequence number.",
       LineFailure::kNoSequence},
      {"1", "[Remove]", "30",
       "!! can't find a position to remove as the primary key is not in use.",
       LineFailure::kKeyNotInUse},
      {"3", "[Replace]", "1;1;1;x", "!! unexspected count of primary key tokens.",
       LineFailure::kUnexpectedKeyTokenCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeFileSystem fs;
    FakeConsole console;
    Log log(console);
    fs.AddFile(P(u"G/a.txt"), "10;a\r\n1;1;b\r\n");
    fs.AddFile(P(u"P/a.patch"), std::string("[FileToPatch]\na.txt\n") + c.keyCount +
                                    "\n[Fix]\n4@Four\n" + c.section + "\n\n" + c.line + "\n");
    Patcher patcher(u"G", fs, [] { return true; });
    ConsoleProgress progress(log);
    PatchFailure failure{};
    EXPECT_FALSE(ApplySet(patcher, PrepareSet(patcher, {P(u"P/a.patch")}), progress, &failure));
    for (const std::u16string& line : PatchFailureLines(failure)) log.Line(line);
    const std::string output = console.Output();
    const std::string expected = std::string("!! could not fix line '") + c.line + "'.\n" +
                                 c.reason + "\n!! skipped patch line '" + c.line + "'.\n";
    ASSERT_GE(output.size(), expected.size());
    EXPECT_EQ(output.substr(output.size() - expected.size()), expected);
    EXPECT_EQ(failure.kind, PatchFailure::Kind::kLine);
    EXPECT_EQ(failure.lineFailure, c.failure);
    EXPECT_EQ(failure.lineNumber, 8u);
    EXPECT_EQ(U8(failure.line), c.line);
    EXPECT_EQ(failure.gameFile, P(u"G/a.txt"));
    EXPECT_EQ(failure.patchFile, P(u"P/a.patch"));
  }
}

// The backup is a second name of the game file where the file system allows one, and a copy of
// the bytes read where it does not; the run cannot tell them apart.
TEST_F(RunToolGame, BackupIsALinkOrACopyWithTheSameOutcome) {
  std::string outputs[2];
  for (const bool linkRefused : {false, true}) {
    fs = FakeFileSystem();
    console = FakeConsole();
    SetUp();
    if (linkRefused) fs.FailOn(Op::kLink, P(u"G/data/dialogue.txt"));
    fs.AddFile(P(u"P/1.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n[Append]\n3;1;c\n");
    fs.AddFile(P(u"P/2.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n2@Two\n[Insert]\n9;1;q\n");
    EXPECT_EQ(Run(), -1) << linkRefused;
    outputs[linkRefused] = Output();
    EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue) << linkRefused;
    EXPECT_FALSE(fs.Exists(P(u"G/data/dialogue.txt.old"))) << linkRefused;
    const std::vector<std::u16string>& journal = fs.Journal();
    const auto count = [&](const std::u16string& entry) {
      return std::count(journal.begin(), journal.end(), entry);
    };
    EXPECT_EQ(count(u"link " + P(u"G/data/dialogue.txt") + u" -> " + P(u"G/data/dialogue.txt.old")),
              linkRefused ? 0 : 1);
    EXPECT_EQ(count(u"write " + P(u"G/data/dialogue.txt.old")), linkRefused ? 1 : 0);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

// A game without recordings and a patch without new ones leave the staging nothing to do, and
// the fixes then skip planning recording renames. Every other game still has them planned and
// staged, down to the staging's failures.
TEST(RunToolRecordings, OnlyRunsWithNothingToStageSkipPlanningRecordings) {
  struct Case {
    const char* what;
    std::function<void(FakeFileSystem&)> arrange;
    int exit;
    std::string audio;  // every file below G/audio afterwards, with its bytes
  } cases[] = {
      {"empty audio folder, no new recording",
       [](FakeFileSystem& fs) { fs.AddDirectory(P(u"G/audio")); }, 0, ""},
      {"empty audio folder, new recording",
       [](FakeFileSystem& fs) {
         fs.AddDirectory(P(u"G/audio"));
         fs.AddFile(P(u"P/1-2.7@Add.wav"), "new");
       },
       0, "1-2.wav=new "},
      // Found by the recursive search, then copied from the top of the patch folder: that fails.
      {"empty audio folder, new recording in a subfolder",
       [](FakeFileSystem& fs) {
         fs.AddDirectory(P(u"G/audio"));
         fs.AddFile(P(u"P/voice/1-2.7@Add.wav"), "new");
       },
       -1, ""},
      {"empty audio folder, new recording named in another case",
       [](FakeFileSystem& fs) {
         fs.AddDirectory(P(u"G/audio"));
         fs.AddFile(P(u"P/1-2.7@add.wav"), "new");
       },
       0, ""},
      {"no audio folder, no new recording", [](FakeFileSystem&) {}, 0, ""},
      {"no audio folder, new recording",
       [](FakeFileSystem& fs) { fs.AddFile(P(u"P/1-2.7@Add.wav"), "new"); }, -1, ""},
      // Found by the recursive search, then parked from the top of the audio folder: that fails.
      {"a recording only in a subfolder of the audio folder",
       [](FakeFileSystem& fs) { fs.AddFile(P(u"G/audio/old/1-2.wav"), "2"); }, -1,
       "old/1-2.wav=2 "},
      // Only what this run parked takes a final name: a file that merely has a parking name is
      // not the tool's to move.
      {"a file with a parking name that this run did not park",
       [](FakeFileSystem& fs) { fs.AddFile(P(u"G/audio/1-2.wav.ToRename"), "2"); }, 0,
       "1-2.wav.ToRename=2 "},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\n1;2;b\n");
    fs.AddFile(P(u"P/fix.patch"),
               "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New\n[Insert]\n1;2;new\n");
    c.arrange(fs);
    FakeConsole console;
    EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, console), c.exit)
        << c.what;
    std::string audio;
    const std::u16string prefix = P(u"G/audio/");
    for (const std::u16string& file : test_support::FilesOutsideRecord(fs)) {
      if (file.starts_with(prefix)) {
        audio += U8(file.substr(prefix.size())) + "=" + *fs.FileBytes(file) + " ";
      }
    }
    EXPECT_EQ(audio, Golden(c.audio)) << c.what;
  }
}

// A set unpacked into a folder of its own inside the patch folder keeps its new recordings
// beside its patch files: they are taken from there first, then from the top of the patch
// folder. Found in neither, the copy fails naming both places, and nothing changes.
TEST(RunToolRecordings, ANewRecordingIsTakenFromBesideItsPatchFileElseFromTheTop) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, std::string>> recordings;  // below P
    int exit;
    std::string audio;  // every file below G/audio afterwards, with its bytes
  } cases[] = {
      {"beside the patch file",
       {{u"Fix v2/1-2.7@Add.wav", "beside"}},
       0,
       "1-1.wav=one 1-2.wav=beside "},
      {"beside it and at the top",
       {{u"Fix v2/1-2.7@Add.wav", "beside"}, {u"1-2.7@Add.wav", "top"}},
       0,
       "1-1.wav=one 1-2.wav=beside "},
      {"at the top only", {{u"1-2.7@Add.wav", "top"}}, 0, "1-1.wav=one 1-2.wav=top "},
      {"in another folder only", {{u"voice/1-2.7@Add.wav", "elsewhere"}}, -1, "1-1.wav=one "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\n1;2;b\n");
    fs.AddFile(P(u"G/audio/1-1.wav"), "one");
    fs.AddFile(P(u"P/Fix v2/fix.patch"),
               "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New\n[Replace]\n1;2;new\n");
    for (const auto& [name, bytes] : c.recordings) fs.AddFile(P(u"P/") + P(name), bytes);
    FakeConsole console;
    EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, console), c.exit);
    std::string audio;
    const std::u16string prefix = P(u"G/audio/");
    for (const std::u16string& file : test_support::FilesOutsideRecord(fs)) {
      if (file.starts_with(prefix)) {
        audio += U8(file.substr(prefix.size())) + "=" + *fs.FileBytes(file) + " ";
      }
    }
    EXPECT_EQ(audio, c.audio);
    if (c.exit != 0) {
      EXPECT_NE(console.Output().find(U8(u"could not copy '" + P(u"P/Fix v2/1-2.7@Add.wav") +
                                         u"' to '" + P(u"G/audio/1-2.7@Add.wav") +
                                         u"': it is not a file there, nor at the top of the "
                                         u"patch folder ('" +
                                         P(u"P/1-2.7@Add.wav") + u"')")),
                std::string::npos)
          << console.Output();
    }
  }
}

// A big patch file is walked while its game files are looked up. A
// patch file made big by lines before its first section (which have no effect) must end every
// way exactly as the small one does.
TEST(RunToolBigPatchFiles, EndAsTheSameSmallPatchFile) {
  struct Case {
    const char* what;
    std::string patch;
    std::function<void(FakeFileSystem&)> arrange;
  } cases[] = {
      {"applied", "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n[Replace]\n1;2;B\n", nullptr},
      {"two copies of the game file",
       "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n[Replace]\n1;2;B\n",
       [](FakeFileSystem& fs) { fs.AddFile(P(u"G/copy/dialogue.txt"), "1;2;b\n"); }},
      {"syntax error at the end", "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n[Fix]\n", nullptr},
      {"no game file", "[FileToPatch]\nmissing.txt\n2\n[Fix]\n1@One\n", nullptr},
      {"game file cannot be read", "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n",
       [](FakeFileSystem& fs) { fs.FailOn(Op::kRead, P(u"G/data/dialogue.txt")); }},
      {"game file fails part way", "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n",
       [](FakeFileSystem& fs) { fs.FailReadAfter(P(u"G/data/dialogue.txt"), 5); }},
      {"fix fails", "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n[Insert]\n9;1;q\n", nullptr},
  };
  std::string padding;
  for (size_t i = 0; i < Patcher::kLookAheadFromLines; ++i) padding += "no section yet\n";
  for (const Case& c : cases) {
    std::string outputs[2];
    std::vector<std::string> trees[2];
    int exits[2];
    for (const bool big : {false, true}) {
      FakeFileSystem fs;
      fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\n1;2;b\n");
      fs.AddFile(P(u"P/x.patch"), (big ? padding : "") + c.patch);
      if (c.arrange) c.arrange(fs);
      FakeConsole console;
      exits[big] = RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, console);
      outputs[big] = console.Output();
      for (const std::u16string& file : test_support::FilesOutsideRecord(fs)) {
        if (file != P(u"P/x.patch")) trees[big].push_back(U8(file) + "=" + *fs.FileBytes(file));
      }
    }
    EXPECT_EQ(exits[0], exits[1]) << c.what;
    EXPECT_EQ(outputs[0], outputs[1]) << c.what;
    EXPECT_EQ(trees[0], trees[1]) << c.what;
  }
}

TEST_F(RunToolGame, SecondPatchOfTheSameFileKeepsTheFirstBackup) {
  fs.AddFile(P(u"P/1.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n[Append]\n3;1;c\n");
  fs.AddFile(P(u"P/2.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n2@Two\n[Insert]\n9;1;q\n");
  EXPECT_EQ(Run(), -1);
  // Both patch files say they backed the file up, but the rollback restores the bytes from
  // before the run, not the first patch file's result.
  const std::string out = Output();
  size_t first = out.find("-> backup of game file");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("-> backup of game file", first + 1), std::string::npos);
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue);
}

// A file whose name ends in ".old" is a backup only when this run made it: the game's own
// "config.old", or one that someone else left, is neither restored nor deleted.
TEST_F(RunToolGame, OnlyThisRunsBackupsAreRestoredOrDeleted) {
  fs.AddFile(P(u"G/config"), "settings");
  fs.AddFile(P(u"G/config.old"), "the game's own");
  fs.AddFile(P(u"P/bad.patch"), "no header");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Bytes(u"G/config"), "settings");
  EXPECT_EQ(Bytes(u"G/config.old"), "the game's own");

  fs.DeleteFile(P(u"P/bad.patch"));
  fs.AddFile(P(u"P/ok.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n[Append]\n3;1;c\n");
  FakeConsole out;
  EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, out), 0);
  EXPECT_EQ(Bytes(u"G/config"), "settings");
  EXPECT_EQ(Bytes(u"G/config.old"), "the game's own");
  EXPECT_FALSE(fs.Exists(P(u"G/data/dialogue.txt.old")));
}

// A file that already holds a game file's backup name is never overwritten: the run stops at
// that game file, names the file, and puts everything back.
TEST_F(RunToolGame, ABackupNameHeldByAnotherFileFailsTheRun) {
  fs.AddFile(P(u"G/data/dialogue.txt.old"), "not ours");
  fs.AddFile(P(u"G/data/other.txt"), "10;a\r\n");
  fs.AddFile(P(u"P/1.patch"), "[FileToPatch]\nother.txt\n1\n[Fix]\n1@One\n[Append]\n20;b\n");
  fs.AddFile(P(u"P/2.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n2@Two\n[Append]\n3;1;c\n");
  EXPECT_EQ(Run(), -1);
  EXPECT_NE(Output().find(Golden(
                "-> patching game file'G/data/dialogue.txt'\n"
                "!! failed to write backup file'G/data/dialogue.txt.old'.\n"
                "!! a file of that name is there already and it is not a backup made by this "
                "tool: move it elsewhere and run the patch again.\n"
                "!! skipped patch file 'G/data/dialogue.txt'.\n"
                "!! An error occured during the patch process! The patch will be aborted!\n"
                "!! Restoring changed game files.......................\n"
                "The gamefile 'G/data/other.txt' has been restored.\n")),
            std::string::npos)
      << Output();
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue);
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt.old"), "not ours");
  EXPECT_EQ(Bytes(u"G/data/other.txt"), "10;a\r\n");
  EXPECT_FALSE(fs.Exists(P(u"G/data/other.txt.old")));
}

// Each way a single patch file can fail, with the lines it writes before the run's own.
// A set with a mistake that would make the run change other lines than its author meant is
// refused before anything changes: each mistake is told as the checker tells it, the same rule at
// the same line in the same words, and the game is left as it was.
TEST_F(RunToolGame, MistakesThatChangeOtherLinesRefuseTheSetBeforeAnythingChanges) {
  const struct Case {
    const char* what;
    const char* patch;     // P/a.patch
    const char* second;    // P/b.patch, or null
    Rule rule;             // the mistake's rule
    const char16_t* file;  // where the checker and the run name it
    uint32_t line;
  } cases[] = {
      // The lines below each are Remove lines: 1;2 (or 1;3) would go instead of being replaced.
      {"a keyword one letter off",
       "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@x\n[Remove]\n2;1\n"
       "[Replce]\n1;2;Lena\n",
       nullptr, Rule::kKeywordMisspelt, u"P/a.patch", 8},
      {"a keyword in lower case",
       "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@x\n[Remove]\n2;1\n"
       "[insert]\n1;3;c\n",
       nullptr, Rule::kKeywordMisspelt, u"P/a.patch", 8},
      {"a keyword with blanks inside, no section open",
       "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@x\n[ Remove ]\n1;4\n", nullptr,
       Rule::kKeywordMisspelt, u"P/a.patch", 6},
      // The next fix's title and lines go to the fix before.
      {"a fix keyword with two letters swapped",
       "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@x\n[Remove]\n2;1\n[Fxi]\n8@y\n[Replace]\n"
       "1;1;z\n",
       nullptr, Rule::kKeywordMisspelt, u"P/a.patch", 8},
      {"a second header",
       "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@x\n[Remove]\n2;1\n[FileToPatch]\nother.txt\n"
       "2\n[Fix]\n8@y\n[Remove]\n1;1\n",
       nullptr, Rule::kSecondHeader, u"P/a.patch", 8},
      {"lines before the first fix",
       "[FileToPatch]\ndialogue.txt\n2\n[Remove]\n2;1\n[Fix]\n7@x\n[Remove]\n1;1\n", nullptr,
       Rule::kLineBeforeFix, u"P/a.patch", 5},
      {"a key size of 1 for a game file of scripts",
       "[FileToPatch]\ndialogue.txt\n1\n[Fix]\n7@x\n[Replace]\n1;z\n", nullptr,
       Rule::kKeySizeOneForScripts, u"P/a.patch", 3},
      // The first patch file is right: it is not applied either.
      {"a mistake in the second patch file",
       "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@x\n[Remove]\n2;1\n",
       "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n8@y\n[Remove]\n1;1\n[Replace ]\n1;2;z\n",
       Rule::kKeywordMisspelt, u"P/b.patch", 8},
  };
  std::set<Rule> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs = FakeFileSystem();
    SetUp();
    fs.AddFile(P(u"P/a.patch"), c.patch);
    if (c.second != nullptr) fs.AddFile(P(u"P/b.patch"), c.second);
    const std::vector<std::u16string> before = fs.AllFiles();

    // The checker's errors in the same set, which the run tells in its words.
    Diagnostics checked;
    std::u16string unreadable;
    ASSERT_TRUE(Checker(fs, P(u"P"), P(u"G")).Run(&checked, &unreadable));
    std::string told;
    bool found = false;
    for (const Diagnostic* d : checked.Unique()) {
      if (RuleOf(d->rule).playerRun != PlayerRun::kRefused) continue;
      told += "!! " + U8(RefusalText(*d)) + "\n";
      found = found || (d->rule == c.rule && d->file == P(c.file) && d->line == c.line);
    }
    EXPECT_TRUE(found) << told;

    FakeConsole out;
    EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, out), -1);
    EXPECT_EQ(out.Output(),
              std::string(kBanner) + "-> Looking for patch files......................." +
                  (c.second != nullptr ? "2" : "1") +
                  " patchfile(s) found!\n"
                  "!! The patch has mistakes that would make it change other lines than its "
                  "author meant:\n" +
                  told +
                  "!! Nothing was changed. Please tell the author of the patch: the name in "
                  "brackets is the mistake's name in the guide for patch files.\n"
                  "\n"
                  "!! The patch couldn't be applied to your system!\n");
    // Only read: no backup, no record of the run, no file touched.
    for (const std::u16string& entry : fs.Journal()) {
      EXPECT_TRUE(entry.starts_with(u"list ") || entry.starts_with(u"read ")) << U8(entry);
    }
    EXPECT_EQ(fs.AllFiles(), before);
    EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue);
    covered.insert(c.rule);
  }
  // A rule the run refuses a set for has a case here.
  for (const RuleInfo& rule : AllRules()) {
    if (rule.playerRun == PlayerRun::kRefused) {
      EXPECT_EQ(covered.count(rule.rule), 1u) << rule.id;
    }
  }
}

TEST_F(RunToolGame, PatchFileFailuresReportTheirLinesAndChangeNothing) {
  struct Case {
    const char* what;
    std::string patch;
    std::function<void(FakeFileSystem&)> arrange;
    std::string expected;  // from the processing line to the restore report, "/" separators
  } cases[] = {
      {"no header", "[Fix]\n1@a\n", nullptr,
       "-> processing patch file'P/x.patch'\n"
       "!! syntax error patch file'P/x.patch'.\n"
       "!! make sure that the patch file contains a valid 'FileToPatch' section.P/x.patch\n"
       "!! skipped patch file 'P/x.patch'.\n"},
      {"fix without a title", "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n", nullptr,
       "-> processing patch file'P/x.patch'\n"
       "!! syntax error patch file'P/x.patch'.\n"
       "!! make sure that the patch file contains a valid 'FileToPatch' section.P/x.patch\n"
       "!! skipped patch file 'P/x.patch'.\n"},
      {"patch file fails at its first byte", "[FileToPatch]\ndialogue.txt\n2\n",
       [](FakeFileSystem& fs) { fs.FailOn(Op::kRead, P(u"P/x.patch")); },
       "-> processing patch file'P/x.patch'\n"
       "!! failed to process patch file'P/x.patch'.\n"
       "!! make sure that the file exists and that you have the permission to read the data.\n"
       "!! skipped patch file 'P/x.patch'.\n"},
      {"patch file fails part way", "[FileToPatch]\ndialogue.txt\n2\n",
       [](FakeFileSystem& fs) { fs.FailReadAfter(P(u"P/x.patch"), 20); },
       "-> processing patch file'P/x.patch'\n"
       "!! syntax error patch file'P/x.patch'.\n"
       "!! make sure that the patch file contains a valid 'FileToPatch' section.P/x.patch\n"
       "!! skipped patch file 'P/x.patch'.\n"},
      {"no game file", "[FileToPatch]\nmissing.txt\n2\n", nullptr,
       "-> processing patch file'P/x.patch'\n"
       "-> looking for game files.......................!! no gameFiles found! GameFile "
       "directory appears to be invalid!\n"
       "!! Make sure that the '-gameDir' parameter points to a directory containing valid game "
       "files.\n"
       "!! searched for 'missing.txt' below the game folder 'G'.\n"},
      {"game file is a directory", "[FileToPatch]\ndata\n2\n", nullptr,
       "-> processing patch file'P/x.patch'\n"
       "-> looking for game files.......................1 gameFile(s) found!\n"
       "\n"
       "-> patching game file'G/data'\n"
       "!! failed to read game file'G/data'.\n"
       "!! make sure that the file exists and that you have the permission to read the data.\n"
       "!! skipped patch file 'G/data'.\n"},
      {"game file read error", "[FileToPatch]\ndialogue.txt\n2\n",
       [](FakeFileSystem& fs) { fs.FailReadAfter(P(u"G/data/dialogue.txt"), 8); },
       "-> processing patch file'P/x.patch'\n"
       "-> looking for game files.......................1 gameFile(s) found!\n"
       "\n"
       "-> patching game file'G/data/dialogue.txt'\n"
       "!! failed to read game file'G/data/dialogue.txt'.\n"
       "!! make sure that the file exists and that you have the permission to read the data.\n"
       "!! skipped patch file 'G/data/dialogue.txt'.\n"},
      {"backup cannot be written", "[FileToPatch]\ndialogue.txt\n2\n",
       [](FakeFileSystem& fs) {
         fs.FailOn(Op::kLink, P(u"G/data/dialogue.txt"));
         fs.FailOn(Op::kCommit, P(u"G/data/dialogue.txt.old"));
       },
       "-> processing patch file'P/x.patch'\n"
       "-> looking for game files.......................1 gameFile(s) found!\n"
       "\n"
       "-> patching game file'G/data/dialogue.txt'\n"
       "!! failed to write backup file'G/data/dialogue.txt.old'.\n"
       "!! make sure that you have the permission to write the data.\n"
       "!! skipped patch file 'G/data/dialogue.txt'.\n"},
      {"patched file cannot be written",
       "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@New\n[Append]\n5;1;e\n",
       [](FakeFileSystem& fs) { fs.FailOn(Op::kCreateAtomic, P(u"G/data/dialogue.txt")); },
       "-> processing patch file'P/x.patch'\n"
       "-> looking for game files.......................1 gameFile(s) found!\n"
       "\n"
       "-> patching game file'G/data/dialogue.txt'\n"
       "-> backup of game file'G/data/dialogue.txt'created!\n"
       "-> fixing 'New' (ID: 1)\n"
       "!! failed to write patched game file'G/data/dialogue.txt'.\n"
       "!! make sure that you have the permission to write the data.\n"
       "!! skipped patch file 'G/data/dialogue.txt'.\n"
       "!! An error occured during the patch process! The patch will be aborted!\n"
       "!! Restoring changed game files.......................\n"
       "The gamefile 'G/data/dialogue.txt' has been restored.\n"},
  };
  for (const Case& c : cases) {
    fs = FakeFileSystem();
    SetUp();
    fs.AddFile(P(u"P/x.patch"), c.patch);
    if (c.arrange) c.arrange(fs);
    const std::vector<std::u16string> before = test_support::FilesOutsideRecord(fs);
    FakeConsole out;
    EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, out), -1) << c.what;
    std::string expected = std::string(kBanner) +
                           "-> Looking for patch files.......................1 patchfile(s) "
                           "found!\n-> starting to patch game files..................\n" +
                           Golden(c.expected);
    if (expected.find("!! An error occured") == std::string::npos) {
      expected +=
          "!! An error occured during the patch process! The patch will be aborted!\n"
          "!! Restoring changed game files.......................\n";
    }
    expected += "\n!! The patch couldn't be applied to your system!\n";
    EXPECT_EQ(out.Output(), expected) << c.what;
    EXPECT_EQ(test_support::FilesOutsideRecord(fs), before) << c.what;
    EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue) << c.what;
  }
}

TEST_F(RunToolGame, TwoCopiesArePatchedButOnlyTheFirstRecordsRecordings) {
  fs.AddFile(P(u"G/more/dialogue.txt"), "1;1;a\n1;2;b\n");
  fs.AddFile(P(u"P/fix.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n3@Drop\n[Remove]\n1;1\n");
  EXPECT_EQ(Run(), 0);
  const std::string out = Output();
  EXPECT_NE(out.find("2 gameFile(s) found!"), std::string::npos);
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), "1;1;b\r\n1;3;d\r\n2;1;x\r\n");
  EXPECT_EQ(Bytes(u"G/more/dialogue.txt"), "1;1;b\r\n");
  // Recordings follow the first copy found (data/ is listed before more/).
  EXPECT_EQ(Bytes(u"G/audio/1-1.wav"), "1-2.wav");
  EXPECT_EQ(Bytes(u"G/audio/1-3.wav"), "1-4.wav");
  EXPECT_FALSE(fs.Exists(P(u"G/audio/1-2.wav")));
  EXPECT_FALSE(fs.Exists(P(u"G/audio/1-4.wav")));
}

// The renumbering example with every copy or move of the staging made to fail in turn.
TEST_F(RunToolGame, FailingStagingRestoresGameFilesAndRecordings) {
  fs.AddFile(P(u"P/fix.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New line\n[Insert]\n1;2;new\n");
  fs.AddFile(P(u"P/1-2.7@Add.wav"), "new recording");
  // Each failed step is named with both of its paths and the system's reason.
  const struct {
    Op op;
    std::u16string path;
    const char* line;
  } failures[] = {
      {Op::kCopy, P(u"P/1-2.7@Add.wav"),
       "!! could not copy 'P/1-2.7@Add.wav' to 'G/audio/1-2.7@Add.wav': refused by the test "
       "file system.\n"},
      {Op::kMove, P(u"G/audio/1-2.7@Add.wav"),
       "!! could not move 'G/audio/1-2.7@Add.wav' to 'G/audio/1-2.7@Add.wav.ToRename': refused "
       "by the test file system.\n"},
      {Op::kMove, P(u"G/audio/1-2.wav"),
       "!! could not move 'G/audio/1-2.wav' to 'G/audio/1-2.wav.ToRename': refused by the test "
       "file system.\n"},
      {Op::kMove, P(u"G/audio/1-4.wav"),
       "!! could not move 'G/audio/1-4.wav' to 'G/audio/1-4.wav.ToRename': refused by the test "
       "file system.\n"},
  };
  for (const auto& [op, path, line] : failures) {
    FakeFileSystem original = fs;
    fs.FailOn(op, path);
    const std::vector<std::u16string> before = test_support::FilesOutsideRecord(fs);
    FakeConsole out;
    EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, out), -1);
    const std::string tail =
        Golden("-> clearing patch file ressources ...\n" + std::string(line) +
               "!! An error occured during the patch process! The patch will be aborted!\n"
               "!! Restoring changed game files.......................\n"
               "The gamefile 'G/data/dialogue.txt' has been restored.\n"
               "!! Restoring audio files.......................\n"
               "\n"
               "!! The patch couldn't be applied to your system!\n"
               "<key>");
    ASSERT_GE(out.Output().size(), tail.size());
    EXPECT_EQ(out.Output().substr(out.Output().size() - tail.size()), tail) << U8(path);
    EXPECT_EQ(test_support::FilesOutsideRecord(fs), before) << U8(path);
    for (const std::u16string& file : before) {
      EXPECT_EQ(fs.FileBytes(file), original.FileBytes(file)) << U8(file);
    }
    fs = original;
  }
}

// What the run keeps before its point of no return (the recordings a set touches, the set's own
// files, the record of the run) and fails to keep is told as the call that failed: the file or
// folder and the system's reason, with the advice of that reason; the game is left as it was.
TEST(RunToolKeeping, AFailureToKeepNamesItsOwnFileAndReason) {
  const std::string refused = ": refused by the test file system.\n";
  const struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> arrange;
    std::string told;  // the lines told, in order
  } cases[] = {
      {"a folder named like a new recording in the patch folder",
       [](FakeFileSystem& fs) {
         fs.AddFile(P(u"G/audio/1-1.wav"), "recording");
         fs.AddDirectory(P(u"P/x.7@Add.wav"));
       },
       "!! could not read 'P/x.7@Add.wav'" + refused},
      {"an audio folder that is a file",
       [](FakeFileSystem& fs) { fs.AddFile(P(u"G/audio"), "not a folder"); },
       "!! could not read 'G/audio'" + refused},
      {"a file named like the record folder",
       [](FakeFileSystem& fs) { fs.AddFile(P(u"G/.tavropatch"), "not a folder"); },
       "!! could not write 'G/.tavropatch'" + refused +
           "!! failed to write the record of this run'G/.tavropatch/run.txt'.\n\n"},
      {"a kept recording that cannot be put on the disk",
       [](FakeFileSystem& fs) {
         fs.AddFile(P(u"G/audio/1-2.wav"), "old recording");
         fs.FailOn(Op::kFlush, P(u"G/.tavropatch/recordings"), ErrorKind::kDiskFull);
       },
       "!! could not put 'G/.tavropatch/recordings' on the disk: no space left on the test file "
       "system's disk.\n" +
           U8(std::u16string(WriteFailureAdvice(ErrorKind::kDiskFull))) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n");
    fs.AddFile(P(u"P/fix.patch"),
               "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New line\n[Insert]\n1;2;new\n");
    fs.AddFile(P(u"P/1-2.7@Add.wav"), "new recording");
    c.arrange(fs);
    const FakeFileSystem before = fs;
    FakeConsole out;
    EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, out), -1);
    const std::string output = out.Output();
    EXPECT_NE(output.find(Golden(c.told)), std::string::npos) << output;
    // Named once, by the failing call: no other failure is told for it.
    EXPECT_EQ(output.find("!! make sure that you have the permission"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("!! failed to write the record"),
              output.rfind("!! failed to write the record"))
        << output;
    EXPECT_EQ(test_support::FilesOutsideRecord(fs), test_support::FilesOutsideRecord(before));
    for (const std::u16string& file : test_support::FilesOutsideRecord(before)) {
      EXPECT_EQ(fs.FileBytes(file), before.FileBytes(file)) << U8(file);
    }
  }
}

TEST_F(RunToolGame, NewRecordingOnlyInASubdirectoryFailsTheCopy) {
  fs.AddFile(P(u"P/fix.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New line\n[Insert]\n1;3;c\n");
  fs.AddFile(P(u"P/voices/1-3.7@Add.wav"), "new");
  EXPECT_EQ(Run(), -1);
  EXPECT_NE(Output().find("!! Restoring audio files"), std::string::npos);
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue);
  EXPECT_FALSE(fs.Exists(P(u"G/audio/1-3.7@Add.wav")));
}

TEST_F(RunToolGame, MissingNewRecordingIsSkippedAndTheRunSucceeds) {
  fs.AddFile(P(u"P/fix.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New line\n[Insert]\n1;3;c\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n1;3;c\r\n1;4;d\r\n2;1;x\r\n");
  EXPECT_FALSE(fs.Exists(P(u"G/audio/1-3.wav")));
}

TEST_F(RunToolGame, ReplacementSwapsTheRecording) {
  fs.AddFile(P(u"P/fix.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n5@Better\n[Replace]\n1;2;B\n");
  fs.AddFile(P(u"P/1-2.5@Add.wav"), "better");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Bytes(u"G/audio/1-2.wav"), "better");
  EXPECT_EQ(Bytes(u"G/audio/1-1.wav"), "1-1.wav");
  EXPECT_EQ(test_support::FilesOutsideRecord(fs),
            (std::vector<std::u16string>{P(u"G/audio/1-1.wav"), P(u"G/audio/1-2.wav"),
                                         P(u"G/audio/1-4.wav"), P(u"G/audio/2-1.wav"),
                                         P(u"G/data/dialogue.txt"), P(u"P/1-2.5@Add.wav"),
                                         P(u"P/fix.patch")}));
}

// A game installed from a disc keeps its files read-only. Playing Windows, the attribute
// refuses deleting a backup and moving it back over its game file until it is cleared. Each run
// ends as it does for a writable game file: the same console lines, exit code and files, the
// game file still read-only and no backup left behind, also when the backup is still a second
// name of the game file (the rewrite failed) or was written as a copy. A copy is made where
// files cannot have second names; on POSIX those file systems (FAT, exFAT) have no permission
// bits of their own to keep, so that case is played on Windows only.
TEST_F(RunToolGame, ReadOnlyGameFileEndsAsAWritableOneDoes) {
  const std::u16string game = P(u"G/data/dialogue.txt");
  const struct {
    const char* name;
    bool secondPatchFails;
    std::vector<std::pair<Op, std::u16string>> failures;
    int exit;
    bool windowsOnly = false;
  } cases[] = {
      {"patched", false, {}, 0},
      {"patched, backup copied", false, {{Op::kLink, game}}, 0, true},
      {"restored after the rewrite", true, {}, -1},
      {"restored after the rewrite, backup copied", true, {{Op::kLink, game}}, -1, true},
      {"restored before the rewrite", false, {{Op::kCommit, game}}, -1},
  };
  for (const auto& c : cases) {
    for (const bool windows : {false, true}) {
      if (c.windowsOnly && !windows) continue;
      SCOPED_TRACE(std::string(c.name) + (windows ? ", Windows" : ", POSIX"));
      std::string outputs[2];
      FakeFileSystem results[2];
      for (const bool readOnly : {false, true}) {
        fs = FakeFileSystem();
        console = FakeConsole();
        SetUp();
        if (windows) fs.PlayWindows();
        fs.AddFile(P(u"P/1.patch"),
                   "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@One\n[Append]\n3;1;c\n");
        if (c.secondPatchFails) {
          fs.AddFile(P(u"P/2.patch"),
                     "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n2@Two\n[Insert]\n9;1;q\n");
        }
        for (const auto& [op, path] : c.failures) fs.FailOn(op, path);
        if (readOnly) fs.MarkReadOnly(game, true);
        EXPECT_EQ(Run(), c.exit) << readOnly;
        EXPECT_EQ(fs.IsMarkedReadOnly(game), readOnly);
        EXPECT_FALSE(fs.Exists(game + u".old")) << readOnly;
        outputs[readOnly] = Output();
        results[readOnly] = fs;
      }
      EXPECT_EQ(outputs[true], outputs[false]);
      const std::vector<std::u16string> files = test_support::FilesOutsideRecord(results[false]);
      EXPECT_EQ(test_support::FilesOutsideRecord(results[true]), files);
      for (const std::u16string& file : files) {
        EXPECT_EQ(results[true].FileBytes(file), results[false].FileBytes(file)) << U8(file);
      }
      EXPECT_EQ(results[true].FileBytes(game) == kDialogue, c.exit != 0);
    }
  }
}

// A game file named with its folder. Windows' own calls take "/" and the backslash alike for a
// separator, and so does the name in a patch file there; elsewhere a backslash is part of a name.
TEST_F(RunToolGame, GameFileNamedWithItsFolder) {
  fs.AddFile(P(u"G/data\\x.txt"), "1;1;a\n");  // on Windows, the file data\x.txt
  const struct {
    const char* header;
    const char16_t* patched;  // null: the run finds no game file
  } cases[] = {
      {"data/dialogue.txt", u"G/data/dialogue.txt"},
#ifdef _WIN32
      {"data\\dialogue.txt", u"G/data/dialogue.txt"},
      {"data/x.txt", u"G/data/x.txt"},
#else
      {"data\\dialogue.txt", nullptr},
      {"data\\x.txt", u"G/data\\x.txt"},
#endif
      {"audio/dialogue.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    FakeFileSystem original = fs;
    fs.AddFile(P(u"P/fix.patch"),
               std::string("[FileToPatch]\n") + c.header + "\n2\n[Fix]\n1@One\n[Append]\n3;1;c\n");
    FakeConsole out;
    EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, out),
              c.patched != nullptr ? 0 : -1);
    for (const std::u16string& file : test_support::FilesOutsideRecord(original)) {
      const bool changed = c.patched != nullptr && file == P(c.patched);
      EXPECT_EQ(fs.FileBytes(file) != original.FileBytes(file), changed) << U8(file);
    }
    fs = original;
  }
}

// -list reads the record of applied sets and nothing else: every operation on the file system
// is a read or a listing.
void ExpectOnlyReads(const FakeFileSystem& fs, size_t journalBefore) {
  for (size_t i = journalBefore; i < fs.Journal().size(); ++i) {
    const std::u16string& entry = fs.Journal()[i];
    EXPECT_TRUE(entry.starts_with(u"read ") || entry.starts_with(u"list ")) << U8(entry);
  }
}

int32_t RunList(FakeFileSystem& fs, FakeConsole& console) {
  return RunTool({u"tool", u"-list", u"-gameDir", u"G"}, fs, console);
}

TEST(RunToolList, ListsTheAppliedSetsOldestFirstWithTheirGameFiles) {
  FakeFileSystem fs;
  fs.AddDirectory(u"G");
  AppliedPatchSet old;  // applied before the tool kept sets: no date, no folder
  old.patchSet = 0x1111;
  old.gameFiles = {{P(u"data/dialogue.txt"), 0xAA}};
  AppliedPatchSet replaced;  // a version a newer one replaced: kept, not applied
  replaced.patchSet = 0x3333;
  replaced.gameFiles = {{P(u"data/dialogue.txt"), 0xDD}};
  replaced.kept = 1;
  replaced.appliedAt = 1700000000;
  replaced.patchDirectory = P(u"second patch, first version");
  replaced.replacedBy = 2;
  AppliedPatchSet kept;
  kept.patchSet = 0x2222;
  kept.gameFiles = {{P(u"data/dialogue.txt"), 0xBB}, {P(u"menu/names.txt"), 0xCC}};
  kept.kept = 2;
  kept.appliedAt = 951868799;
  kept.patchDirectory = P(u"second patch");
  ASSERT_TRUE(RecordStore(fs, u"G").SaveApplied({old, replaced, kept}));
  const std::string record = *fs.FileBytes(P(u"G/.tavropatch/applied.txt"));
  const size_t journalBefore = fs.Journal().size();

  FakeConsole console;
  EXPECT_EQ(RunList(fs, console), 0);
  EXPECT_EQ(console.Output(),
            std::string(kBanner) +
                Golden("-> Patch sets applied to the game 'G', oldest first:\n"
                       "-> 1. 1 game file(s), applied by an earlier version of the tool: it "
                       "cannot be taken back\n"
                       "->    'data/dialogue.txt'\n"
                       "-> 2. 2000-02-29 23:59 UTC, from 'second patch': 2 game file(s), 0 "
                       "recording(s)\n"
                       "->    'data/dialogue.txt'\n"
                       "->    'menu/names.txt'\n"
                       "<key>"));
  EXPECT_EQ(console.Waits(), 1);
  EXPECT_EQ(fs.FileBytes(P(u"G/.tavropatch/applied.txt")), record);
  ExpectOnlyReads(fs, journalBefore);
}

// The date is the minute of appliedAt in UTC, counted the same on every platform: the turns of
// day, month, year and era, leap days (2100 has none), and times before 1970.
TEST(RunToolList, DatesAreTheUtcMinuteOfTheAppliedTime) {
  const struct {
    int64_t appliedAt;
    const char* date;
  } cases[] = {
      {0, "1970-01-01 00:00"},
      {59, "1970-01-01 00:00"},
      {-1, "1969-12-31 23:59"},
      {946684799, "1999-12-31 23:59"},
      {951868799, "2000-02-29 23:59"},
      {951868800, "2000-03-01 00:00"},
      {1709164800, "2024-02-29 00:00"},
      {4107542399, "2100-02-28 23:59"},
      {4107542400, "2100-03-01 00:00"},
      {253402300799, "9999-12-31 23:59"},
      {-62135596800, "0001-01-01 00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    FakeFileSystem fs;
    fs.AddDirectory(u"G");
    AppliedPatchSet set;
    set.patchSet = 1;
    set.kept = 1;
    set.appliedAt = c.appliedAt;
    set.patchDirectory = u"P";
    ASSERT_TRUE(RecordStore(fs, u"G").SaveApplied({set}));
    FakeConsole console;
    EXPECT_EQ(RunList(fs, console), 0);
    EXPECT_EQ(console.Output(), std::string(kBanner) +
                                    "-> Patch sets applied to the game 'G', oldest first:\n"
                                    "-> 1. " +
                                    c.date +
                                    " UTC, from 'P': 0 game file(s), 0 recording(s)\n<key>");
  }
}

// No record folder, or a record with no set in it (every set taken back).
TEST(RunToolList, SaysSoWhenNoSetIsApplied) {
  for (const bool emptyRecord : {false, true}) {
    SCOPED_TRACE(emptyRecord ? "empty record" : "no record");
    FakeFileSystem fs;
    fs.AddFile(P(u"G/data/d.txt"), "1;1;a\r\n");
    if (emptyRecord) {
      ASSERT_TRUE(RecordStore(fs, u"G").SaveApplied({}));
    }
    const std::vector<std::u16string> files = fs.AllFiles();
    const size_t journalBefore = fs.Journal().size();
    FakeConsole console;
    EXPECT_EQ(RunList(fs, console), 0);
    EXPECT_EQ(console.Output(),
              std::string(kBanner) + "-> No patch set has been applied to the game 'G'.\n<key>");
    EXPECT_EQ(fs.AllFiles(), files);
    ExpectOnlyReads(fs, journalBefore);
  }
}

// A record that cannot be read is named in the patch run's words, and nothing is listed from it.
TEST(RunToolList, ADamagedRecordIsNamedAndNothingIsListed) {
  const char* const records[] = {
      "",
      "tavropatch applied 99\nend\n",
      "tavropatch applied 2\nset 01\n",  // cut short
      "tavropatch applied 2\nfile data/d.txt 01\nend\n",
      "tavropatch applied 2\nset 01\nfile ../outside.txt 02\nend\n",
  };
  for (const char* record : records) {
    SCOPED_TRACE(record);
    std::vector<AppliedPatchSet> sets;
    std::string why;
    ASSERT_FALSE(ParseAppliedPatchSets(record, &sets, &why));
    FakeFileSystem fs;
    fs.AddFile(P(u"G/.tavropatch/applied.txt"), record);
    const size_t journalBefore = fs.Journal().size();
    FakeConsole console;
    EXPECT_EQ(RunList(fs, console), -1);
    EXPECT_EQ(console.Output(), std::string(kBanner) + "!! The record of earlier runs'" +
                                    U8(P(u"G/.tavropatch/applied.txt")) +
                                    "' cannot be used: " + why +
                                    ".\n!! Nothing was changed. The readme says what to do "
                                    "(\"The record of runs\").\n");
    EXPECT_EQ(console.Waits(), 0);
    EXPECT_EQ(fs.FileBytes(P(u"G/.tavropatch/applied.txt")), record);
    ExpectOnlyReads(fs, journalBefore);
  }

  // A record folder that is a link came with someone's archive: named, not followed.
  FakeFileSystem fs;
  fs.AddDirectoryLink(P(u"G/.tavropatch"));
  FakeConsole console;
  EXPECT_EQ(RunList(fs, console), -1);
  EXPECT_TRUE(console.Output().starts_with(std::string(kBanner) + "!! The record of earlier runs'" +
                                           U8(P(u"G/.tavropatch")) + "' cannot be used: "))
      << console.Output();
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// A history that cannot be written does not pass for written: the run says so, names the file
// and the reason, ends with -1, keeps the record of the run, and the next run finishes it, after
// which the set counts as applied.
TEST(RunToolHistory, AHistoryTheDiskRefusesIsToldAndFinishedByTheNextRun) {
  FakeFileSystem fs;
  fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n");
  fs.AddFile(P(u"P/fix.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New\n[Replace]\n1;2;c\n");
  fs.FailOn(FakeFileSystem::Op::kCommit, P(u"G/.tavropatch/applied.txt"));
  FakeConsole first;
  EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, first), -1);
  EXPECT_NE(first.Output().find(U8(u"!! could not write '" + P(u"G/.tavropatch/applied.txt") +
                                   u"': refused by the test file system.\n"
                                   u"!! failed to write the record of the applied patches'" +
                                   P(u"G/.tavropatch") + u"'.")),
            std::string::npos)
      << first.Output();
  EXPECT_EQ(first.Output().find("successfully applied"), std::string::npos) << first.Output();
  EXPECT_EQ(*fs.FileBytes(P(u"G/data/dialogue.txt")), "1;1;a\r\n1;2;c\r\n");
  EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/run.txt")));
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/applied.txt")));

  // Settled while the disk still refuses, the run is not called finished.
  FakeConsole refused;
  EXPECT_NE(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, refused), 0);
  EXPECT_EQ(refused.Output().find("has been finished"), std::string::npos) << refused.Output();
  EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/run.txt")));

  fs.StopFailing();
  FakeConsole second;
  EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, second), 0);
  EXPECT_NE(second.Output().find("interrupted while it was finishing"), std::string::npos)
      << second.Output();
  EXPECT_EQ(second.Output().find("failed to write"), std::string::npos) << second.Output();
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/run.txt")));
  EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/applied.txt")));
  EXPECT_EQ(*fs.FileBytes(P(u"G/data/dialogue.txt")), "1;1;a\r\n1;2;c\r\n");

  // Applied now, from the history: a third run changes nothing.
  FakeConsole third;
  EXPECT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, third), 0);
  EXPECT_EQ(*fs.FileBytes(P(u"G/data/dialogue.txt")), "1;1;a\r\n1;2;c\r\n");
}

}  // namespace
}  // namespace tavro
