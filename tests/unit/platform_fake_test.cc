// The in-memory file system. The contract cases run against it and against the real file system
// side by side, so a test that passes on the fake says something about the real tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "platform/real_platform.h"
#include "platform/temporary_name.h"

namespace tavro {
namespace {

namespace stdfs = std::filesystem;
using Op = FakeFileSystem::Op;

// A file system under test with the means to set it up and look at it behind its back.
class World {
 public:
  virtual ~World() = default;
  virtual FileSystem& Fs() = 0;
  // Path of a place in the test's directory, from a "/"-separated relative path.
  virtual std::u16string Path(std::u16string_view relative) = 0;
  virtual void AddFile(std::u16string_view relative, const std::string& bytes) = 0;
  virtual void AddDirectory(std::u16string_view relative) = 0;
  // Content of the file, nullopt when there is no file there.
  virtual std::optional<std::string> Bytes(std::u16string_view relative) = 0;
  virtual bool IsDirectory(std::u16string_view relative) = 0;
  // Makes a file read-only as a player's tools would (Windows' attribute, POSIX permission bits
  // without a write bit), and tells whether it is.
  virtual void MarkReadOnly(std::u16string_view relative) = 0;
  virtual bool IsMarkedReadOnly(std::u16string_view relative) = 0;
  // Every file below the test's directory, "/"-separated and sorted.
  virtual std::vector<std::u16string> Files() = 0;
};

std::u16string WithSeparator(std::u16string_view relative) {
  std::u16string path(relative);
  for (char16_t& c : path) {
    if (c == u'/') c = kPathSeparator;
  }
  return path;
}

class RealWorld : public World {
 public:
  RealWorld() : fs_(CreateRealFileSystem()) {
    std::random_device random;
    do {
      root_ = stdfs::temp_directory_path() / ("tavro-platform-" + std::to_string(random()));
    } while (!stdfs::create_directory(root_));
  }
  ~RealWorld() override {
    std::error_code ignored;
    // Windows deletes no read-only file.
    for (const auto& e : stdfs::recursive_directory_iterator(root_, ignored)) {
      stdfs::permissions(e.path(), stdfs::perms::owner_write, stdfs::perm_options::add, ignored);
    }
    stdfs::remove_all(root_, ignored);
  }
  FileSystem& Fs() override { return *fs_; }
  std::u16string Path(std::u16string_view relative) override {
    return root_.u16string() + kPathSeparator + WithSeparator(relative);
  }
  void AddFile(std::u16string_view relative, const std::string& bytes) override {
    stdfs::create_directories(Native(relative).parent_path());
    std::ofstream(Native(relative), std::ios::binary) << bytes;
  }
  void AddDirectory(std::u16string_view relative) override {
    stdfs::create_directories(Native(relative));
  }
  std::optional<std::string> Bytes(std::u16string_view relative) override {
    if (!stdfs::is_regular_file(Native(relative))) return std::nullopt;
    std::ifstream in(Native(relative), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  bool IsDirectory(std::u16string_view relative) override {
    return stdfs::is_directory(Native(relative));
  }
  // On Windows the C runtime's permissions are the read-only attribute.
  void MarkReadOnly(std::u16string_view relative) override {
    stdfs::permissions(Native(relative), kWriteBits, stdfs::perm_options::remove);
  }
  bool IsMarkedReadOnly(std::u16string_view relative) override {
    return (stdfs::status(Native(relative)).permissions() & kWriteBits) == stdfs::perms::none;
  }
  std::vector<std::u16string> Files() override {
    std::vector<std::u16string> files;
    for (const auto& e : stdfs::recursive_directory_iterator(root_)) {
      if (!e.is_directory())
        files.push_back(e.path().lexically_relative(root_).generic_u16string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  static constexpr stdfs::perms kWriteBits =
      stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write;

  stdfs::path Native(std::u16string_view relative) { return stdfs::path(Path(relative)); }

  std::unique_ptr<FileSystem> fs_;
  stdfs::path root_;
};

class FakeWorld : public World {
 public:
  // The read-only attribute refuses there what it refuses on the real file system beside it.
  FakeWorld() {
#ifdef _WIN32
    fs_.PlayWindows();
#endif
  }
  FileSystem& Fs() override { return fs_; }
  std::u16string Path(std::u16string_view relative) override {
    return WithSeparator(u"root/") + WithSeparator(relative);
  }
  void AddFile(std::u16string_view relative, const std::string& bytes) override {
    fs_.AddFile(Path(relative), bytes);
  }
  void AddDirectory(std::u16string_view relative) override { fs_.AddDirectory(Path(relative)); }
  std::optional<std::string> Bytes(std::u16string_view relative) override {
    return fs_.FileBytes(Path(relative));
  }
  bool IsDirectory(std::u16string_view relative) override {
    return fs_.IsDirectory(Path(relative));
  }
  void MarkReadOnly(std::u16string_view relative) override {
    fs_.MarkReadOnly(Path(relative), true);
  }
  bool IsMarkedReadOnly(std::u16string_view relative) override {
    return fs_.IsMarkedReadOnly(Path(relative));
  }
  std::vector<std::u16string> Files() override {
    std::vector<std::u16string> files;
    const std::u16string prefix = Path(u"");
    for (const std::u16string& file : fs_.AllFiles()) {
      std::u16string relative = file.substr(prefix.size());
      for (char16_t& c : relative) {
        if (c == kPathSeparator) c = u'/';
      }
      files.push_back(relative);
    }
    return files;
  }

 private:
  FakeFileSystem fs_;
};

std::vector<std::u16string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::u16string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  return names;
}

class PlatformContract : public ::testing::TestWithParam<bool> {
 protected:
  PlatformContract() {
    if (GetParam()) {
      world_ = std::make_unique<RealWorld>();
    } else {
      world_ = std::make_unique<FakeWorld>();
    }
  }
  World& W() { return *world_; }
  FileSystem& Fs() { return world_->Fs(); }
  std::u16string Path(std::u16string_view relative) { return world_->Path(relative); }

 private:
  std::unique_ptr<World> world_;
};

INSTANTIATE_TEST_SUITE_P(Platform, PlatformContract, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Real" : "Fake"; });

// A file's size and the free space of a folder's disk are looks that change nothing; a folder
// and a missing file have no size.
TEST_P(PlatformContract, FileSizeAndFreeSpaceAreLooks) {
  W().AddFile(u"f", "12345");
  W().AddFile(u"d/empty", "");
  EXPECT_EQ(Fs().FileSize(Path(u"f")), 5u);
  EXPECT_EQ(Fs().FileSize(Path(u"d/empty")), 0u);
  EXPECT_EQ(Fs().FileSize(Path(u"d")), std::nullopt);
  EXPECT_EQ(Fs().FileSize(Path(u"missing")), std::nullopt);
  const std::optional<uint64_t> free = Fs().FreeSpace(Path(u"d"));
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"d/empty", u"f"}));
}

// Read in pieces, a file gives the same bytes, in order, as read whole, and fails as it does;
// the real file systems hand a big file over in more than one piece.
TEST_P(PlatformContract, ReadInPiecesGivesTheFileInOrderAndFailsAsAWholeRead) {
  std::string big;
  for (size_t i = 0; big.size() < (size_t{1} << 20) + 3; ++i) big += std::to_string(i) + ";";
  for (const std::string& bytes : {std::string(), std::string("x"), big}) {
    W().AddFile(u"f", bytes);
    std::string pieces;
    size_t count = 0;
    EXPECT_EQ(Fs().ReadInPieces(Path(u"f"),
                                [&](std::string_view piece) {
                                  pieces += piece;
                                  ++count;
                                }),
              ReadStatus::kOk);
    EXPECT_EQ(pieces, bytes);
    if (GetParam() && bytes == big) {
      EXPECT_GT(count, 1u);
    }
  }
  W().AddDirectory(u"dir");
  const auto ignore = [](std::string_view) {};
  EXPECT_EQ(Fs().ReadInPieces(Path(u"missing"), ignore), ReadStatus::kCannotOpen);
  EXPECT_EQ(Fs().ReadInPieces(Path(u"dir"), ignore), ReadStatus::kCannotOpen);
}

TEST_P(PlatformContract, ListDirectoryGivesChildrenInEntryOrder) {
  W().AddFile(u"d/b", "");
  W().AddFile(u"d/a", "");
  std::vector<std::u16string> expected{u"a", u"b", u"empty", u"sub"};
#ifdef _WIN32
  const bool caseVariants = !GetParam();  // a Windows directory holds one "a" in any case
#else
  const bool caseVariants = true;
#endif
  if (caseVariants) {
    W().AddFile(u"d/A", "");
    expected.insert(expected.begin(), u"A");
  }
  W().AddFile(u"d/sub/deep", "");
  W().AddDirectory(u"d/empty");
  W().AddFile(u"d-x/sibling", "");  // shares the prefix "d", but is no child

  std::vector<DirEntry> entries{{u"stale", false, false}};
  ASSERT_TRUE(Fs().ListDirectory(Path(u"d"), &entries));
  EXPECT_EQ(Names(entries), expected);
  for (const DirEntry& e : entries) {
    EXPECT_EQ(e.isDirectory, e.name == u"sub" || e.name == u"empty") << Utf16ToUtf8(e.name);
    EXPECT_FALSE(e.isDirectoryLink);
    EXPECT_FALSE(e.isSpecial);
  }

  ASSERT_TRUE(Fs().ListDirectory(Path(u"d/empty"), &entries));
  EXPECT_TRUE(entries.empty());
}

TEST_P(PlatformContract, ListDirectoryFailsOnMissingDirectoryAndOnFile) {
  W().AddFile(u"d/file", "x");
  std::vector<DirEntry> entries;
  EXPECT_FALSE(Fs().ListDirectory(Path(u"missing"), &entries));
  EXPECT_FALSE(Fs().ListDirectory(Path(u"d/file"), &entries));
}

TEST_P(PlatformContract, CopyReplacesOrCreatesTarget) {
  const std::string content("new bytes\r\n\0with NUL", 20);
  W().AddFile(u"src", content);
  W().AddFile(u"old", "a much longer old content that must not survive as a tail");

  EXPECT_TRUE(Fs().CopyReplacing(Path(u"src"), Path(u"fresh")));
  EXPECT_TRUE(Fs().CopyReplacing(Path(u"src"), Path(u"old")));
  EXPECT_TRUE(Fs().CopyReplacing(Path(u"src"), Path(u"src")));  // onto itself: unchanged

  EXPECT_EQ(W().Bytes(u"fresh"), content);
  EXPECT_EQ(W().Bytes(u"old"), content);
  EXPECT_EQ(W().Bytes(u"src"), content);
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"fresh", u"old", u"src"}));
}

TEST_P(PlatformContract, CopyFailsAndChangesNothing) {
  struct Case {
    const char* name;
    std::u16string_view from;
    std::u16string_view to;
  };
  const Case cases[] = {
      {"source missing", u"missing", u"target"},
      {"source is a directory", u"dir", u"target"},
      {"target's parent missing", u"file", u"nowhere/target"},
      {"target's parent is a file", u"file", u"target/inner"},
      {"target is a directory", u"file", u"dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    W().AddFile(u"file", "file");
    W().AddFile(u"target", "target");
    W().AddFile(u"dir/inside", "inside");
    EXPECT_FALSE(Fs().CopyReplacing(Path(c.from), Path(c.to)));
    EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"dir/inside", u"file", u"target"}));
    EXPECT_EQ(W().Bytes(u"target"), "target");
    EXPECT_EQ(W().Bytes(u"dir/inside"), "inside");
  }
}

