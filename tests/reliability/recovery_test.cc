// What keeps a player's files safe when a run is cut short: the one-step restore of a backup and
// the hook the kill test stops the tool with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "base/utf8.h"
#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "platform/hooked_file_system.h"
#include "platform/real_platform.h"
#include "platform/temporary_name.h"
#include "run/tool.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::U8;

// --- MoveReplacing, the same contract on the in-memory and the real file system ---------------

// A directory tree the cases are built in: the fake one, or a fresh directory on disk.
class Sandbox {
 public:
  // Sandboxes are owned through std::unique_ptr<Sandbox>, so the virtual destructor is what lets
  // DiskSandbox remove its directory when a case ends.
  virtual ~Sandbox() = default;
  virtual FileSystem& Fs() = 0;
  // Path gives the full name handed to the FileSystem under test, while File, Directory and What
  // set up and inspect the tree by the sandbox's own means.
  virtual std::u16string Path(std::u16string_view relative) = 0;
  virtual void File(std::u16string_view relative, const std::string& bytes) = 0;
  virtual void Directory(std::u16string_view relative) = 0;
  // The file's bytes, "<dir>" for a directory, "<none>" when nothing is there.
  virtual std::string What(std::u16string_view relative) = 0;
};

// Keeps every case inside an in-memory FakeFileSystem under "root/", with each name passed through
// P before it reaches the fake.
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
  // Picks a random name under the temp directory and retries until create_directory reports that
  // it made a new one. A name that is already taken just loops again, and other failures throw.
  DiskSandbox() : fs_(CreateRealFileSystem()) {
    std::random_device random;
    do {
      root_ =
          std::filesystem::temp_directory_path() / ("tavro-recovery-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(root_));
  }
  // Uses the error_code overload so that a failed cleanup is dropped instead of throwing out of a
  // destructor.
  ~DiskSandbox() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FileSystem& Fs() override { return *fs_; }
  std::u16string Path(std::u16string_view relative) override {
    // Joins with "/" into a UTF-16 string for the file system under test, whereas Native builds a
    // std::filesystem path, so setup and checks never go through the code being tested.
    return Utf8ToUtf16(root_.string()) + u"/" + std::u16string(relative);
  }
  void File(std::u16string_view relative, const std::string& bytes) override {
    const std::filesystem::path path = Native(relative);
    std::filesystem::create_directories(path.parent_path());
    // The temporary ofstream is closed at the end of this statement, so the bytes are on disk
    // before the case goes on.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void Directory(std::u16string_view relative) override {
    std::filesystem::create_directories(Native(relative));
  }
  std::string What(std::u16string_view relative) override {
    const std::filesystem::path path = Native(relative);
    // The directory test has to come first because exists is also true for a directory, which
    // would otherwise be read as a file.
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

// Each entry pairs a label used in failure messages with a factory that returns a fresh sandbox.
// The disk sandbox is only built off Windows.
std::vector<std::pair<const char*, std::function<std::unique_ptr<Sandbox>()>>> Sandboxes() {
  return {
      {"fake", [] { return std::make_unique<FakeSandbox>(); }},
#ifndef _WIN32
      {"disk", [] { return std::make_unique<DiskSandbox>(); }},
#endif
  };
}

// Each case gives its setup, the move to make, whether it should succeed, and what the source and
// target names must hold afterwards. Every failing case must leave both names as they were.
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
      // A backup made as a second name of a game file that was never rewritten: on disk a
      // plain rename of one name over the other would do nothing and leave both.
      {"between two names of one file",
       [](Sandbox& s) {
         s.File(u"b", "game");
         // An ASSERT inside the lambda returns only from the lambda, but its failure still marks
         // the test as failed.
         ASSERT_TRUE(s.Fs().LinkReplacing(s.Path(u"b"), s.Path(u"b.old")));
       },
       u"b.old", u"b", true, "<none>", "game"},
  };
  // Each case gets a brand-new sandbox from the factory, so no case sees files left behind by
  // another.
  for (const auto& [name, make] : Sandboxes()) {
    for (const Case& c : cases) {
      std::unique_ptr<Sandbox> s = make();
      c.arrange(*s);
      EXPECT_EQ(s->Fs().MoveReplacing(s->Path(c.from), s->Path(c.to)).ok, c.succeeds)
          << name << ": " << c.what;
      EXPECT_EQ(s->What(c.from), c.from_after) << name << ": " << c.what;
      // A target with an embedded NUL cannot name anything on disk, so for that case only the
      // source is checked afterwards.
      if (c.to.find(u'\0') == std::u16string::npos) {
        EXPECT_EQ(s->What(c.to), c.to_after) << name << ": " << c.what;
      }
    }
  }
}

// --- LinkReplacing: a backup that costs no copy -------------------------------------------------

TEST(LinkReplacing, GivesTheFileASecondNameThatOutlivesItsReplacement) {
  // Every case links the source "g" to the backup name "g.old". Only the outcome and what "g.old"
  // holds differ between cases.
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> arrange;
    bool succeeds;
    std::string backup_after;
  } cases[] = {
      {"to a missing name", [](Sandbox& s) { s.File(u"g", "original"); }, true, "original"},
      {"over a stale backup",
       [](Sandbox& s) { s.File(u"g", "original"), s.File(u"g.old", "stale"); }, true, "original"},
      {"when the backup already is the same file",
       [](Sandbox& s) {
         s.File(u"g", "original");
         ASSERT_TRUE(s.Fs().LinkReplacing(s.Path(u"g"), s.Path(u"g.old")));
       },
       true, "original"},
      {"missing source", [](Sandbox& s) { s.File(u"g.old", "stale"); }, false, "stale"},
      {"directory as source", [](Sandbox& s) { s.Directory(u"g"); }, false, "<none>"},
      {"directory at the target",
       [](Sandbox& s) { s.File(u"g", "original"), s.Directory(u"g.old"); }, false, "<dir>"},
  };
  for (const auto& [name, make] : Sandboxes()) {
    for (const Case& c : cases) {
      std::unique_ptr<Sandbox> s = make();
      c.arrange(*s);
      // The source is sampled before the call: whether LinkReplacing succeeds or fails, "g" must
      // still read exactly the same afterwards.
      const std::string source = s->What(u"g");
      EXPECT_EQ(s->Fs().LinkReplacing(s->Path(u"g"), s->Path(u"g.old")).ok, c.succeeds)
          << name << ": " << c.what;
      EXPECT_EQ(s->What(u"g.old"), c.backup_after) << name << ": " << c.what;
      EXPECT_EQ(s->What(u"g"), source) << name << ": " << c.what;
      // Checks that no file is left under the first temporary name TemporaryFileName derives for
      // the backup.
      EXPECT_EQ(s->What(TemporaryFileName(u"g.old", 0)), "<none>") << name << ": " << c.what;
      // Failed cases end here; only a backup that was made is checked against a later rewrite.
      if (!c.succeeds) continue;
      // The patched file takes the game file's place by a rename; the backup keeps the original.
      std::unique_ptr<AtomicFile> patched = s->Fs().CreateAtomicFile(s->Path(u"g"));
      ASSERT_NE(patched, nullptr);
      ASSERT_TRUE(patched->Write("patched"));
      ASSERT_TRUE(patched->Commit());
      EXPECT_EQ(s->What(u"g"), "patched") << name << ": " << c.what;
      // After the commit the two names differ: the rename gave "g" the new bytes, while "g.old"
      // still reaches the original content.
      EXPECT_EQ(s->What(u"g.old"), "original") << name << ": " << c.what;
    }
  }
}

