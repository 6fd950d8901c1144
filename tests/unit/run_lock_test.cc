// One run at a time: every command that may change the game holds the game folder for its whole
// run, from before it reads the record of runs; a second run is refused with nothing changed.
// The lock of the folder itself is the platform's (platform_fake_test.cc and the platform tests);
// here the in-memory file system plays another run that holds it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "platform/forwarding_file_system.h"
#include "run/tool.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::U8;
using OtherHolder = FakeFileSystem::OtherHolder;

const char kBanner[] =
    "Tavro Patchtool v1.1\n"
    "Corrects the text data files and voice recordings of your Tavro installation.\n"
    "Every changed file is backed up first and restored if anything goes wrong.\n"
    "\n";

const std::u16string kGame = u"G";
const std::vector<std::u16string> kApply = {u"tool", u"-patchDir", u"P", u"-gameDir", u"G"};
const std::vector<std::u16string> kUpdate = {u"tool", u"-patchDir", u"P2", u"-gameDir", u"G"};
const std::vector<std::u16string> kUndo = {u"tool", u"-undo", u"-gameDir", u"G"};
const std::vector<std::u16string> kUndoOf = {u"tool", u"-undo",    u"-patchDir",
                                             u"P",    u"-gameDir", u"G"};
const std::vector<std::u16string> kList = {u"tool", u"-list", u"-gameDir", u"G"};

// A game with a script and its recordings; P inserts a line with a new recording, P2 is a new
// version of it (the same file and fix, another text and recording).
FakeFileSystem Game() {
  FakeFileSystem fs;
  fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n1;3;c\r\n");
  fs.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
  fs.AddFile(P(u"G/audio/1-2.wav"), "rec 1-2");
  fs.AddFile(P(u"G/audio/1-3.wav"), "rec 1-3");
  fs.AddFile(P(u"P/fix.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New\n[Insert]\n1;2;new\n");
  fs.AddFile(P(u"P/1-2.7@Add.wav"), "new rec");
  fs.AddFile(P(u"P2/fix.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New\n[Insert]\n1;2;newer\n");
  fs.AddFile(P(u"P2/1-2.7@Add.wav"), "newer rec");
  return fs;
}

int32_t RunCommand(FileSystem& fs, const std::vector<std::u16string>& args, std::string* output) {
  FakeConsole console;
  const int32_t exit = RunTool(args, fs, console);
  if (output != nullptr) *output = console.Output();
  return exit;
}

// Everything on the disk, bytes and all, and whether the record folder is there.
struct Disk {
  std::map<std::u16string, std::string> files;
  bool recordFolder = false;
  bool operator==(const Disk& other) const {
    return files == other.files && recordFolder == other.recordFolder;
  }
};

Disk DiskOf(const FakeFileSystem& fs) {
  Disk disk;
  for (const std::u16string& file : fs.AllFiles()) disk.files[file] = *fs.FileBytes(file);
  disk.recordFolder = fs.Exists(P(u"G/.tavropatch"));
  return disk;
}

// The games each command meets: fresh, with P applied, and with a run of P cut off at its end
// (its record of the run left, to be settled by the next run).
enum class Start { kFresh, kApplied, kInterrupted };

FakeFileSystem GameAt(Start start) {
  FakeFileSystem fs = Game();
  if (start == Start::kApplied) {
    EXPECT_EQ(RunCommand(fs, kApply, nullptr), 0);
  }
  if (start == Start::kInterrupted) {
    fs.FailOn(FakeFileSystem::Op::kCommit, P(u"G/.tavropatch/applied.txt"));
    RunCommand(fs, kApply, nullptr);
    fs.StopFailing();
    EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/run.txt")));
  }
  return fs;
}

struct Command {
  const char* what;
  Start start;
  std::vector<std::u16string> args;
  int32_t exit;  // when it has the game to itself
};

const Command kCommands[] = {
    {"apply to a game with no history", Start::kFresh, kApply, 0},
    {"apply a set applied already", Start::kApplied, kApply, 0},
    {"take back the last set", Start::kApplied, kUndo, 0},
    {"take back the set of a folder", Start::kApplied, kUndoOf, 0},
    {"apply a new version", Start::kApplied, kUpdate, 0},
    {"settle an interrupted run, then apply", Start::kInterrupted, kApply, 0},
    {"settle an interrupted run, then take back", Start::kInterrupted, kUndo, 0},
};

std::string Refusal() {
  return std::string(kBanner) +
         "-> Another run of the tool is working on the game 'G'. Waiting for it to finish"
         "........\n"
         "!! Another run of the tool is still working on the game 'G'.\n"
         "!! Nothing was changed. Let it finish and close its window, then run the tool again.\n";
}

// While another run holds the game, every command that may change it is refused before it reads
// anything: the disk stays as it was byte for byte, the record of runs included (a game with no
// history gets no record folder). Once the other run has ended, the same command runs and lets
// go of the game at its end.
TEST(RunLock, EveryCommandThatMayChangeTheGameIsRefusedWhileAnotherRunHoldsIt) {
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.what);
    FakeFileSystem fs = GameAt(command.start);
    const Disk before = DiskOf(fs);
    const int operations = fs.OperationCount();
    fs.SetOtherHolder(kGame, OtherHolder::kKeepsIt);

    std::string output;
    EXPECT_EQ(RunCommand(fs, command.args, &output), -1);
    EXPECT_EQ(output, Refusal());
    EXPECT_TRUE(DiskOf(fs) == before);
    EXPECT_EQ(fs.OperationCount(), operations) << "the refused run looked at the disk";

    fs.SetOtherHolder(kGame, OtherHolder::kNone);
    EXPECT_EQ(RunCommand(fs, command.args, &output), command.exit) << output;
    EXPECT_EQ(output.find("Another run"), std::string::npos) << output;
    EXPECT_FALSE(fs.FolderLocked(kGame));
  }
}