TEST_P(PlatformContract, MoveRenamesOnlyWhenTargetIsFree) {
  W().AddFile(u"a", "a");
  W().AddFile(u"b", "b");
  W().AddFile(u"d/inner", "inner");

  EXPECT_FALSE(Fs().MoveNoReplace(Path(u"a"), Path(u"b")));
  EXPECT_FALSE(Fs().MoveNoReplace(Path(u"a"), Path(u"d")));
  EXPECT_FALSE(Fs().MoveNoReplace(Path(u"a"), Path(u"a")));
  EXPECT_FALSE(Fs().MoveNoReplace(Path(u"missing"), Path(u"c")));
  EXPECT_FALSE(Fs().MoveNoReplace(Path(u"a"), Path(u"nowhere/c")));
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"a", u"b", u"d/inner"}));
  EXPECT_EQ(W().Bytes(u"b"), "b");

  EXPECT_TRUE(Fs().MoveNoReplace(Path(u"a"), Path(u"d/c")));
  // A directory moves with everything in it.
  EXPECT_TRUE(Fs().MoveNoReplace(Path(u"d"), Path(u"e")));
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"b", u"e/c", u"e/inner"}));
  EXPECT_EQ(W().Bytes(u"e/c"), "a");
}

TEST_P(PlatformContract, LinkGivesASecondNameThatOutlivesTheReplacedOriginal) {
  W().AddFile(u"g", "original");
  W().AddFile(u"g.old", "stale");
  ASSERT_TRUE(Fs().LinkReplacing(Path(u"g"), Path(u"g.old")));
  EXPECT_TRUE(Fs().LinkReplacing(Path(u"g"), Path(u"g.old")));  // already the same file
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"g", u"g.old"}));
  EXPECT_EQ(W().Bytes(u"g.old"), "original");

  std::unique_ptr<AtomicFile> patched = Fs().CreateAtomicFile(Path(u"g"));
  ASSERT_NE(patched, nullptr);
  ASSERT_TRUE(patched->Write("patched"));
  ASSERT_TRUE(patched->Commit());
  EXPECT_EQ(W().Bytes(u"g"), "patched");
  EXPECT_EQ(W().Bytes(u"g.old"), "original");

  // Restoring a second name over the file it names leaves one name, as any move does.
  W().AddFile(u"h", "h");
  ASSERT_TRUE(Fs().LinkReplacing(Path(u"h"), Path(u"h.old")));
  EXPECT_TRUE(Fs().MoveReplacing(Path(u"h.old"), Path(u"h")));
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"g", u"g.old", u"h"}));
  EXPECT_EQ(W().Bytes(u"h"), "h");

  W().AddDirectory(u"d");
  EXPECT_FALSE(Fs().LinkReplacing(Path(u"missing"), Path(u"m.old")));
  EXPECT_FALSE(Fs().LinkReplacing(Path(u"d"), Path(u"d.old")));
  EXPECT_FALSE(Fs().LinkReplacing(Path(u"h"), Path(u"d")));
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"g", u"g.old", u"h"}));
}

