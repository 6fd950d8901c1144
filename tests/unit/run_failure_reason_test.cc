// The reason a run tells for a failure is the failure's own: a file another program holds open,
// a full disk, and a disk too small for the run before it starts, each with its own advice; and
// what such a failure leaves is the run's own to settle, never a stranger's file.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "run/space_needed.h"
#include "run/tool.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::U8;
using Op = FakeFileSystem::Op;

std::string Golden(std::string_view text) {
  return U8(P(std::u16string(text.begin(), text.end())));
}

constexpr char kDialogue[] = "1;1;a\r\n1;2;b\r\n1;4;d\r\n2;1;x\r\n";
constexpr char kPatched[] = "1;1;a\r\n1;2;new\r\n1;3;b\r\n1;5;d\r\n2;1;x\r\n";
constexpr char kInsert[] = "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New line\n[Insert]\n1;2;new\n";

constexpr char kHeldAdvice[] =
    "!! another program holds the file open. Close the game; a virus scanner or a sync client "
    "may hold the file. Then run the patch again.\n";
constexpr char kDiskFullAdvice[] =
    "!! the disk is full. Free some space on that disk, then run the patch again.\n";
constexpr char kPutBackLater[] =
    "!! Close the game; a virus scanner or a sync client may hold the file. Then run the tool "
    "again: it puts the file back first.\n";
constexpr char kStranger[] = "not a backup made by this tool";

class RunFailureReason : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.AddFile(P(u"G/data/dialogue.txt"), kDialogue);
    for (const char16_t* name : {u"1-1.wav", u"1-2.wav", u"1-4.wav", u"2-1.wav"}) {
      fs.AddFile(P(u"G/audio/") + name, U8(name));
    }
    fs.AddFile(P(u"P/fix.patch"), kInsert);
    fs.AddFile(P(u"P/1-2.7@Add.wav"), "new recording");
  }

  // Runs the tool with args; the console's output in output.
  int Run(std::vector<std::u16string> args, std::string* output) {
    FakeConsole console;
    args.insert(args.begin(), u"tool");
    const int result = RunTool(args, fs, console);
    *output = console.Output();
    return result;
  }
  int Apply(std::string* output, std::u16string_view patchDirectory = u"P") {
    return Run({u"-patchDir", std::u16string(patchDirectory), u"-gameDir", u"G"}, output);
  }

  std::map<std::u16string, std::string> Tree() const {
    std::map<std::u16string, std::string> tree;
    for (const std::u16string& file : fs.AllFiles()) tree[file] = *fs.FileBytes(file);
    return tree;
  }
  std::string Bytes(std::u16string_view path) const {
    return fs.FileBytes(P(path)).value_or("<missing>");
  }

  FakeFileSystem fs;
};

// A game file of the history that the running game holds without sharing it cannot be read:
// that is said, with nothing changed, and not taken for a change by another program. Once it is
// free, the same command does its work.
TEST_F(RunFailureReason, AHeldGameFileOfTheHistoryIsNoChange) {
  struct Case {
    const char* what;
    std::vector<std::u16string> args;
    int resultOnceFree;
  } cases[] = {
      {"the same set again", {u"-patchDir", u"P", u"-gameDir", u"G"}, 0},
      {"another set on the same file", {u"-patchDir", u"Q", u"-gameDir", u"G"}, 0},
      {"a take-back", {u"-undo", u"-gameDir", u"G"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs = FakeFileSystem();
    SetUp();
    fs.AddFile(P(u"Q/more.patch"),
               "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n8@More\n[Append]\n3;1;m\n");
    std::string output;
    ASSERT_EQ(Apply(&output), 0) << output;
    fs.HoldOpen(P(u"G/data/dialogue.txt"), /*sharesReading=*/false);
    const auto before = Tree();

    EXPECT_EQ(Run(c.args, &output), -1);
    EXPECT_NE(output.find(Golden(
                  "!! These game files are held open by another program, so the tool cannot "
                  "read them:\n"
                  "!! 'G/data/dialogue.txt'\n"
                  "!! Nothing was changed. Close the game; a virus scanner or a sync client may "
                  "hold the file. Then run the tool again.\n")),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("have changed since"), std::string::npos) << output;
    EXPECT_EQ(Tree(), before);

    fs.StopFailing();
    EXPECT_EQ(Run(c.args, &output), c.resultOnceFree) << output;
    EXPECT_EQ(output.find("have changed since"), std::string::npos) << output;
  }
}

// The game holds its file open while the patch is applied: sharing reading, the patched file
// cannot take its name; sharing nothing, the file cannot be read. Either way the backup made
// ahead, a second name of the file the game holds, cannot go either. It stays named by the
// run's record, so that the next run puts it back as its own instead of calling it a stranger's
// file, and once the game is closed the patch applies.
TEST_F(RunFailureReason, AGameFileHeldDuringTheRunLeavesNothingTheNextRunRefuses) {
  struct Case {
    bool sharesReading;
    std::string failure;  // the failure's lines, from the game file's on
    std::string putBack;  // the lines of the backup that could not go
  } cases[] = {
      {true,
       "!! failed to write patched game file'G/data/dialogue.txt'.\n" + std::string(kHeldAdvice),
       "!! could not move 'G/data/dialogue.txt.old' to 'G/data/dialogue.txt': held open by "
       "another program (test file system).\n" +
           std::string(kPutBackLater)},
      {false, "!! failed to read game file'G/data/dialogue.txt'.\n" + std::string(kHeldAdvice),
       "!! could not delete 'G/data/dialogue.txt.old': held open by another program (test file "
       "system).\n" +
           std::string(kPutBackLater)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sharesReading);
    fs = FakeFileSystem();
    SetUp();
    fs.HoldOpen(P(u"G/data/dialogue.txt"), c.sharesReading);

    std::string output;
    EXPECT_EQ(Apply(&output), -1);
    EXPECT_NE(output.find(Golden(c.failure + "!! skipped patch file 'G/data/dialogue.txt'.\n" +
                                 "!! An error occured during the patch process! The patch will "
                                 "be aborted!\n")),
              std::string::npos)
        << output;
    EXPECT_NE(
        output.find(Golden(c.putBack + "\n!! The patch couldn't be applied to your system!\n")),
        std::string::npos)
        << output;
    EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue);
    EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/run.txt")));

    // While the game still runs, the next run tries again and keeps the record.
    EXPECT_EQ(Apply(&output), -1);
    EXPECT_NE(output.find("Undoing what it changed"), std::string::npos) << output;
    EXPECT_NE(output.find(kPutBackLater), std::string::npos) << output;
    EXPECT_EQ(output.find(kStranger), std::string::npos) << output;
    EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue);
    EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/run.txt")));

    fs.StopFailing();
    EXPECT_EQ(Apply(&output), 0) << output;
    EXPECT_EQ(output.find(kStranger), std::string::npos) << output;
    EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kPatched);
    EXPECT_FALSE(fs.Exists(P(u"G/data/dialogue.txt.old")));
    EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/run.txt")));
  }
}