// A take-back names a set with the minute it was applied, which two games set up one after the
// other may not share.
std::string WithoutMinutes(std::string text) {
  for (size_t at = text.find("(applied "); at != std::string::npos;
       at = text.find("(applied ", at + 1)) {
    text.erase(at + 1, text.find(')', at) - at - 1);
  }
  return text;
}

// A run that ends while the second one waits hands the game over: the second one says that it
// waits, then runs as it would alone.
TEST(RunLock, ARunThatEndsWithinTheWaitHandsTheGameOver) {
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.what);
    FakeFileSystem alone = GameAt(command.start);
    std::string aloneOutput;
    const int32_t aloneExit = RunCommand(alone, command.args, &aloneOutput);

    FakeFileSystem fs = GameAt(command.start);
    fs.SetOtherHolder(kGame, OtherHolder::kLetsGoWithinAWait);
    std::string output;
    EXPECT_EQ(RunCommand(fs, command.args, &output), aloneExit);
    const std::string waiting =
        "-> Another run of the tool is working on the game 'G'. Waiting for it to finish"
        "........\n";
    EXPECT_EQ(WithoutMinutes(output),
              kBanner + waiting + WithoutMinutes(aloneOutput.substr(sizeof kBanner - 1)));
    EXPECT_EQ(test_support::FilesOutsideRecord(fs), test_support::FilesOutsideRecord(alone));
    for (const std::u16string& file : test_support::FilesOutsideRecord(fs)) {
      EXPECT_EQ(fs.FileBytes(file), alone.FileBytes(file)) << U8(file);
    }
    EXPECT_FALSE(fs.FolderLocked(kGame));
  }
}

// Counts the calls made while the game is not held: a run holds it from before its first look
// at the disk (the record of runs) to after its last change.
class LockWatch final : public ForwardingFileSystem {
 public:
  explicit LockWatch(FakeFileSystem& fs) : ForwardingFileSystem(fs), fs_(fs) {}
  int calls = 0;
  int unlocked = 0;