TEST_P(PlatformContract, DeleteRemovesFilesOnly) {
  W().AddFile(u"a", "a");
  W().AddFile(u"d/inner", "inner");
  W().AddDirectory(u"empty");

  EXPECT_FALSE(Fs().DeleteFile(Path(u"d")));
  EXPECT_FALSE(Fs().DeleteFile(Path(u"empty")));
  EXPECT_FALSE(Fs().DeleteFile(Path(u"missing")));
  EXPECT_TRUE(W().IsDirectory(u"empty"));
  EXPECT_TRUE(Fs().DeleteFile(Path(u"a")));
  EXPECT_FALSE(Fs().DeleteFile(Path(u"a")));
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"d/inner"}));
}

#ifdef _WIN32
constexpr bool kReadOnlyAttribute = true;
#else
constexpr bool kReadOnlyAttribute = false;
#endif

// Windows deletes no read-only file and puts no other file in its place until the attribute is
// cleared. POSIX has no such attribute: a file's permission bits refuse neither.
TEST_P(PlatformContract, ReadOnlyFileIsRefusedOnlyWhereThePlatformHasTheAttribute) {
  struct Case {
    const char* name;
    std::function<bool(const std::u16string& readOnly, const std::u16string& other)> run;
  };
  FileSystem& fs = Fs();
  const std::vector<Case> cases = {
      {"delete", [&](const auto& readOnly, const auto&) { return fs.DeleteFile(readOnly).ok; }},
      {"move over", [&](const auto& readOnly,
                        const auto& other) { return fs.MoveReplacing(other, readOnly).ok; }},
      {"copy over", [&](const auto& readOnly,
                        const auto& other) { return fs.CopyReplacing(other, readOnly).ok; }},
      {"link over", [&](const auto& readOnly,
                        const auto& other) { return fs.LinkReplacing(other, readOnly).ok; }},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::u16string readOnly = u"ro" + std::u16string(1, u'0' + i);
    const std::u16string other = u"other" + std::u16string(1, u'0' + i);
    W().AddFile(readOnly, "kept");
    W().AddFile(other, "other");
    W().MarkReadOnly(readOnly);
    EXPECT_EQ(fs.IsReadOnly(Path(readOnly)), kReadOnlyAttribute);
    EXPECT_FALSE(fs.IsReadOnly(Path(other)));
    EXPECT_EQ(c.run(Path(readOnly), Path(other)), !kReadOnlyAttribute);
    if (kReadOnlyAttribute) {
      EXPECT_EQ(W().Bytes(readOnly), "kept");
      ASSERT_TRUE(fs.SetReadOnly(Path(readOnly), false));
      EXPECT_FALSE(fs.IsReadOnly(Path(readOnly)));
      EXPECT_FALSE(W().IsMarkedReadOnly(readOnly));
      EXPECT_TRUE(c.run(Path(readOnly), Path(other)));
    }
  }
  EXPECT_FALSE(fs.IsReadOnly(Path(u"missing")));
  EXPECT_FALSE(fs.SetReadOnly(Path(u"missing"), true) && kReadOnlyAttribute);
}

// The backup of a read-only game file is a second name of it; the patched file then takes the
// game file's place, read-only like the file it replaced, and leaves the backup whole.
TEST_P(PlatformContract, ReadOnlyFileIsRewrittenAndStaysReadOnly) {
  W().AddFile(u"g", "original");
  W().MarkReadOnly(u"g");
  ASSERT_TRUE(Fs().LinkReplacing(Path(u"g"), Path(u"g.old")));
  EXPECT_TRUE(W().IsMarkedReadOnly(u"g.old"));

  std::unique_ptr<AtomicFile> patched = Fs().CreateAtomicFile(Path(u"g"));
  ASSERT_NE(patched, nullptr);
  ASSERT_TRUE(patched->Write("patched"));
  ASSERT_TRUE(patched->Commit());
  EXPECT_EQ(W().Bytes(u"g"), "patched");
  EXPECT_TRUE(W().IsMarkedReadOnly(u"g"));
  EXPECT_EQ(Fs().IsReadOnly(Path(u"g")), kReadOnlyAttribute);
  EXPECT_EQ(W().Bytes(u"g.old"), "original");
  // Windows replaces the file only once its attribute is cleared, which its other name keeps
  // showing; a rename on POSIX leaves the replaced file's bits alone.
  EXPECT_EQ(W().IsMarkedReadOnly(u"g.old"), !kReadOnlyAttribute);
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"g", u"g.old"}));
}

TEST_P(PlatformContract, ReadWholeFile) {
  const std::string content = std::string("\xEF\xBB\xBFline\r\n\0", 10) + std::string(100000, 'x');
  W().AddFile(u"f", content);
  W().AddFile(u"empty", "");
  W().AddDirectory(u"dir");

  std::string bytes = "stale";
  EXPECT_EQ(Fs().ReadWholeFile(Path(u"f"), &bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes, content);
  EXPECT_EQ(Fs().ReadWholeFile(Path(u"empty"), &bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes, "");
  bytes = "stale";
  EXPECT_EQ(Fs().ReadWholeFile(Path(u"missing"), &bytes), ReadStatus::kCannotOpen);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(Fs().ReadWholeFile(Path(u"dir"), &bytes), ReadStatus::kCannotOpen);
}

TEST_P(PlatformContract, AtomicFileReachesTargetOnlyOnCommit) {
  W().AddFile(u"t", "old");
  auto file = Fs().CreateAtomicFile(Path(u"t"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new "));
  EXPECT_TRUE(file->Write(std::string("content\0", 8)));
  EXPECT_EQ(W().Bytes(u"t"), "old");
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(W().Bytes(u"t"), std::string("new content\0", 12));
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"t"}));

  // A committed file is finished.
  EXPECT_FALSE(file->Write("more"));
  EXPECT_FALSE(file->Commit());
  file.reset();
  EXPECT_EQ(W().Bytes(u"t"), std::string("new content\0", 12));

  auto fresh = Fs().CreateAtomicFile(Path(u"d/fresh"));
  EXPECT_EQ(fresh, nullptr);  // no directory d
  W().AddDirectory(u"d");
  fresh = Fs().CreateAtomicFile(Path(u"d/fresh"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->Commit());
  EXPECT_EQ(W().Bytes(u"d/fresh"), "");
}

// A sealed file waits under its temporary name beside the target, which stays as it was, until
// it is published; making it durable in between, with paths that name nothing beside it,
// changes nothing that can be seen. A sealed file never published leaves nothing behind.
TEST_P(PlatformContract, ASealedFileTakesItsNameWhenPublished) {
  W().AddFile(u"t", "old");
  auto file = Fs().CreateAtomicFile(Path(u"t"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new"));
  EXPECT_TRUE(file->Seal());
  EXPECT_FALSE(file->Write("more"));
  EXPECT_EQ(W().Bytes(u"t"), "old");
  const std::u16string temporary = file->TemporaryPath();
  EXPECT_EQ(temporary, TemporaryPathBeside(Path(u"t"), 0));
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{TemporaryFileName(u"t", 0), u"t"}));
  EXPECT_TRUE(Fs().MakeDurable({temporary, Path(u"missing"), Path(u""), Path(u".")}));
  EXPECT_TRUE(Fs().MakeDurable({}));
  EXPECT_TRUE(file->Publish());
  EXPECT_EQ(W().Bytes(u"t"), "new");
  EXPECT_FALSE(file->Publish());
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"t"}));
  EXPECT_TRUE(Fs().MakeDurable({Path(u"t"), Path(u"")}));

  auto dropped = Fs().CreateAtomicFile(Path(u"t"));
  ASSERT_NE(dropped, nullptr);
  EXPECT_TRUE(dropped->Write("dropped"));
  EXPECT_TRUE(dropped->Seal());
  dropped.reset();
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"t"}));
  EXPECT_EQ(W().Bytes(u"t"), "new");
}