#ifndef _WIN32
// "g" is a symbolic link to "target". LinkReplacing must report failure and create no "g.old", as
// the test's name says.
TEST(LinkReplacing, RefusesASymbolicLinkSoTheCallerCopiesWhatItPointsTo) {
  DiskSandbox s;
  s.File(u"target", "original");
  std::filesystem::create_symlink(Utf16ToUtf8(s.Path(u"target")), Utf16ToUtf8(s.Path(u"g")));
  EXPECT_FALSE(s.Fs().LinkReplacing(s.Path(u"g"), s.Path(u"g.old")));
  EXPECT_EQ(s.What(u"g.old"), "<none>");
}
#endif

// --- Restoring ---------------------------------------------------------------------------------

class Recovery : public ::testing::Test {
 protected:
  // Resets the console before each run so earlier output cannot mix in, then runs the tool with
  // "P" as the patch folder and "G" as the game folder.
  int Run() {
    console = FakeConsole();
    return RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, console);
  }
  std::string Bytes(std::u16string_view path) const {
    return fs.FileBytes(P(path)).value_or("<missing>");
  }
  // Keeps, in journal order, the entries that start with the given verb, such as "delete" or
  // "replace".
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

// Backups are listed as "gone.txt", "never-backed-up.txt", "a.txt" and "saves". "gone.txt" has
// only its backup, the last name has none, and "saves.old" is a directory. "config" is not listed,
// so "config.old" must stay put.
TEST_F(Recovery, RestoreRenamesEachListedBackupOverItsGameFileAndNothingElse) {
  fs.AddFile(P(u"G/a.txt"), "patched");
  fs.AddFile(P(u"G/a.txt.old"), "original");
  fs.AddFile(P(u"G/gone.txt.old"), "was deleted");
  // The game's own files whose names end in ".old" are nobody's backups.
  fs.AddFile(P(u"G/config"), "player's settings");
  fs.AddFile(P(u"G/config.old"), "the game's own file");
  fs.AddFile(P(u"G/saves"), "player's saves");
  fs.AddDirectory(P(u"G/saves.old"));
  std::vector<std::u16string> restored;
  // The callback receives the full path of each game file as it is restored.
  RestoreBackups(fs, u"G", {u"gone.txt", P(u"never-backed-up.txt"), u"a.txt", u"saves"},
                 [&](const std::u16string& gameFile) { restored.push_back(gameFile); });

  // In the order of the game folder, and only those that were there to restore.
  EXPECT_EQ(restored, (std::vector<std::u16string>{P(u"G/a.txt"), P(u"G/gone.txt")}));
  EXPECT_EQ(Bytes(u"G/a.txt"), "original");
  EXPECT_EQ(Bytes(u"G/gone.txt"), "was deleted");
  EXPECT_EQ(Bytes(u"G/config"), "player's settings");
  EXPECT_EQ(Bytes(u"G/config.old"), "the game's own file");
  EXPECT_EQ(Bytes(u"G/saves"), "player's saves");
  EXPECT_TRUE(fs.IsDirectory(P(u"G/saves.old")));
  // The restore is a rename, so the backup name is gone once its content is back in place.
  EXPECT_FALSE(fs.Exists(P(u"G/a.txt.old")));
  // No delete: at no moment is a game file without its content.
  EXPECT_EQ(JournalOf(u"delete"), std::vector<std::u16string>{});
  // Exactly two replaces are expected, "a.txt" before "gone.txt", even though the list named
  // "gone.txt" first.
  EXPECT_EQ(JournalOf(u"replace"),
            (std::vector<std::u16string>{P(u"replace G/a.txt.old -> G/a.txt"),
                                         P(u"replace G/gone.txt.old -> G/gone.txt")}));
}