// A recording the game holds cannot be parked: said as such, and everything goes back.
TEST_F(RunFailureReason, ARecordingHeldDuringTheStagingIsToldSo) {
  fs.HoldOpen(P(u"G/audio/1-2.wav"));
  std::string output;
  EXPECT_EQ(Apply(&output), -1);
  const size_t line = output.find(Golden("!! could not move 'G/audio/1-2.wav' to "));
  ASSERT_NE(line, std::string::npos) << output;
  const size_t next = output.find('\n', line) + 1;
  EXPECT_EQ(output.substr(next, std::string(kHeldAdvice).size()), kHeldAdvice) << output;
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue);
  EXPECT_EQ(Bytes(u"G/audio/1-2.wav"), "1-2.wav");
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/run.txt")));
}

// A write that meets a full disk names the file and the full disk, wherever it comes in the run,
// and the run puts everything back.
TEST_F(RunFailureReason, AFullDiskDuringTheRunIsNamedWithTheFile) {
  struct Case {
    const char* what;
    std::function<void(FakeFileSystem&)> arrange;
    std::string lines;  // the failure's lines, "/" separators
  } cases[] = {
      {"the record of the run",
       [](FakeFileSystem& f) {
         f.FailOn(Op::kCommit, P(u"G/.tavropatch/run.txt"), ErrorKind::kDiskFull);
       },
       "!! failed to write the record of this run'G/.tavropatch/run.txt'.\n" +
           std::string(kDiskFullAdvice)},
      {"a backup that must be a copy",
       [](FakeFileSystem& f) {
         f.FailOn(Op::kLink, P(u"G/data/dialogue.txt"));
         f.FailOn(Op::kWrite, P(u"G/data/dialogue.txt.old"), ErrorKind::kDiskFull);
       },
       "!! failed to write backup file'G/data/dialogue.txt.old'.\n" + std::string(kDiskFullAdvice) +
           "!! skipped patch file 'G/data/dialogue.txt'.\n"},
      {"the patched game file",
       [](FakeFileSystem& f) {
         f.FailOn(Op::kWrite, P(u"G/data/dialogue.txt"), ErrorKind::kDiskFull);
       },
       "!! failed to write patched game file'G/data/dialogue.txt'.\n" +
           std::string(kDiskFullAdvice) + "!! skipped patch file 'G/data/dialogue.txt'.\n"},
      {"a new recording copied in",
       [](FakeFileSystem& f) { f.FailOn(Op::kCopy, P(u"P/1-2.7@Add.wav"), ErrorKind::kDiskFull); },
       "!! could not copy 'P/1-2.7@Add.wav' to 'G/audio/1-2.7@Add.wav': no space left on the "
       "test file system's disk.\n" +
           std::string(kDiskFullAdvice)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs = FakeFileSystem();
    SetUp();
    c.arrange(fs);
    std::string output;
    EXPECT_EQ(Apply(&output), -1);
    EXPECT_NE(output.find(Golden(c.lines)), std::string::npos) << output;
    EXPECT_EQ(output.find("permission"), std::string::npos) << output;
    EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kDialogue);
    EXPECT_EQ(test_support::FilesOutsideRecord(fs),
              (std::vector<std::u16string>{P(u"G/audio/1-1.wav"), P(u"G/audio/1-2.wav"),
                                           P(u"G/audio/1-4.wav"), P(u"G/audio/2-1.wav"),
                                           P(u"G/data/dialogue.txt"), P(u"P/1-2.7@Add.wav"),
                                           P(u"P/fix.patch")}));
    EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/run.txt")));
  }
}