// Discarded, a write leaves nothing: a sealed file's temporary file goes, the target stays as it
// was, and the file is done; a write never sealed, or discarded twice, has nothing left to go.
TEST_P(PlatformContract, ADiscardedFileLeavesNothingAndSaysSo) {
  W().AddFile(u"t", "old");
  auto sealed = Fs().CreateAtomicFile(Path(u"t"));
  ASSERT_NE(sealed, nullptr);
  EXPECT_TRUE(sealed->Write("new"));
  EXPECT_TRUE(sealed->Seal());
  ASSERT_EQ(W().Files(), (std::vector<std::u16string>{TemporaryFileName(u"t", 0), u"t"}));
  EXPECT_TRUE(sealed->Discard());
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"t"}));
  EXPECT_FALSE(sealed->Publish());
  EXPECT_TRUE(sealed->Discard());
  sealed.reset();
  EXPECT_EQ(W().Bytes(u"t"), "old");

  auto written = Fs().CreateAtomicFile(Path(u"t"));
  ASSERT_NE(written, nullptr);
  EXPECT_TRUE(written->Write("unsealed"));
  EXPECT_TRUE(written->Discard());
  EXPECT_FALSE(written->Commit());
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"t"}));
  EXPECT_EQ(W().Bytes(u"t"), "old");
}

// Only an empty folder is removed; a folder holding anything, a file and a missing name are
// refused and stay as they are.
TEST_P(PlatformContract, RemoveDirectoryRemovesOnlyAnEmptyFolder) {
  W().AddDirectory(u"empty");
  W().AddFile(u"full/inner", "inner");
  W().AddDirectory(u"outer/emptied");
  W().AddFile(u"a", "a");

  EXPECT_FALSE(Fs().RemoveDirectory(Path(u"full")));
  EXPECT_FALSE(Fs().RemoveDirectory(Path(u"outer")));
  EXPECT_FALSE(Fs().RemoveDirectory(Path(u"a")));
  EXPECT_FALSE(Fs().RemoveDirectory(Path(u"missing")));
  EXPECT_TRUE(W().IsDirectory(u"full"));
  EXPECT_TRUE(W().IsDirectory(u"outer"));
  EXPECT_EQ(W().Bytes(u"a"), "a");

  EXPECT_TRUE(Fs().RemoveDirectory(Path(u"empty")));
  EXPECT_FALSE(W().IsDirectory(u"empty"));
  EXPECT_FALSE(Fs().RemoveDirectory(Path(u"empty")));
  EXPECT_TRUE(Fs().RemoveDirectory(Path(u"outer/emptied")));
  EXPECT_TRUE(Fs().RemoveDirectory(Path(u"outer")));
  std::vector<DirEntry> entries;
  ASSERT_TRUE(Fs().ListDirectory(Path(u""), &entries));
  EXPECT_EQ(Names(entries), (std::vector<std::u16string>{u"a", u"full"}));
  EXPECT_TRUE(Fs().MakeDurable({Path(u"")}));
}

TEST_P(PlatformContract, AbandonedAtomicFileLeavesNoTrace) {
  W().AddFile(u"t", "old");
  for (const std::u16string_view name : {u"t", u"new"}) {
    auto file = Fs().CreateAtomicFile(Path(name));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write("abandoned"));
  }
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"t"}));
  EXPECT_EQ(W().Bytes(u"t"), "old");
}

TEST_P(PlatformContract, AtomicCommitFailsWhenADirectoryIsInTheWay) {
  W().AddFile(u"d/inner", "inner");
  auto file = Fs().CreateAtomicFile(Path(u"d"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("bytes"));
  EXPECT_FALSE(file->Commit());
  EXPECT_TRUE(W().IsDirectory(u"d"));
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"d/inner"}));
}

TEST_P(PlatformContract, PathHoldingNulFails) {
  W().AddFile(u"a", "a");
  W().AddDirectory(u"d");
  const std::u16string a = Path(u"a");
  const std::u16string aNul = a + u'\0' + u"x";
  const std::u16string bNul = Path(u"b") + u'\0' + u"x";
  std::vector<DirEntry> entries;
  std::string bytes;

  EXPECT_FALSE(Fs().ListDirectory(Path(u"d") + u'\0', &entries));
  EXPECT_FALSE(Fs().CopyReplacing(aNul, Path(u"b")));
  EXPECT_FALSE(Fs().CopyReplacing(a, bNul));
  EXPECT_FALSE(Fs().MoveNoReplace(aNul, Path(u"b")));
  EXPECT_FALSE(Fs().MoveNoReplace(a, bNul));
  EXPECT_FALSE(Fs().DeleteFile(aNul));
  EXPECT_EQ(Fs().ReadWholeFile(aNul, &bytes), ReadStatus::kCannotOpen);
  EXPECT_EQ(Fs().CreateAtomicFile(aNul), nullptr);
  EXPECT_EQ(Fs().CreateAtomicFile(bNul), nullptr);

  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"a"}));
  EXPECT_EQ(W().Bytes(u"a"), "a");
}

// What another run of the tool would get: asked from another thread, where a Windows mutex is not
// the asking thread's already.
FolderLockResult LockFromAnotherThread(FileSystem& fs, const std::u16string& folder) {
  FolderLockResult result = FolderLockResult::kLocked;
  std::thread([&] {
    std::unique_ptr<FolderLock> lock;
    result = fs.LockFolder(folder, 0, &lock);
  }).join();
  return result;
}