  FileStatus ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) override {
    Watch();
    return ForwardingFileSystem::ListDirectory(path, entries);
  }
  ReadResult ReadWholeFile(const std::u16string& path, std::string* bytes) override {
    Watch();
    return ForwardingFileSystem::ReadWholeFile(path, bytes);
  }
  ReadResult ReadInPieces(const std::u16string& path,
                          const std::function<void(std::string_view)>& take) override {
    Watch();
    return ForwardingFileSystem::ReadInPieces(path, take);
  }
  FileStatus CopyReplacing(const std::u16string& from, const std::u16string& to) override {
    Watch();
    return ForwardingFileSystem::CopyReplacing(from, to);
  }
  FileStatus MoveNoReplace(const std::u16string& from, const std::u16string& to) override {
    Watch();
    return ForwardingFileSystem::MoveNoReplace(from, to);
  }
  FileStatus MoveReplacing(const std::u16string& from, const std::u16string& to) override {
    Watch();
    return ForwardingFileSystem::MoveReplacing(from, to);
  }
  FileStatus LinkReplacing(const std::u16string& from, const std::u16string& to) override {
    Watch();
    return ForwardingFileSystem::LinkReplacing(from, to);
  }
  FileStatus LinkReplacingUnflushed(const std::u16string& from, const std::u16string& to) override {
    Watch();
    return ForwardingFileSystem::LinkReplacingUnflushed(from, to);
  }
  FileStatus DeleteFile(const std::u16string& path) override {
    Watch();
    return ForwardingFileSystem::DeleteFile(path);
  }
  FileStatus CreateDirectory(const std::u16string& path, bool hidden) override {
    Watch();
    return ForwardingFileSystem::CreateDirectory(path, hidden);
  }
  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override {
    Watch();
    return ForwardingFileSystem::CreateAtomicFile(path, failure);
  }
  FileStatus MakeDurable(const std::vector<std::u16string>& paths) override {
    Watch();
    return ForwardingFileSystem::MakeDurable(paths);
  }

 private:
  void Watch() {
    ++calls;
    if (!fs_.FolderLocked(kGame)) ++unlocked;
  }
  FakeFileSystem& fs_;
};

TEST(RunLock, EveryCommandThatMayChangeTheGameHoldsItForItsWholeRun) {
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.what);
    FakeFileSystem fs = GameAt(command.start);
    LockWatch watch(fs);
    EXPECT_EQ(RunCommand(watch, command.args, nullptr), command.exit);
    EXPECT_GT(watch.calls, 0);
    EXPECT_EQ(watch.unlocked, 0);
    EXPECT_FALSE(fs.FolderLocked(kGame));
  }
  // A run that fails lets go too, and the next one runs.
  FakeFileSystem fs = Game();
  fs.AddFile(P(u"P/broken.patch"), "[FileToPatch]\nmissing.txt\n2\n[Fix]\n8@X\n[Replace]\n1;1;x\n");
  LockWatch watch(fs);
  EXPECT_EQ(RunCommand(watch, kApply, nullptr), -1);
  EXPECT_EQ(watch.unlocked, 0);
  EXPECT_FALSE(fs.FolderLocked(kGame));
  fs.DeleteFile(P(u"P/broken.patch"));
  EXPECT_EQ(RunCommand(fs, kApply, nullptr), 0);
}

// The list changes nothing and takes no lock: it shows the history while another run works, and
// says so; a list left waiting for a key keeps no run from the game.
TEST(RunLock, TheListTakesNoLockAndSaysWhenAnotherRunWorks) {
  FakeFileSystem fs = GameAt(Start::kApplied);
  std::string alone;
  EXPECT_EQ(RunCommand(fs, kList, &alone), 0);
  EXPECT_EQ(alone.find("Another run"), std::string::npos);

  fs.SetOtherHolder(kGame, OtherHolder::kKeepsIt);
  const Disk before = DiskOf(fs);
  std::string output;
  EXPECT_EQ(RunCommand(fs, kList, &output), 0);
  EXPECT_EQ(output, std::string(kBanner) +
                        "-> Another run of the tool is working on the game 'G' now: this list "
                        "may change when it ends.\n" +
                        alone.substr(sizeof kBanner - 1));
  EXPECT_TRUE(DiskOf(fs) == before);

  fs.SetOtherHolder(kGame, OtherHolder::kNone);
  LockWatch watch(fs);
  EXPECT_EQ(RunCommand(watch, kList, nullptr), 0);
  EXPECT_EQ(watch.unlocked, watch.calls);
}

// A folder that cannot be locked (a missing one here; a network share that keeps no locks) is
// worked on as before: the run says what it always said about it.
TEST(RunLock, AGameFolderThatCannotBeLockedIsWorkedOnAsBefore) {
  FakeFileSystem fs = Game();
  std::string output;
  EXPECT_EQ(RunCommand(fs, {u"tool", u"-patchDir", u"P", u"-gameDir", u"missing"}, &output), -1);
  EXPECT_EQ(output.find("Another run"), std::string::npos) << output;
  EXPECT_NE(output.find("no gameFiles found"), std::string::npos) << output;
}

}  // namespace
}  // namespace tavro