// The figure in "the patch needs about N MB".
double NeededMegabytes(const std::string& output) {
  const std::string before = "the patch needs about ";
  const size_t at = output.find(before);
  if (at == std::string::npos) return -1;
  return std::stod(output.substr(at + before.size()));
}

// A run that would not fit on the game's disk is refused before it changes anything, with what
// it needs and what is free. What it needs counts the game files it rewrites (their new
// versions and backups) and the new recordings (copied in and kept with the set); a disk whose
// free space cannot be told refuses nothing.
TEST_F(RunFailureReason, ARunThatWouldNotFitIsRefusedBeforeItChangesAnything) {
  constexpr uint64_t kMegabyte = uint64_t{1} << 20;
  std::string big;
  for (int i = 1; big.size() < 2 * kMegabyte; ++i) big += "3;" + std::to_string(i) + ";line\r\n";
  struct Case {
    const char* what;
    std::string gameFile;
    std::string recording;  // the new recording's bytes
    std::optional<uint64_t> freeSpace;
    double leastNeeded;  // MB; -1: the run applies
  } cases[] = {
      {"a big game file", kDialogue + big, "new recording", kMegabyte, 4.0},
      {"a big new recording", kDialogue, std::string(3 * kMegabyte, 'r'), 5 * kMegabyte, 6.0},
      {"enough room", kDialogue + big, "new recording", 64 * kMegabyte, -1},
      {"room that cannot be told", kDialogue + big, "new recording", std::nullopt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs = FakeFileSystem();
    SetUp();
    fs.AddFile(P(u"G/data/dialogue.txt"), c.gameFile);
    fs.AddFile(P(u"P/1-2.7@Add.wav"), c.recording);
    fs.SetFreeSpace(c.freeSpace);
    const auto before = Tree();
    const size_t journalBefore = fs.Journal().size();

    std::string output;
    if (c.leastNeeded < 0) {
      EXPECT_EQ(Apply(&output), 0) << output;
      EXPECT_EQ(output.find("free space"), std::string::npos) << output;
      continue;
    }
    EXPECT_EQ(Apply(&output), -1);
    const std::string freeText = U8(Megabytes(*c.freeSpace, false));
    EXPECT_NE(output.find(Golden("!! There is not enough free space on the disk of 'G': the "
                                 "patch needs about ")),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(" MB, " + freeText +
                          " MB are free.\n"
                          "!! Nothing was changed. Free some space on that disk, then run the "
                          "patch again.\n"),
              std::string::npos)
        << output;
    // Generous, but not wildly so.
    EXPECT_GE(NeededMegabytes(output), c.leastNeeded);
    EXPECT_LE(NeededMegabytes(output), c.leastNeeded + 2);
    EXPECT_EQ(output.find("-> starting to patch"), std::string::npos) << output;
    EXPECT_EQ(Tree(), before);
    // Nothing but looks: no file, folder or name made, moved or deleted.
    for (size_t i = journalBefore; i < fs.Journal().size(); ++i) {
      const std::u16string& entry = fs.Journal()[i];
      EXPECT_TRUE(entry.starts_with(u"list ") || entry.starts_with(u"read ")) << U8(entry);
    }
  }
}

// Megabytes with one decimal, rounded the way asked: what a run needs is never shown below its
// value, nor what is free above it, so the two figures of a refusal never read alike.
TEST(RunSpaceNeeded, MegabytesRoundAsAsked) {
  constexpr uint64_t kMegabyte = uint64_t{1} << 20;
  const struct {
    uint64_t bytes;
    const char* down;
    const char* up;
  } cases[] = {
      {0, "0.0", "0.0"},
      {1, "0.0", "0.1"},
      {kMegabyte / 10 * 3, "0.2", "0.3"},
      {kMegabyte, "1.0", "1.0"},
      {kMegabyte + 1, "1.0", "1.1"},
      {kMegabyte - 1, "0.9", "1.0"},
      {1536 * kMegabyte, "1536.0", "1536.0"},
      {UINT64_MAX, "17592186044415.9", "17592186044416.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(U8(Megabytes(c.bytes, false)), c.down);
    EXPECT_EQ(U8(Megabytes(c.bytes, true)), c.up);
  }
}

}  // namespace
}  // namespace tavro