// A folder's lock keeps every other lock of that folder out, however the folder is spelled,
// until it is destroyed; it makes nothing in the folder; what is no folder cannot be locked.
TEST_P(PlatformContract, AFolderLockKeepsOutEveryOtherLockOfTheFolderUntilReleased) {
  W().AddDirectory(u"game");
  W().AddDirectory(u"other");
  W().AddFile(u"file", "f");
  std::unique_ptr<FolderLock> lock;
  ASSERT_EQ(Fs().LockFolder(Path(u"game"), 0, &lock), FolderLockResult::kLocked);
  ASSERT_NE(lock, nullptr);

  for (const std::u16string& spelling :
       {Path(u"game"), Path(u"game") + kPathSeparator,
        Path(u"") + kPathSeparator + u"game" + kPathSeparator + kPathSeparator}) {
    EXPECT_EQ(LockFromAnotherThread(Fs(), spelling), FolderLockResult::kHeldElsewhere)
        << Utf16ToUtf8(spelling);
  }
  EXPECT_EQ(LockFromAnotherThread(Fs(), Path(u"other")), FolderLockResult::kLocked);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(Fs().ListDirectory(Path(u"game"), &entries));
  EXPECT_TRUE(entries.empty());

  lock.reset();
  EXPECT_EQ(LockFromAnotherThread(Fs(), Path(u"game")), FolderLockResult::kLocked);

  std::unique_ptr<FolderLock> none;
  EXPECT_EQ(Fs().LockFolder(Path(u"missing"), 0, &none), FolderLockResult::kCannotLock);
  EXPECT_EQ(Fs().LockFolder(Path(u"file"), 0, &none), FolderLockResult::kCannotLock);
  EXPECT_EQ(Fs().LockFolder(Path(u"game") + u'\0', 0, &none), FolderLockResult::kCannotLock);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(W().Files(), (std::vector<std::u16string>{u"file"}));
}

// ---- The fake's own features ----

std::u16string P(std::u16string_view relative) { return WithSeparator(relative); }

std::u16string In(const std::u16string& dir, std::u16string_view name) {
  return dir + kPathSeparator + std::u16string(name);
}

TEST(PlatformFakeTree, PathsAreNormalizedAndParentsCreated) {
  FakeFileSystem fs;
  fs.AddFile(P(u"/g//data/x.txt"), "x");
  fs.AddDirectoryLink(P(u"g/link"));
  fs.AddDirectory(P(u"g/empty/"));

  EXPECT_EQ(fs.FileBytes(P(u"g/data/x.txt")), "x");
  EXPECT_TRUE(fs.IsDirectory(P(u"g/data")));
  EXPECT_TRUE(fs.IsDirectory(P(u"g//empty")));
  EXPECT_TRUE(fs.Exists(P(u"g/link")));
  EXPECT_FALSE(fs.IsDirectory(P(u"g/link")));
  EXPECT_EQ(fs.FileBytes(P(u"g/data")), std::nullopt);
  EXPECT_EQ(fs.AllFiles(), (std::vector<std::u16string>{P(u"g/data/x.txt")}));

  std::vector<DirEntry> entries;
  ASSERT_TRUE(fs.ListDirectory(P(u"g/"), &entries));
  ASSERT_EQ(Names(entries), (std::vector<std::u16string>{u"data", u"empty", u"link"}));
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_FALSE(entries[2].isDirectory);
  EXPECT_TRUE(entries[2].isDirectoryLink);

  // A link is an entry to test by name, not a file or directory to work on.
  std::string bytes;
  EXPECT_EQ(fs.ReadWholeFile(P(u"g/link"), &bytes), ReadStatus::kCannotOpen);
  EXPECT_FALSE(fs.ListDirectory(P(u"g/link"), &entries));
  EXPECT_TRUE(fs.DeleteFile(P(u"g/link")));
  EXPECT_FALSE(fs.Exists(P(u"g/link")));
}

