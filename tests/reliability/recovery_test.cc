// What keeps a player's files safe when a run is cut short: the one-step restore of a backup, a
// second run after an interrupted one, and the hook the kill test stops the tool with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "platform/hooked_file_system.h"
#include "platform/real_platform.h"
#include "run/patch_run.h"
#include "run/tool.h"
#include "text/utf8.h"
#include "unit/test_support.h"

namespace tavro {
namespace {

using testing::P;
using testing::U8;

// --- MoveReplacing, the same contract on the in-memory and the real file system ---------------

// A directory tree the cases are built in: the fake one, or a fresh directory on disk.
class Sandbox {
 public:
  virtual ~Sandbox() = default;
  virtual FileSystem& Fs() = 0;
  virtual std::u16string Path(std::u16string_view relative) = 0;
  virtual void File(std::u16string_view relative, const std::string& bytes) = 0;
  virtual void Directory(std::u16string_view relative) = 0;
  // The file's bytes, "<dir>" for a directory, "<none>" when nothing is there.
  virtual std::string What(std::u16string_view relative) = 0;
};

class FakeSandbox : public Sandbox {
 public:
  FileSystem& Fs() override { return fs_; }
  std::u16string Path(std::u16string_view relative) override {
    return P(u"root/" + std::u16string(relative));
  }
  void File(std::u16string_view relative, const std::string& bytes) override {
    fs_.AddFile(Path(relative), bytes);
  }
  void Directory(std::u16string_view relative) override { fs_.AddDirectory(Path(relative)); }
  std::string What(std::u16string_view relative) override {
    if (fs_.IsDirectory(Path(relative))) return "<dir>";
    return fs_.FileBytes(Path(relative)).value_or("<none>");
  }