// --- The hook --------------------------------------------------------------------------------

TEST(HookedFileSystem, NumbersEveryOperationAndReportsItBeforeAndAfter) {
  // The hooked file system passes every call on to this fake. Its callback records one line before
  // and one line after each call.
  FakeFileSystem inner;
  inner.AddFile(P(u"d/a"), "x");
  std::vector<std::string> seen;
  HookedFileSystem fs(inner, [&](const FileOperation& op, HookMoment moment) {
    std::string line =
        std::to_string(op.index) + (moment == HookMoment::kBefore ? " before " : " after ");
    line += U8(op.kind) + " " + U8(op.path);
    // Only two-name operations such as copy, move and replace fill in a target.
    if (!op.target.empty()) line += " -> " + U8(op.target);
    if (moment == HookMoment::kAfter) line += op.succeeded ? " ok" : " failed";
    seen.push_back(line);
  });

  std::vector<DirEntry> entries;
  std::string bytes;
  EXPECT_TRUE(fs.ListDirectory(P(u"d"), &entries));
  EXPECT_EQ(entries.size(), 1u);
  // A failed read still counts as an operation: it takes number 2 and is reported as "failed".
  EXPECT_EQ(fs.ReadWholeFile(P(u"d/missing"), &bytes), ReadStatus::kCannotOpen);
  EXPECT_TRUE(fs.CopyReplacing(P(u"d/a"), P(u"d/b")));
  // Fails because the copy just above created "d/b". It still uses up number 4.
  EXPECT_FALSE(fs.MoveNoReplace(P(u"d/a"), P(u"d/b")));
  EXPECT_TRUE(fs.MoveReplacing(P(u"d/b"), P(u"d/c")));
  // Creating, writing and committing the atomic file are three operations, numbered 6 to 8, all
  // reported under "d/e".
  std::unique_ptr<AtomicFile> file = fs.CreateAtomicFile(P(u"d/e"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new"));
  EXPECT_TRUE(file->Commit());
  // Deleting "d/a" leaves only "d/c", which the replace moved from "d/b", and the committed "d/e".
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
  // Each expected line goes through P and back to UTF-8, so it matches the form of the paths
  // handed to the hooked file system.
  for (const std::string& line : want) wantNative.push_back(U8(P(Utf8ToUtf16(line))));
  EXPECT_EQ(seen, wantNative);
  // The operations reached the wrapped file system.
  EXPECT_EQ(inner.AllFiles(), (std::vector<std::u16string>{P(u"d/c"), P(u"d/e")}));
  EXPECT_EQ(inner.FileBytes(P(u"d/e")), "new");
}

}  // namespace
}  // namespace tavro