// A link to a file outside the tree, as tests make one: listed as special, read as its target,
// moved as it is; a copy of it is a plain file, and it gets no second name.
TEST(PlatformFakeTree, ASpecialFileIsListedAsSuchAndReadsAsItsTarget) {
  FakeFileSystem fs;
  fs.AddSpecialFile(P(u"g/link.txt"), "outside");
  fs.AddFile(P(u"g/plain.txt"), "inside");

  std::vector<DirEntry> entries;
  ASSERT_TRUE(fs.ListDirectory(P(u"g"), &entries));
  ASSERT_EQ(Names(entries), (std::vector<std::u16string>{u"link.txt", u"plain.txt"}));
  EXPECT_TRUE(entries[0].isSpecial);
  EXPECT_FALSE(entries[0].isDirectory || entries[0].isDirectoryLink);
  EXPECT_FALSE(entries[1].isSpecial);
  std::string bytes;
  EXPECT_EQ(fs.ReadWholeFile(P(u"g/link.txt"), &bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes, "outside");

  EXPECT_FALSE(fs.LinkReplacing(P(u"g/link.txt"), P(u"g/second.txt")));
  ASSERT_TRUE(fs.CopyReplacing(P(u"g/link.txt"), P(u"g/copy.txt")));
  ASSERT_TRUE(fs.MoveReplacing(P(u"g/link.txt"), P(u"g/moved.txt")));
  ASSERT_TRUE(fs.ListDirectory(P(u"g"), &entries));
  ASSERT_EQ(Names(entries), (std::vector<std::u16string>{u"copy.txt", u"moved.txt", u"plain.txt"}));
  EXPECT_FALSE(entries[0].isSpecial);
  EXPECT_TRUE(entries[1].isSpecial);
  EXPECT_EQ(fs.FileBytes(P(u"g/copy.txt")), "outside");
}

TEST(PlatformFakeTree, SetupThatContradictsTheTreeThrows) {
  FakeFileSystem fs;
  fs.AddFile(P(u"g/file"), "x");
  EXPECT_THROW(fs.AddFile(P(u"g/file/inner"), ""), std::logic_error);
  EXPECT_THROW(fs.AddFile(P(u"g"), ""), std::logic_error);
  EXPECT_THROW(fs.AddDirectory(P(u"g/file")), std::logic_error);
}

TEST(PlatformFakeJournal, RecordsSucceededOperationsWithPathsAsPassed) {
  FakeFileSystem fs;
  fs.AddFile(P(u"g/a"), "a");
  std::vector<DirEntry> entries;
  std::string bytes;

  EXPECT_TRUE(fs.ListDirectory(P(u"g//"), &entries));
  EXPECT_EQ(fs.ReadWholeFile(P(u"g/a"), &bytes), ReadStatus::kOk);
  EXPECT_TRUE(fs.CopyReplacing(P(u"g/a"), P(u"g/b")));
  EXPECT_FALSE(fs.MoveNoReplace(P(u"g/a"), P(u"g/b")));  // failed: not recorded
  EXPECT_TRUE(fs.MoveNoReplace(P(u"g/a"), P(u"g/c")));
  EXPECT_TRUE(fs.DeleteFile(P(u"g/b")));
  auto file = fs.CreateAtomicFile(P(u"g/w"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("w"));
  EXPECT_TRUE(file->Commit());
  auto abandoned = fs.CreateAtomicFile(P(u"g/x"));
  abandoned.reset();

  EXPECT_EQ(fs.Journal(), (std::vector<std::u16string>{
                              u"list " + P(u"g//"),
                              u"read " + P(u"g/a"),
                              u"copy " + P(u"g/a") + u" -> " + P(u"g/b"),
                              u"move " + P(u"g/a") + u" -> " + P(u"g/c"),
                              u"delete " + P(u"g/b"),
                              u"write " + P(u"g/w"),
                          }));
  EXPECT_EQ(fs.OperationCount(), 10);
}

TEST(PlatformFakeFailures, FailOnStrikesOnlyTheNamedOperationAndPath) {
  struct Case {
    Op op;
    // Runs one operation of the kind on path; true when it succeeded.
    std::function<bool(FakeFileSystem&, const std::u16string&)> run;
  };
  const std::vector<Case> cases = {
      {Op::kList,
       [](FakeFileSystem& fs, const std::u16string& path) {
         std::vector<DirEntry> entries;
         return fs.ListDirectory(In(path, u"dir"), &entries).ok;
       }},
      {Op::kCopy,
       [](FakeFileSystem& fs, const std::u16string& path) {
         return fs.CopyReplacing(In(path, u"file"), In(path, u"copy")).ok;
       }},
      {Op::kMove,
       [](FakeFileSystem& fs, const std::u16string& path) {
         return fs.MoveNoReplace(In(path, u"file"), In(path, u"moved")).ok;
       }},
      {Op::kDelete, [](FakeFileSystem& fs,
                       const std::u16string& path) { return fs.DeleteFile(In(path, u"file")).ok; }},
      {Op::kRead,
       [](FakeFileSystem& fs, const std::u16string& path) {
         std::string bytes;
         const ReadStatus status = fs.ReadWholeFile(In(path, u"file"), &bytes);
         // An injected read failure happens after the file has opened.
         EXPECT_NE(status, ReadStatus::kCannotOpen);
         return status == ReadStatus::kOk;
       }},
      {Op::kCreateAtomic,
       [](FakeFileSystem& fs, const std::u16string& path) {
         return fs.CreateAtomicFile(In(path, u"file")) != nullptr;
       }},
      {Op::kWrite,
       [](FakeFileSystem& fs, const std::u16string& path) {
         auto file = fs.CreateAtomicFile(In(path, u"file"));
         const bool written = file->Write("new").ok;
         const bool committed = file->Commit().ok;
         EXPECT_EQ(written, committed);  // a failed write spoils the commit
         return committed;
       }},
      {Op::kCommit,
       [](FakeFileSystem& fs, const std::u16string& path) {
         auto file = fs.CreateAtomicFile(In(path, u"file"));
         EXPECT_TRUE(file->Write("new"));
         return file->Commit().ok;
       }},
      {Op::kSetReadOnly,
       [](FakeFileSystem& fs, const std::u16string& path) {
         return fs.SetReadOnly(In(path, u"file"), true).ok;
       }},
      {Op::kRemoveDirectory,
       [](FakeFileSystem& fs, const std::u16string& path) {
         const bool removed = fs.RemoveDirectory(In(path, u"dir")).ok;
         if (removed) fs.AddDirectory(In(path, u"dir"));
         return removed;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    FakeFileSystem fs;
    for (const std::u16string dir : {u"hit", u"miss"}) {
      fs.AddFile(In(dir, u"file"), "old");
      fs.AddDirectory(In(dir, u"dir"));
    }
    fs.FailOn(c.op,
              In(u"hit", c.op == Op::kList || c.op == Op::kRemoveDirectory ? u"dir" : u"file"));

    EXPECT_FALSE(c.run(fs, u"hit"));
    EXPECT_EQ(fs.FileBytes(P(u"hit/file")), "old");
    EXPECT_TRUE(fs.Exists(P(u"hit/dir")));
    EXPECT_EQ(fs.AllFiles(), (std::vector<std::u16string>{P(u"hit/file"), P(u"miss/file")}));
    EXPECT_TRUE(c.run(fs, u"miss"));
    // The failure stays armed.
    EXPECT_FALSE(c.run(fs, u"hit"));
  }
}

// A failure carries the kind it was given, and its text, in the failing call's own status; a
// write's failure stays the file's, and the commit after it tells it again.
TEST(PlatformFakeFailures, AFailureTellsTheKindItWasGivenInItsStatus) {
  FakeFileSystem fs;
  fs.AddFile(P(u"g/a"), "a");
  fs.FailOn(Op::kWrite, P(u"g/a"), ErrorKind::kDiskFull);
  fs.FailOn(Op::kDelete, P(u"g/a"), ErrorKind::kHeld);
  fs.FailOn(Op::kMove, P(u"g/a"));
  fs.FailOn(Op::kFlush, P(u"g/b"), ErrorKind::kDiskFull);

  auto file = fs.CreateAtomicFile(P(u"g/a"));
  ASSERT_NE(file, nullptr);
  const FileStatus written = file->Write("new");
  EXPECT_FALSE(written);
  EXPECT_EQ(written.kind, ErrorKind::kDiskFull);
  EXPECT_EQ(written.reason, u"no space left on the test file system's disk");
  // The commit of a file whose write failed keeps the write's reason.
  const FileStatus committed = file->Commit();
  EXPECT_FALSE(committed);
  EXPECT_EQ(committed.kind, ErrorKind::kDiskFull);
  const FileStatus deleted = fs.DeleteFile(P(u"g/a"));
  EXPECT_EQ(deleted.kind, ErrorKind::kHeld);
  EXPECT_EQ(deleted.reason, u"held open by another program (test file system)");
  const FileStatus moved = fs.MoveNoReplace(P(u"g/a"), P(u"g/b"));
  EXPECT_FALSE(moved);
  EXPECT_EQ(moved.kind, ErrorKind::kOther);
  EXPECT_EQ(moved.reason, u"refused by the test file system");
  // A flush names the path it failed at, among those it was given.
  const FileStatus flushed = fs.MakeDurable({P(u"g/a"), P(u"g/b"), P(u"g")});
  EXPECT_FALSE(flushed);
  EXPECT_EQ(flushed.kind, ErrorKind::kDiskFull);
  EXPECT_EQ(flushed.path, P(u"g/b"));
  std::vector<DirEntry> entries;
  const FileStatus listed = fs.ListDirectory(P(u"g"), &entries);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(listed.reason.empty());
  // A missing file reads as one that cannot be opened, with a reason.
  std::string bytes;
  const ReadResult read = fs.ReadWholeFile(P(u"g/missing"), &bytes);
  EXPECT_EQ(read, ReadStatus::kCannotOpen);
  EXPECT_EQ(read.failure.reason, u"refused by the test file system");
}

// A file another program holds open keeps every name it has until it is let go: none can be
// deleted, renamed or replaced, and a holder that shares no reading stops reads and copies too.
// A second name can still be made, and the rest of the tree is not held.
TEST(PlatformFakeHeld, AHeldFileKeepsEveryNameUntilLetGo) {
  for (const bool sharesReading : {true, false}) {
    SCOPED_TRACE(sharesReading);
    FakeFileSystem fs;
    fs.AddFile(P(u"g/a"), "a");
    fs.AddFile(P(u"g/other"), "other");
    fs.HoldOpen(P(u"g/a"), sharesReading);
    const auto held = [](const FileStatus& status) {
      return !status && status.kind == ErrorKind::kHeld;
    };

    EXPECT_TRUE(fs.LinkReplacing(P(u"g/a"), P(u"g/a.old")));
    for (const char16_t* name : {u"g/a", u"g/a.old"}) {
      SCOPED_TRACE(Utf16ToUtf8(name));
      EXPECT_TRUE(held(fs.DeleteFile(P(name))));
      EXPECT_TRUE(held(fs.MoveNoReplace(P(name), P(u"g/moved"))));
      EXPECT_TRUE(held(fs.MoveReplacing(P(name), P(u"g/other"))));
      EXPECT_TRUE(held(fs.MoveReplacing(P(u"g/other"), P(name))));
      EXPECT_TRUE(held(fs.CopyReplacing(P(u"g/other"), P(name))));
      EXPECT_TRUE(held(fs.LinkReplacing(P(u"g/other"), P(name))));
      auto file = fs.CreateAtomicFile(P(name));
      ASSERT_NE(file, nullptr);
      EXPECT_TRUE(file->Write("new"));
      EXPECT_TRUE(held(file->Commit()));
      std::string bytes;
      const ReadResult read = fs.ReadWholeFile(P(name), &bytes);
      const FileStatus copied = fs.CopyReplacing(P(name), P(u"g/copy"));
      if (sharesReading) {
        EXPECT_TRUE(read == ReadStatus::kOk && copied);
      } else {
        EXPECT_TRUE(held(read.failure));
        EXPECT_TRUE(held(copied));
      }
    }
    EXPECT_EQ(fs.FileBytes(P(u"g/a")), "a");
    EXPECT_EQ(fs.FileBytes(P(u"g/other")), "other");
    EXPECT_TRUE(fs.MoveReplacing(P(u"g/other"), P(u"g/elsewhere")));

    fs.StopFailing();
    EXPECT_TRUE(fs.MoveReplacing(P(u"g/a.old"), P(u"g/a")));
    EXPECT_TRUE(fs.DeleteFile(P(u"g/a")));
  }
}

// The read-only mark goes with its file: a move takes it along, a copy and a rewrite get it, the
// names of one file share it. Playing Windows, changes to it are journaled.
// Another process that holds a folder is played by the test; a copy of the tree is a disk that
// no run holds.
TEST(PlatformFakeFolderLock, AnotherHolderKeepsItOrLetsGoWhileALockWaits) {
  FakeFileSystem fs;
  fs.AddDirectory(P(u"g"));
  std::unique_ptr<FolderLock> lock;
  fs.SetOtherHolder(P(u"g"), FakeFileSystem::OtherHolder::kKeepsIt);
  EXPECT_EQ(fs.LockFolder(P(u"g"), 5000, &lock), FolderLockResult::kHeldElsewhere);
  EXPECT_EQ(fs.LockFolder(P(u"g"), 5000, &lock), FolderLockResult::kHeldElsewhere);

  fs.SetOtherHolder(P(u"g"), FakeFileSystem::OtherHolder::kLetsGoWithinAWait);
  EXPECT_EQ(fs.LockFolder(P(u"g"), 0, &lock), FolderLockResult::kHeldElsewhere);
  EXPECT_EQ(fs.LockFolder(P(u"g"), 5000, &lock), FolderLockResult::kLocked);
  EXPECT_TRUE(fs.FolderLocked(P(u"g/")));

  FakeFileSystem copy = fs;
  EXPECT_FALSE(copy.FolderLocked(P(u"g")));
  std::unique_ptr<FolderLock> inCopy;
  EXPECT_EQ(copy.LockFolder(P(u"g"), 0, &inCopy), FolderLockResult::kLocked);
  lock.reset();
  EXPECT_FALSE(fs.FolderLocked(P(u"g")));
  EXPECT_TRUE(copy.FolderLocked(P(u"g")));
  EXPECT_EQ(fs.OperationCount(), 0);
  EXPECT_TRUE(fs.Journal().empty());
}

TEST(PlatformFakeReadOnly, MarkGoesWithTheFile) {
  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows);
    FakeFileSystem fs;
    if (windows) fs.PlayWindows();
    fs.AddFile(P(u"g/a"), "a");
    fs.AddFile(P(u"g/plain"), "plain");
    fs.MarkReadOnly(P(u"g/a"), true);
    EXPECT_EQ(fs.IsReadOnly(P(u"g/a")), windows);
    ASSERT_TRUE(fs.MoveNoReplace(P(u"g/a"), P(u"g/b")));
    ASSERT_TRUE(fs.CopyReplacing(P(u"g/b"), P(u"g/copy")));
    ASSERT_TRUE(fs.LinkReplacing(P(u"g/b"), P(u"g/link")));
    for (const char16_t* name : {u"g/b", u"g/copy", u"g/link"}) {
      EXPECT_TRUE(fs.IsMarkedReadOnly(P(name))) << Utf16ToUtf8(name);
    }
    EXPECT_FALSE(fs.IsMarkedReadOnly(P(u"g/plain")));

    // SetReadOnly is Windows' call: on POSIX there is no attribute it could change.
    EXPECT_TRUE(fs.SetReadOnly(P(u"g/link"), false));
    EXPECT_EQ(fs.IsMarkedReadOnly(P(u"g/b")), !windows);
    EXPECT_EQ(fs.IsMarkedReadOnly(P(u"g/link")), !windows);
    EXPECT_TRUE(fs.IsMarkedReadOnly(P(u"g/copy")));
    EXPECT_TRUE(fs.SetReadOnly(P(u"g/b"), true));
    EXPECT_TRUE(fs.IsMarkedReadOnly(P(u"g/link")));
    EXPECT_FALSE(fs.SetReadOnly(P(u"g"), true));  // a directory has no such mark

    std::vector<std::u16string> attribs;
    for (const std::u16string& entry : fs.Journal()) {
      if (entry.starts_with(u"attrib ")) attribs.push_back(entry);
    }
    const std::vector<std::u16string> changes = {u"attrib -r " + P(u"g/link"),
                                                 u"attrib +r " + P(u"g/b")};
    EXPECT_EQ(attribs, windows ? changes : std::vector<std::u16string>());
  }
}

TEST(PlatformFakeFailures, FailNthOperationCountsEveryCallOnce) {
  // Five operations of five kinds; the n-th of them fails and no other.
  const auto runAll = [](FakeFileSystem& fs) {
    std::vector<bool> ok;
    std::vector<DirEntry> entries;
    std::string bytes;
    ok.push_back(fs.ListDirectory(P(u"g"), &entries).ok);
    ok.push_back(fs.ReadWholeFile(P(u"g/a"), &bytes) == ReadStatus::kOk);
    auto file = fs.CreateAtomicFile(P(u"g/a"));
    ok.push_back(file != nullptr);
    if (file == nullptr) file = fs.CreateAtomicFile(P(u"g/a"));  // counts, but is not checked
    ok.push_back(file->Write("new").ok);
    ok.push_back(file->Commit().ok);
    return ok;
  };
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    FakeFileSystem fs;
    fs.AddFile(P(u"g/a"), "old");
    fs.FailNthOperation(n);
    const std::vector<bool> ok = runAll(fs);
    for (int i = 1; i <= 5; ++i) {
      // A failed write spoils the commit that follows it.
      const bool expectFail = i == n || (n == 4 && i == 5);
      EXPECT_EQ(ok[i - 1], !expectFail) << "operation " << i;
    }
    EXPECT_EQ(fs.FileBytes(P(u"g/a")), n >= 4 ? "old" : "new");
  }
}

// What a power cut leaves: every disk state of the two models, after a few kinds of change.
std::vector<std::map<std::u16string, std::string>> DiskStates(
    const std::function<void(FakeFileSystem&)>& changes, FakeFileSystem::PowerCutModel model) {
  std::vector<std::map<std::u16string, std::string>> states;
  const auto fresh = [&] {
    FakeFileSystem fs;
    fs.SetPowerCutModel(model);
    fs.AddFile(P(u"g/a"), "old a");
    fs.AddFile(P(u"g/b"), "old b");
    fs.AddDirectory(P(u"h"));
    changes(fs);
    return fs;
  };
  const size_t count = fresh().PowerCutStates();
  for (size_t state = 0; state < count; ++state) {
    FakeFileSystem fs = fresh();
    fs.PowerCut(state);
    std::map<std::u16string, std::string> files;
    for (const std::u16string& file : fs.AllFiles()) files[file] = *fs.FileBytes(file);
    states.push_back(std::move(files));
  }
  return states;
}

TEST(PlatformFakePowerCut, WhatWasNotMadeDurableIsLost) {
  using Model = FakeFileSystem::PowerCutModel;
  using Tree = std::map<std::u16string, std::string>;
  const Tree before = {{P(u"g/a"), "old a"}, {P(u"g/b"), "old b"}};
  // Sealed and published without waiting for the bytes, or committed with them.
  const auto commit = [](FakeFileSystem& fs, bool flush) {
    std::unique_ptr<AtomicFile> file = fs.CreateAtomicFile(P(u"g/a"));
    ASSERT_TRUE(file->Write("new a"));
    if (flush) {
      ASSERT_TRUE(file->Commit());
    } else {
      ASSERT_TRUE(file->Seal());
      ASSERT_TRUE(file->Publish());
    }
  };
  for (Model model : {Model::kInOrder, Model::kLaggingFolders}) {
    SCOPED_TRACE(model == Model::kInOrder ? "in order" : "lagging folders");
    // A flushed commit is on disk when it returns; an unflushed one may land as a name without
    // its bytes, until MakeDurable names the file.
    EXPECT_EQ(DiskStates([&](FakeFileSystem& fs) { commit(fs, true); }, model),
              std::vector<Tree>({{{P(u"g/a"), "new a"}, {P(u"g/b"), "old b"}}}));
    const std::u16string sealed = TemporaryPathBeside(P(u"g/a"), 0);
    EXPECT_EQ(DiskStates([&](FakeFileSystem& fs) { commit(fs, false); }, model),
              std::vector<Tree>({before,
                                 {{P(u"g/a"), "old a"}, {sealed, ""}, {P(u"g/b"), "old b"}},
                                 {{P(u"g/a"), ""}, {P(u"g/b"), "old b"}}}));
    EXPECT_EQ(DiskStates(
                  [&](FakeFileSystem& fs) {
                    commit(fs, false);
                    ASSERT_TRUE(fs.MakeDurable({P(u"g/a"), P(u"g")}));
                  },
                  model),
              std::vector<Tree>({{{P(u"g/a"), "new a"}, {P(u"g/b"), "old b"}}}));
    // A rename and a delete wait in the cache; a rename over a file is durable.
    EXPECT_EQ(DiskStates(
                  [&](FakeFileSystem& fs) {
                    ASSERT_TRUE(fs.MoveNoReplace(P(u"g/a"), P(u"g/c")));
                    ASSERT_TRUE(fs.DeleteFile(P(u"g/b")));
                  },
                  model),
              std::vector<Tree>(
                  {before, {{P(u"g/c"), "old a"}, {P(u"g/b"), "old b"}}, {{P(u"g/c"), "old a"}}}));
    EXPECT_EQ(
        DiskStates([&](FakeFileSystem& fs) { ASSERT_TRUE(fs.MoveReplacing(P(u"g/a"), P(u"g/b"))); },
                   model),
        std::vector<Tree>({{{P(u"g/b"), "old a"}}}));
  }
  // A move between two folders: in order it lands whole or not at all; with lagging folders
  // either half may land alone, so the file may be in both or in neither.
  const auto moveAcross = [](FakeFileSystem& fs) {
    ASSERT_TRUE(fs.MoveNoReplace(P(u"g/a"), P(u"h/a")));
  };
  EXPECT_EQ(DiskStates(moveAcross, Model::kInOrder),
            std::vector<Tree>({before, {{P(u"h/a"), "old a"}, {P(u"g/b"), "old b"}}}));
  std::vector<Tree> lagging = DiskStates(moveAcross, Model::kLaggingFolders);
  std::sort(lagging.begin(), lagging.end());
  std::vector<Tree> expected = {before,
                                {{P(u"g/b"), "old b"}},
                                {{P(u"h/a"), "old a"}, {P(u"g/b"), "old b"}},
                                {{P(u"g/a"), "old a"}, {P(u"h/a"), "old a"}, {P(u"g/b"), "old b"}}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lagging, expected);
  // A folder's removal waits in the cache like a delete, until its parent is made durable; so
  // does a discarded sealed file's, which may come back, without its bytes.
  const auto removeFolder = [](FakeFileSystem& fs) { ASSERT_TRUE(fs.RemoveDirectory(P(u"h"))); };
  for (Model model : {Model::kInOrder, Model::kLaggingFolders}) {
    std::vector<bool> folderThere;
    const auto fresh = [&] {
      FakeFileSystem fs;
      fs.SetPowerCutModel(model);
      fs.AddDirectory(P(u"h"));
      removeFolder(fs);
      return fs;
    };
    for (size_t state = 0; state < fresh().PowerCutStates(); ++state) {
      FakeFileSystem fs = fresh();
      fs.PowerCut(state);
      folderThere.push_back(fs.IsDirectory(P(u"h")));
    }
    EXPECT_EQ(folderThere, (std::vector<bool>{true, false}));
    FakeFileSystem flushed = fresh();
    ASSERT_TRUE(flushed.MakeDurable({P(u"")}));
    EXPECT_EQ(flushed.PowerCutStates(), 1u);
  }
  Tree comesBack = before;
  comesBack[TemporaryPathBeside(P(u"g/a"), 0)] = "";
  EXPECT_EQ(DiskStates(
                [](FakeFileSystem& fs) {
                  std::unique_ptr<AtomicFile> file = fs.CreateAtomicFile(P(u"g/a"));
                  ASSERT_TRUE(file->Write("new a"));
                  ASSERT_TRUE(file->Seal());
                  ASSERT_TRUE(file->Discard());
                },
                Model::kInOrder),
            std::vector<Tree>({before, comesBack, before}));
  // A file in a folder whose own name never reached the disk is lost with the folder.
  const auto newFolder = [](FakeFileSystem& fs) {
    ASSERT_TRUE(fs.CreateDirectory(P(u"g/new"), false));
    ASSERT_TRUE(fs.CopyReplacing(P(u"g/a"), P(u"g/new/a")));
  };
  for (const Tree& state : DiskStates(newFolder, Model::kLaggingFolders)) {
    EXPECT_TRUE(state == before ||
                state ==
                    Tree({{P(u"g/a"), "old a"}, {P(u"g/b"), "old b"}, {P(u"g/new/a"), "old a"}}));
  }
}

}  // namespace
}  // namespace tavro