 private:
  FakeFileSystem fs_;
};

#ifndef _WIN32
class DiskSandbox : public Sandbox {
 public:
  DiskSandbox() : fs_(CreateRealFileSystem()) {
    std::random_device random;
    do {
      root_ =
          std::filesystem::temp_directory_path() / ("tavro-recovery-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(root_));
  }
  ~DiskSandbox() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FileSystem& Fs() override { return *fs_; }
  std::u16string Path(std::u16string_view relative) override {
    return Utf8ToUtf16(root_.string()) + u"/" + std::u16string(relative);
  }
  void File(std::u16string_view relative, const std::string& bytes) override {
    const std::filesystem::path path = Native(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void Directory(std::u16string_view relative) override {
    std::filesystem::create_directories(Native(relative));
  }
  std::string What(std::u16string_view relative) override {
    const std::filesystem::path path = Native(relative);
    if (std::filesystem::is_directory(path)) return "<dir>";
    if (!std::filesystem::exists(path)) return "<none>";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

 private:
  std::filesystem::path Native(std::u16string_view relative) const {
    return root_ / Utf16ToUtf8(relative);
  }
  std::unique_ptr<FileSystem> fs_;
  std::filesystem::path root_;
};
#endif

std::vector<std::pair<const char*, std::function<std::unique_ptr<Sandbox>()>>> Sandboxes() {
  return {
      {"fake", [] { return std::make_unique<FakeSandbox>(); }},
#ifndef _WIN32
      {"disk", [] { return std::make_unique<DiskSandbox>(); }},
#endif
  };
}

TEST(MoveReplacing, ReplacesFilesInOneStepAndRefusesDirectories) {
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> arrange;
    std::u16string from, to;
    bool succeeds;
    std::string from_after, to_after;
  } cases[] = {
      {"over an existing file", [](Sandbox& s) { s.File(u"b.old", "backup"), s.File(u"b", "x"); },
       u"b.old", u"b", true, "<none>", "backup"},
      {"to a missing name", [](Sandbox& s) { s.File(u"b.old", "backup"); }, u"b.old", u"b", true,
       "<none>", "backup"},
      {"missing source", [](Sandbox& s) { s.File(u"b", "game"); }, u"b.old", u"b", false, "<none>",
       "game"},
      {"directory as source", [](Sandbox& s) { s.Directory(u"d.old"); }, u"d.old", u"d", false,
       "<dir>", "<none>"},
      {"directory at the target", [](Sandbox& s) { s.File(u"d.old", "backup"), s.Directory(u"d"); },
       u"d.old", u"d", false, "backup", "<dir>"},
      {"target's folder missing", [](Sandbox& s) { s.File(u"b.old", "backup"); }, u"b.old",
       u"none/b", false, "backup", "<none>"},
      {"NUL in the target", [](Sandbox& s) { s.File(u"b.old", "backup"); }, u"b.old",
       std::u16string(u"b\0x", 3), false, "backup", "<none>"},
  };
  for (const auto& [name, make] : Sandboxes()) {
    for (const Case& c : cases) {
      std::unique_ptr<Sandbox> s = make();
      c.arrange(*s);
      EXPECT_EQ(s->Fs().MoveReplacing(s->Path(c.from), s->Path(c.to)), c.succeeds)
          << name << ": " << c.what;
      EXPECT_EQ(s->What(c.from), c.from_after) << name << ": " << c.what;
      if (c.to.find(u'\0') == std::u16string::npos) {
        EXPECT_EQ(s->What(c.to), c.to_after) << name << ": " << c.what;
      }
    }
  }
}

// --- Restoring and rerunning ------------------------------------------------------------------

class Recovery : public ::testing::Test {
 protected:
  int Run() {
    console = FakeConsole();
    return RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, console);
  }
  std::string Bytes(std::u16string_view path) const {
    return fs.FileBytes(P(path)).value_or("<missing>");
  }
  std::vector<std::u16string> JournalOf(std::u16string_view verb) const {
    std::vector<std::u16string> found;
    for (const std::u16string& entry : fs.Journal()) {
      if (entry.starts_with(verb)) found.push_back(entry);
    }
    return found;
  }

  FakeFileSystem fs;
  FakeConsole console;
};

TEST_F(Recovery, RestoreRenamesEachBackupOverItsGameFileAndNothingElse) {
  fs.AddFile(P(u"G/a.txt"), "patched");
  fs.AddFile(P(u"G/a.txt.old"), "original");
  fs.AddFile(P(u"G/gone.txt.old"), "was deleted");
  // A folder whose name ends in ".old" is nobody's backup; the file beside it must survive.
  fs.AddFile(P(u"G/saves"), "player's saves");
  fs.AddDirectory(P(u"G/saves.old"));
  FakeConsole out;
  Log log(out);
  RestoreGameFiles(u"G", fs, log);

  EXPECT_EQ(Bytes(u"G/a.txt"), "original");
  EXPECT_EQ(Bytes(u"G/gone.txt"), "was deleted");
  EXPECT_EQ(Bytes(u"G/saves"), "player's saves");
  EXPECT_TRUE(fs.IsDirectory(P(u"G/saves.old")));
  EXPECT_FALSE(fs.Exists(P(u"G/a.txt.old")));
  // No delete: at no moment is a game file without its content.
  EXPECT_EQ(JournalOf(u"delete"), std::vector<std::u16string>{});
  EXPECT_EQ(JournalOf(u"replace"),
            (std::vector<std::u16string>{P(u"replace G/a.txt.old -> G/a.txt"),
                                         P(u"replace G/gone.txt.old -> G/gone.txt")}));
}

// A game in the state a killed run leaves it in: the first patch file's game file patched, with
// its original bytes in the backup.
class Rerun : public Recovery {
 protected:
  void SetUp() override {
    fs.AddFile(P(u"G/data/dialogue.txt"), kPatched);
    fs.AddFile(P(u"G/data/dialogue.txt.old"), kOriginal);
    fs.AddFile(P(u"G/data/items.txt"), "10;a\r\n");
    for (const char16_t* name : {u"1-1.wav", u"1-2.wav", u"1-3.wav"}) {
      fs.AddFile(P(u"G/audio/") + name, U8(name));
    }
    fs.AddFile(P(u"P/1.patch"),
               "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@New\n[Insert]\n1;2;new\n");
    fs.AddFile(P(u"P/1-2.7@Add.wav"), "new recording");
  }
  static constexpr char kOriginal[] = "1;1;a\r\n1;2;b\r\n1;3;c\r\n";
  static constexpr char kPatched[] = "1;1;a\r\n1;2;new\r\n1;3;b\r\n1;4;c\r\n";
};

TEST_F(Rerun, PatchesTheBackupsContentOnceAndKeepsTheBackup) {
  // The second patch file fails: the rollback must bring back the bytes from before the first,
  // interrupted run, which only the backup still holds.
  fs.AddFile(P(u"P/2.patch"), "[FileToPatch]\nitems.txt\n1\n[Fix]\n8@Bad\n[Remove]\n99\n");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kOriginal);
  EXPECT_FALSE(fs.Exists(P(u"G/data/dialogue.txt.old")));

  fs.AddFile(P(u"G/data/dialogue.txt"), kPatched);
  fs.AddFile(P(u"G/data/dialogue.txt.old"), kOriginal);
  fs.DeleteFile(P(u"P/2.patch"));
  EXPECT_EQ(Run(), 0) << console.Output();
  // Applied once, to the original: not "1;2;new" inserted a second time.
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), kPatched);
  EXPECT_FALSE(fs.Exists(P(u"G/data/dialogue.txt.old")));
  EXPECT_EQ(Bytes(u"G/audio/1-2.wav"), "new recording");
  EXPECT_EQ(Bytes(u"G/audio/1-3.wav"), "1-2.wav");
  EXPECT_EQ(Bytes(u"G/audio/1-4.wav"), "1-3.wav");
}

TEST_F(Rerun, SecondPatchFileOfTheSameGameFileBuildsOnTheFirst) {
  fs.AddFile(P(u"P/2.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n8@More\n[Append]\n2;1;d\n");
  EXPECT_EQ(Run(), 0) << console.Output();
  EXPECT_EQ(Bytes(u"G/data/dialogue.txt"), std::string(kPatched) + "2;1;d\r\n");
}

TEST_F(Rerun, RecordingsParkedByAKilledStagingGetTheirNamesBackFirst) {
  // Killed in the staging after two parking moves: the new recording and 1-2.wav are parked.
  fs.AddFile(P(u"G/audio/1-2.7@Add.wav.ToRename"), "new recording");
  fs.DeleteFile(P(u"G/audio/1-2.wav"));
  fs.AddFile(P(u"G/audio/1-2.wav.ToRename"), "1-2.wav");
  EXPECT_EQ(Run(), 0) << console.Output();
  EXPECT_EQ(fs.AllFiles(), (std::vector<std::u16string>{
                               P(u"G/audio/1-1.wav"), P(u"G/audio/1-2.wav"), P(u"G/audio/1-3.wav"),
                               P(u"G/audio/1-4.wav"), P(u"G/data/dialogue.txt"),
                               P(u"G/data/items.txt"), P(u"P/1-2.7@Add.wav"), P(u"P/1.patch")}));
  EXPECT_EQ(Bytes(u"G/audio/1-2.wav"), "new recording");
  EXPECT_EQ(Bytes(u"G/audio/1-3.wav"), "1-2.wav");
  EXPECT_EQ(Bytes(u"G/audio/1-4.wav"), "1-3.wav");
}

TEST_F(Rerun, OnlyParkedFilesTriggerTheAudioRestore) {
  // Neither a folder with a parking name nor a new recording by itself is a sign of a killed
  // staging: both stay as they are.
  fs.AddDirectory(P(u"G/audio/old takes.ToRename"));
  fs.AddFile(P(u"G/audio/extra/9-9.3@Add.wav"), "someone's file");
  EXPECT_EQ(Run(), 0) << console.Output();
  EXPECT_TRUE(fs.IsDirectory(P(u"G/audio/old takes.ToRename")));
  EXPECT_EQ(Bytes(u"G/audio/extra/9-9.3@Add.wav"), "someone's file");
}

// --- The hook --------------------------------------------------------------------------------

TEST(HookedFileSystem, NumbersEveryOperationAndReportsItBeforeAndAfter) {
  FakeFileSystem inner;
  inner.AddFile(P(u"d/a"), "x");
  std::vector<std::string> seen;
  HookedFileSystem fs(inner, [&](const FileOperation& op, HookMoment moment) {
    std::string line =
        std::to_string(op.index) + (moment == HookMoment::kBefore ? " before " : " after ");
    line += U8(op.kind) + " " + U8(op.path);
    if (!op.target.empty()) line += " -> " + U8(op.target);
    if (moment == HookMoment::kAfter) line += op.succeeded ? " ok" : " failed";
    seen.push_back(line);
  });

  std::vector<DirEntry> entries;
  std::string bytes;
  EXPECT_TRUE(fs.ListDirectory(P(u"d"), &entries));
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(fs.ReadWholeFile(P(u"d/missing"), &bytes), ReadStatus::kCannotOpen);
  EXPECT_TRUE(fs.CopyReplacing(P(u"d/a"), P(u"d/b")));
  EXPECT_FALSE(fs.MoveNoReplace(P(u"d/a"), P(u"d/b")));
  EXPECT_TRUE(fs.MoveReplacing(P(u"d/b"), P(u"d/c")));
  std::unique_ptr<AtomicFile> file = fs.CreateAtomicFile(P(u"d/e"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new"));
  EXPECT_TRUE(file->Commit());
  EXPECT_TRUE(fs.DeleteFile(P(u"d/a")));

  const std::vector<std::string> want = {
      "1 before list d",
      "1 after list d ok",
      "2 before read d/missing",
      "2 after read d/missing failed",
      "3 before copy d/a -> d/b",
      "3 after copy d/a -> d/b ok",
      "4 before move d/a -> d/b",
      "4 after move d/a -> d/b failed",
      "5 before replace d/b -> d/c",
      "5 after replace d/b -> d/c ok",
      "6 before create d/e",
      "6 after create d/e ok",
      "7 before write d/e",
      "7 after write d/e ok",
      "8 before commit d/e",
      "8 after commit d/e ok",
      "9 before delete d/a",
      "9 after delete d/a ok",
  };
  std::vector<std::string> wantNative;
  for (const std::string& line : want) wantNative.push_back(U8(P(Utf8ToUtf16(line))));
  EXPECT_EQ(seen, wantNative);
  // The operations reached the wrapped file system.
  EXPECT_EQ(inner.AllFiles(), (std::vector<std::u16string>{P(u"d/c"), P(u"d/e")}));
  EXPECT_EQ(inner.FileBytes(P(u"d/e")), "new");
}

}  // namespace
}  // namespace tavro
