// The checker on the in-memory file system: whatever it finds and shows, the files it reads
// are only listed and read.
#include "check/check_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
  EXPECT_EQ(console.Output(), "no preview: with errors the run changes nothing\n" +
                                  test_support::U8(P(u"P/a.patch")) +
                                  ":7: error: Insert: no line of 'data" +
                                  test_support::U8(P(u"/")) + "d.txt' has the script number '5'\n" +
                                  test_support::U8(P(u"P/1-2.7@Add.wav")) +
                                  ":0: warning: no line uses this recording\n1 error, 1 warning\n");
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
  };
  for (const auto& args : commandLines) {
    FakeConsole out;
    EXPECT_EQ(RunCheckTool(args, fs, out), 2);
    EXPECT_FALSE(out.Output().empty());
  }
  ExpectOnlyReads();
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

}  // namespace
}  // namespace tavro
