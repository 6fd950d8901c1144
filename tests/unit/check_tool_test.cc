// The checker on the in-memory file system: whatever it finds and shows, the files it reads
// are only listed and read.
#include "check/check_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "check/checker.h"
#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;

class CheckTool_ : public ::testing::Test {
 protected:
  CheckTool_() {
    fs.AddFile(P(u"G/data/d.txt"), "1;1;a\r\n1;2;b\r\n2;1;c\r\n");
    fs.AddFile(P(u"G/audio/1-1.wav"), "r11");
    fs.AddFile(P(u"G/audio/1-2.wav"), "r12");
    fs.AddFile(P(u"P/1-2.7@Add.wav"), "new");
  }
  int Run(std::vector<std::u16string> extra) {
    std::vector<std::u16string> args = {u"tavrocheck", u"-patchDir", u"P", u"-gameDir", u"G"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCheckTool(args, fs, console);
  }
  void ExpectOnlyReads() {
    for (const std::u16string& entry : fs.Journal()) {
      EXPECT_TRUE(entry.starts_with(u"list ") || entry.starts_with(u"read "))
          << test_support::U8(entry);
    }
  }

  FakeFileSystem fs;
  FakeConsole console;
};

TEST_F(CheckTool_, PreviewShowsTheRunAndWritesNothing) {
  fs.AddFile(P(u"P/a.patch"),
             "[FileToPatch]\nd.txt\n2\n[Fix]\n7@x\n[Insert]\n1;2;new\n[Remove]\n2;1\n");
  EXPECT_EQ(Run({u"-diff"}), 0);
  EXPECT_EQ(console.Output(),
            "--- a/data/d.txt\n+++ b/data/d.txt\n@@ -1,3 +1,3 @@\n 1;1;a\r\n-1;2;b\r\n-2;1;c\r\n"
            "+1;2;new\r\n+1;3;b\r\n== recordings and other files (every name as it was before "
            "the run) ==\nnew audio/1-2.wav from 1-2.7@Add.wav in the patch folder\n"
            "rename audio/1-2.wav to audio/1-3.wav\n0 errors, 0 warnings\n");
  // The backup the run makes and removes again, and every rename, stayed in memory.
  ExpectOnlyReads();
  EXPECT_EQ(fs.FileBytes(P(u"G/data/d.txt")), "1;1;a\r\n1;2;b\r\n2;1;c\r\n");
  EXPECT_EQ(console.Waits(), 0);
}

TEST_F(CheckTool_, ErrorsGiveExitOneAndNoPreview) {
  fs.AddFile(P(u"P/a.patch"), "[FileToPatch]\nd.txt\n2\n[Fix]\n7@x\n[Insert]\n5;1;x\n");
  EXPECT_EQ(Run({u"-diff"}), 1);
  EXPECT_EQ(
      console.Output(),
      "no preview: with errors the run changes nothing\n" + test_support::U8(P(u"P/a.patch")) +
          ":7:1: error: Insert: no line of 'data" + test_support::U8(P(u"/")) +
          "d.txt' has the script number '5'; an Insert goes into a script the game file has: to "
          "start a new script, put its lines under '[Append]' [script-not-found]\n" +
          test_support::U8(P(u"P/1-2.7@Add.wav")) +
          ":0:1: warning: no line uses this recording [recording-unused]\n1 error, 1 warning\n");
  ExpectOnlyReads();
}

TEST_F(CheckTool_, CommandLinesItCannotWorkWithGiveExitTwo) {
  const std::vector<std::vector<std::u16string>> commandLines = {
      {u"tavrocheck"},
      {u"tavrocheck", u"-patchDir"},
      {u"tavrocheck", u"-patchDir", u"P", u"-diff"},  // a preview needs the game
      {u"tavrocheck", u"-patchDir", u"P", u"-gameDir", u"G", u"-x"},
      {u"tavrocheck", u"-patchDir", u"missing"},
      {u"tavrocheck", u"-patchDir", u"P", u"-gameDir", u"missing"},
      {u"tavrocheck", u"-patchDir", u"P", u"-format"},
      {u"tavrocheck", u"-patchDir", u"P", u"-format", u"xml"},
      {u"tavrocheck", u"-patchDir", u"P", u"-format", u"JSON"},
      {u"tavrocheck", u"-patchDir", u"P", u"-format", u"json", u"-format", u"json"},
      // A preview is text, which a JSON document or a SARIF log cannot hold.
      {u"tavrocheck", u"-patchDir", u"P", u"-gameDir", u"G", u"-diff", u"-format", u"json"},
      {u"tavrocheck", u"-format", u"sarif", u"-diff", u"-patchDir", u"P", u"-gameDir", u"G"},
      {u"tavrocheck", u"-patchDir", u"P", u"-warningsAsErrors", u"-warningsAsErrors"},
      {u"tavrocheck", u"-patchDir", u"P", u"-warningsaserrors"},
      {u"tavrocheck", u"-patchDir", u"P", u"-warnings-as-errors"},
  };
  for (const auto& args : commandLines) {
    FakeConsole out;
    EXPECT_EQ(RunCheckTool(args, fs, out), 2);
    EXPECT_FALSE(out.Output().empty());
  }
  ExpectOnlyReads();
}

// For a build that must stay free of warnings: exit code 1 for a warning too, in every form,
// with or without a game, and the same output as without the switch.
TEST_F(CheckTool_, WarningsAsErrorsGivesExitOneForAWarning) {
  const struct {
    const char* what;
    const char* patch;
    int plain;  // the exit code without the switch
    int withSwitch;
  } cases[] = {
      {"clean", "[FileToPatch]\nd.txt\n2\n[Fix]\n7@x\n[Remove]\n2;1\n", 0, 0},
      // A comma for a ';': the line is skipped, a warning.
      {"a warning", "[FileToPatch]\nd.txt\n2\n[Fix]\n7@x\n[Remove]\n2,1\n", 0, 1},
      {"an error", "[FileToPatch]\nd.txt\n2\n[Fix]\nno id\n[Remove]\n2;1\n", 1, 1},
  };
  // No recording that no line uses: a warning of its own.
  fs.DeleteFile(P(u"P/1-2.7@Add.wav"));
  for (const auto& c : cases) {
    fs.AddFile(P(u"P/a.patch"), c.patch);
    for (const bool withGame : {true, false}) {
      for (const char16_t* form : {u"text", u"json", u"sarif"}) {
        SCOPED_TRACE(std::string(c.what) + ", " + test_support::U8(form) +
                     (withGame ? ", with a game" : ", without a game"));
        std::vector<std::u16string> args = {u"tavrocheck", u"-patchDir", u"P", u"-format", form};
        if (withGame) args.insert(args.end(), {u"-gameDir", u"G"});
        FakeConsole plain;
        EXPECT_EQ(RunCheckTool(args, fs, plain), c.plain);
        args.insert(args.begin() + 1, u"-warningsAsErrors");
        FakeConsole strict;
        EXPECT_EQ(RunCheckTool(args, fs, strict), c.withSwitch);
        EXPECT_EQ(strict.Output(), plain.Output());
      }
    }
  }
}

// A preview without a game has nothing to show: the checker says so before the usage, in the
// form of its other lines about the command line, whatever else the command line holds.
TEST_F(CheckTool_, APreviewWithoutAGameIsNamedBeforeTheUsage) {
  for (const std::vector<std::u16string>& args :
       {std::vector<std::u16string>{u"tavrocheck", u"-patchDir", u"P", u"-diff"},
        std::vector<std::u16string>{u"tavrocheck", u"-diff", u"-patchDir", u"P", u"-format",
                                    u"json"}}) {
    FakeConsole out;
    EXPECT_EQ(RunCheckTool(args, fs, out), 2);
    EXPECT_TRUE(out.Output().starts_with(
        "tavrocheck: -diff needs -gameDir: the preview shows what the run would change in a "
        "game\nUsage:  tavrocheck -patchDir directory"))
        << out.Output();
  }
  // Any other wrong command line gives the usage alone.
  FakeConsole out;
  EXPECT_EQ(RunCheckTool({u"tavrocheck", u"-diff", u"-gameDir", u"G"}, fs, out), 2);
  EXPECT_TRUE(out.Output().starts_with("Usage:")) << out.Output();
}

TEST_F(CheckTool_, AFolderThatCannotBeListedIsNamedAndNothingIsChecked) {
  fs.AddFile(P(u"P/a.patch"), "[FileToPatch]\nd.txt\n2\n[Fix]\n7@x\n[Insert]\n5;1;x\n");
  for (const auto& [patchDirectory, gameDirectory] :
       {std::pair<std::u16string, std::u16string>{P(u"missing"), P(u"G")},
        std::pair<std::u16string, std::u16string>{P(u"P"), P(u"missing")}}) {
    Checker checker(fs, patchDirectory, gameDirectory);
    Diagnostics diagnostics;
    std::u16string unreadable;
    EXPECT_FALSE(checker.Run(&diagnostics, &unreadable));
    EXPECT_EQ(unreadable, P(u"missing"));
    EXPECT_TRUE(diagnostics.All().empty());
  }
  // Both folders there: the findings, and no folder named.
  Checker checker(fs, P(u"P"), P(u"G"));
  Diagnostics diagnostics;
  std::u16string unreadable;
  EXPECT_TRUE(checker.Run(&diagnostics, &unreadable));
  EXPECT_TRUE(unreadable.empty());
  EXPECT_EQ(diagnostics.Errors(), 1u);
  EXPECT_TRUE(diagnostics.HasAt(P(u"P/a.patch"), 7));
  ExpectOnlyReads();
}

// The check reads each patch file once, as the player's run does: the run's steps and the check
// of its text share the bytes, a failing patch file's included.
TEST_F(CheckTool_, EachPatchFileIsReadOnce) {
  fs.AddFile(P(u"P/a.patch"), "[FileToPatch]\nd.txt\n2\n[Fix]\n7@x\n[Insert]\n5;1;x\n");
  fs.AddFile(P(u"P/b.patch"), "[FileToPatch]\nd.txt\n2\n[Fix]\n8@y\n[Replace]\n1;1;z\n");
  fs.AddFile(P(u"P/c.patch"), "[FileToPatch]\nnowhere.txt\n2\n[Fix]\n9@z\n[Replace]\n1;1;z\n");
  Checker checker(fs, P(u"P"), P(u"G"));
  Diagnostics diagnostics;
  std::u16string unreadable;
  ASSERT_TRUE(checker.Run(&diagnostics, &unreadable));
  EXPECT_TRUE(diagnostics.HasAt(P(u"P/a.patch"), 7));
  for (const char16_t* name : {u"P/a.patch", u"P/b.patch", u"P/c.patch"}) {
    SCOPED_TRACE(test_support::U8(name));
    const std::u16string read = u"read " + P(name);
    EXPECT_EQ(std::count(fs.Journal().begin(), fs.Journal().end(), read), 1);
  }
  ExpectOnlyReads();
}

TEST_F(CheckTool_, TheFormIsChosenOnTheCommandLineAndTheExitCodeStaysTheSame) {
  fs.AddFile(P(u"P/a.patch"), "[FileToPatch]\nd.txt\n2\n[Fix]\n7@x\n[Insert]\n5;1;x\n");
  const struct {
    std::vector<std::u16string> extra;
    std::string starts;  // how the output starts
    std::string holds;   // and something it holds
  } cases[] = {
      {{}, test_support::U8(P(u"P/a.patch:7:1: error: ")), "\n1 error, 1 warning\n"},
      {{u"-format", u"text"}, test_support::U8(P(u"P/a.patch:7:1: error: ")), "[script-not-found]"},
      {{u"-format", u"json"}, "{\n  \"findings\": [", "\"rule\": \"script-not-found\""},
      {{u"-format", u"sarif"}, "{\n  \"$schema\": ", "\"ruleId\": \"script-not-found\""},
      {{u"-format", u"text", u"-diff"}, "no preview: ", "[script-not-found]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.starts);
    FakeConsole out;
    std::vector<std::u16string> args = {u"tavrocheck", u"-patchDir", u"P", u"-gameDir", u"G"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(RunCheckTool(args, fs, out), 1);
    EXPECT_TRUE(out.Output().starts_with(c.starts)) << out.Output();
    EXPECT_NE(out.Output().find(c.holds), std::string::npos) << out.Output();
  }
  ExpectOnlyReads();
}

TEST_F(CheckTool_, AFolderThatCannotBeReadIsToldInTheFormAskedFor) {
  const struct {
    std::u16string form;
    std::string output;
  } cases[] = {
      {u"text", "tavrocheck: cannot read the folder 'missing'\n"},
      {u"json",
       "{\n  \"failure\": \"cannot read the folder 'missing'\",\n  \"findings\": [],\n"
       "  \"errors\": 0,\n  \"warnings\": 0\n}\n"},
  };
  for (const auto& c : cases) {
    FakeConsole out;
    EXPECT_EQ(RunCheckTool({u"tavrocheck", u"-patchDir", u"missing", u"-format", c.form}, fs, out),
              2);
    EXPECT_EQ(out.Output(), c.output);
  }
  FakeConsole sarif;
  EXPECT_EQ(RunCheckTool(
                {u"tavrocheck", u"-patchDir", u"P", u"-gameDir", u"missing", u"-format", u"sarif"},
                fs, sarif),
            2);
  EXPECT_NE(sarif.Output().find("\"executionSuccessful\": false"), std::string::npos);
  EXPECT_NE(sarif.Output().find("\"text\": \"cannot read the folder 'missing'\""),
            std::string::npos);
}

// Names and lines in any script reach every reader as UTF-8, on every platform.
TEST_F(CheckTool_, FindingsAreWrittenAsUtf8) {
  fs.AddFile(P(u"P/\u00e9.patch"),
             "[FileToPatch]\nd\u00e9j\u00e0 \U0001F600.txt\n2\n[Fix]\n7@x\n[Replace]\n1;1;x\n");
  EXPECT_EQ(Run({}), 1);
  EXPECT_NE(console.Output().find(test_support::U8(P(u"P/\u00e9.patch")) +
                                  ":2:1: error: no file named 'd\xC3\xA9j\xC3\xA0 "
                                  "\xF0\x9F\x98\x80.txt' below the game folder "
                                  "[game-file-not-found]\n"),
            std::string::npos)
      << console.Output();
}

// Where each finding points on its line: the key, the part of it that is wrong, the separator
// used instead of ';', the character that is not what it should be. Columns count characters
// (Unicode code points): "\u00e9" and the emoji are one each, and so are the blanks the walk trims.
TEST_F(CheckTool_, FindingsPointAtTheirColumn) {
  using Found = std::tuple<uint32_t, uint32_t, Rule>;  // line, column, rule
  const std::string head = "[FileToPatch]\nd.txt\n2\n[Fix]\n7@x\n";
  const struct {
    const char* what;
    std::string patch;
    bool withGame;
    std::vector<Found> expected;
  } cases[] = {
      {"a key after blanks and an empty field",
       head + "[Insert]\n \t\u00a0;5;1;x\n",
       true,
       {{7, 5, Rule::kScriptNotFound}}},
      {"the sequence number of a gap",
       head + "[Insert]\n1;7;x\n",
       true,
       {{7, 3, Rule::kSequenceNotFound}}},
      {"a key no line holds", head + "[Replace]\n\t3;9;x\n", true, {{7, 2, Rule::kKeyNotFound}}},
      {"a comma after an emoji",
       head + "[Replace]\n\U0001F600,2,x\n",
       true,
       {{7, 2, Rule::kLineTooShort}}},
      {"a byte that is not UTF-8 after an accented letter",
       head + "[Replace]\n1;1;\u00e9\xff\n",
       true,
       {{7, 6, Rule::kNotUtf8}}},
      {"a byte-order mark after an emoji",
       head + "[Replace]\n\U0001F600\uFEFF[Remove]\n",
       true,
       {{7, 2, Rule::kByteOrderMarkInside}}},
      {"a would-be keyword after blanks",
       head + "[Replace]\n  [remove]\n",
       true,
       {{7, 3, Rule::kKeywordMisspelt}}},
      {"a note in brackets after blanks",
       head + "[Replace]\n  [Notes]\n",
       true,
       {{7, 3, Rule::kUnknownKeyword}}},
      {"a second header after a blank",
       head + "[Remove]\n2;1\n [FileToPatch]\ne.txt\n2\n",
       true,
       {{8, 2, Rule::kSecondHeader}}},
      {"a line before the first fix, after blanks",
       "[FileToPatch]\nd.txt\n2\n[Remove]\n\t 2;1\n[Fix]\n7@x\n",
       true,
       {{5, 3, Rule::kLineBeforeFix}}},
      {"a Replace of a key alone after blanks",
       head + "[Replace]\n   1;2\n",
       true,
       {{7, 4, Rule::kReplaceKeyAlone}}},
      {"a blank after the header",
       "[FileToPatch] \nd.txt\n2\n",
       true,
       {{1, 1, Rule::kHeaderUnusable}, {1, 14, Rule::kHeaderBlanks}}},
      {"a blank after the game file's name",
       "[FileToPatch]\nd.txt \n2\n",
       true,
       {{2, 1, Rule::kGameFileNotFound}, {2, 6, Rule::kGameFileNameBlanks}}},
      {"a key changed twice",
       head + "[Remove]\n2;1\n[Fix]\n8@y\n[Remove]\n  2;1\n",
       true,
       {{11, 3, Rule::kKeyNotFound}, {11, 3, Rule::kKeyChangedTwice}}},
      {"a line there already",
       head + "[Replace]\n 1;1;a\n1;2;new\n",
       true,
       {{7, 2, Rule::kLineThereAlready}}},
      {"a key size that fails the lines, without a game",
       "[FileToPatch]\nd.txt\nx\n[Fix]\n7@x\n"
       "[Replace]\n   1;1;a\n",
       false,
       {{3, 1, Rule::kKeySizeInvalid}, {7, 4, Rule::kKeySizeBlocksLine}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No audio folder: the lines want no recordings, and only the findings on the text remain.
    FakeFileSystem files;
    files.AddFile(P(u"G/data/d.txt"), "1;1;a\r\n1;2;b\r\n2;1;c\r\n");
    files.AddFile(P(u"P/a.patch"), c.patch);
    Checker checker(files, P(u"P"),
                    c.withGame ? std::optional<std::u16string>(P(u"G")) : std::nullopt);
    Diagnostics diagnostics;
    std::u16string unreadable;
    ASSERT_TRUE(checker.Run(&diagnostics, &unreadable));
    std::vector<Found> found;
    for (const Diagnostic* d : diagnostics.Unique()) {
      found.emplace_back(d->line, d->column, d->rule);
    }
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace
}  // namespace tavro
