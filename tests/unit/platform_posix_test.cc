// What the POSIX file system and console do beyond the shared contract (platform_fake_test.cc):
// links, names, temporary files, permissions and real I/O failures.
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/real_platform.h"
#include "platform/temporary_name.h"

namespace tavro {
namespace {

namespace stdfs = std::filesystem;

class PlatformPosix : public ::testing::Test {
 protected:
  PlatformPosix() : fs_(CreateRealFileSystem()) {
    std::random_device random;
    do {
      root_ = stdfs::temp_directory_path() / ("tavro-posix-" + std::to_string(random()));
    } while (!stdfs::create_directory(root_));
  }
  ~PlatformPosix() override {
    std::error_code ignored;
    stdfs::remove_all(root_, ignored);
  }

  // Native path and tool path of a "/"-separated place below the test directory (UTF-8).
  stdfs::path N(const std::string& relative) const { return root_ / relative; }
  std::u16string U(const std::string& relative) const { return Utf8ToUtf16(N(relative).string()); }

  void Put(const std::string& relative, const std::string& bytes) const {
    stdfs::create_directories(N(relative).parent_path());
    std::ofstream(N(relative), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& relative) const {
    std::ifstream in(N(relative), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // Names in a directory as the OS has them, byte-sorted.
  std::vector<std::string> Listing(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(N(relative))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  stdfs::perms Permissions(const std::string& relative) const {
    return stdfs::status(N(relative)).permissions() & stdfs::perms::mask;
  }

  std::unique_ptr<FileSystem> fs_;
  stdfs::path root_;
};

TEST_F(PlatformPosix, ListDirectoryOrdersNamesAndTellsLinksFromDirectories) {
  for (const char* name : {"b.txt", "B2.txt", "a.txt", "C.txt", "_u", "\xC3\xA9.txt"}) {
    Put(std::string("d/") + name, name);
  }
  stdfs::create_directory(N("d/sub"));
  stdfs::create_directory_symlink("sub", N("d/link"));
  stdfs::create_symlink("nowhere", N("d/dangle"));
  stdfs::create_symlink("a.txt", N("d/flink"));
  ASSERT_EQ(mkfifo(N("d/pipe").c_str(), 0600), 0);

  struct Expected {
    std::u16string name;
    bool isDirectory;
    bool isDirectoryLink;
    bool isSpecial;  // no plain file: links to files or to nothing, pipes
  };
  // ASCII letters compare without case, so "_" (after "Z") and "é" come last.
  const std::vector<Expected> expected = {
      {u"a.txt", false, false, false},      {u"b.txt", false, false, false},
      {u"B2.txt", false, false, false},     {u"C.txt", false, false, false},
      {u"dangle", false, false, true},      {u"flink", false, false, true},
      {u"link", false, true, false},        {u"pipe", false, false, true},
      {u"sub", true, false, false},         {u"_u", false, false, false},
      {u"\u00e9.txt", false, false, false},
  };
  std::vector<DirEntry> entries;
  ASSERT_TRUE(fs_->ListDirectory(U("d"), &entries));
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(Utf16ToUtf8(expected[i].name));
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].isDirectory, expected[i].isDirectory);
    EXPECT_EQ(entries[i].isDirectoryLink, expected[i].isDirectoryLink);
    EXPECT_EQ(entries[i].isSpecial, expected[i].isSpecial);
  }

  // A link to a directory can itself be listed, as the search does with the directory it is given.
  ASSERT_TRUE(fs_->ListDirectory(U("d/link"), &entries));
  EXPECT_TRUE(entries.empty());
}

TEST_F(PlatformPosix, LinkCycleIsNotADirectory) {
  stdfs::create_directories(N("top/inner"));
  stdfs::create_directory_symlink("../..", N("top/inner/up"));  // back to the test directory
  stdfs::create_symlink("self", N("top/inner/self"));           // resolves to nothing but itself

  // Descending where isDirectory says so, as the search does, must come to an end.
  std::vector<std::u16string> visited;
  std::function<void(const std::u16string&, const std::u16string&, int)> walk =
      [&](const std::u16string& dir, const std::u16string& shown, int depth) {
        ASSERT_LT(depth, 10) << "descended into a link";
        std::vector<DirEntry> entries;
        ASSERT_TRUE(fs_->ListDirectory(dir, &entries));
        for (const DirEntry& e : entries) {
          visited.push_back(shown + e.name + (e.isDirectoryLink ? u" (link)" : u""));
          if (e.isDirectory) walk(dir + u"/" + e.name, shown + e.name + u"/", depth + 1);
        }
      };
  walk(U(""), u"", 0);
  EXPECT_EQ(visited, (std::vector<std::u16string>{u"top", u"top/inner", u"top/inner/self",
                                                  u"top/inner/up (link)"}));
}

TEST_F(PlatformPosix, LinksAtTheTargetAreNotReplaced) {
  Put("a", "a");
  stdfs::create_directory(N("dir"));
  stdfs::create_symlink("nowhere", N("dangle"));
  stdfs::create_directory_symlink("dir", N("dirlink"));

  // A dangling link is something that exists.
  EXPECT_FALSE(fs_->MoveNoReplace(U("a"), U("dangle")));
  EXPECT_FALSE(fs_->MoveNoReplace(U("a"), U("dirlink")));
  // A copy does not put a file in place of a link to a directory.
  EXPECT_FALSE(fs_->CopyReplacing(U("a"), U("dirlink")));

  // Removing a folder removes no link to one, nor the folder it leads to.
  EXPECT_FALSE(fs_->RemoveDirectory(U("dirlink")));
  EXPECT_FALSE(fs_->RemoveDirectory(U("dangle")));

  EXPECT_TRUE(stdfs::is_symlink(N("dangle")));
  EXPECT_TRUE(stdfs::is_symlink(N("dirlink")));
  EXPECT_EQ(Listing(""), (std::vector<std::string>{"a", "dangle", "dir", "dirlink"}));
  EXPECT_TRUE(stdfs::is_empty(N("dir")));
}

// The reason a failure carries is that failure's own, not what a look the call made after it
// left behind.
TEST_F(PlatformPosix, AFailureTellsItsOwnReason) {
  Put("a", "a");
  Put("b", "b");
  stdfs::create_directory(N("dir"));
  const auto reason = [](int error) { return Utf8ToUtf16(std::strerror(error)); };
  const FileStatus exists = fs_->MoveNoReplace(U("a"), U("b"));
  EXPECT_FALSE(exists);
  EXPECT_EQ(exists.reason, reason(EEXIST));
  EXPECT_EQ(fs_->MoveNoReplace(U("missing"), U("c")).reason, reason(ENOENT));
  EXPECT_EQ(fs_->MoveReplacing(U("dir"), U("b")).reason, reason(EISDIR));
  EXPECT_EQ(Get("b"), "b");
  Put("dir/inner", "inner");
  EXPECT_EQ(fs_->RemoveDirectory(U("dir")).reason, reason(ENOTEMPTY));
  // A rename that fails over a folder tells its own reason, not that of the removal of its
  // temporary file after it.
  auto file = fs_->CreateAtomicFile(U("dir"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("x"));
  EXPECT_EQ(file->Commit().reason, reason(EISDIR));
  // Refusals the file system makes before any system call have their reason too.
  EXPECT_EQ(fs_->CopyReplacing(U("dir"), U("c")).reason, reason(EISDIR));
  EXPECT_EQ(fs_->LinkReplacing(U("dir"), U("c")).reason, reason(EPERM));
  EXPECT_EQ(fs_->DeleteFile(std::u16string(u"a\0b", 3)).reason, reason(EINVAL));
  std::string bytes;
  const ReadResult read = fs_->ReadWholeFile(U("dir"), &bytes);
  EXPECT_EQ(read, ReadStatus::kCannotOpen);
  EXPECT_EQ(read.failure.reason, reason(EISDIR));
  EXPECT_EQ(fs_->ReadWholeFile(U("missing"), &bytes).failure.reason, reason(ENOENT));
  FileStatus created;
  EXPECT_EQ(fs_->CreateAtomicFile(U("missing/t.txt"), &created), nullptr);
  EXPECT_EQ(created.reason, reason(ENOENT));
}

// The kinds the tool has its own advice for: a busy file, and a full disk or used-up quota.
TEST(PlatformPosixErrors, SystemErrorKindTellsABusyFileAndAFullDisk) {
  EXPECT_EQ(SystemErrorKind(EBUSY), ErrorKind::kHeld);
  EXPECT_EQ(SystemErrorKind(ETXTBSY), ErrorKind::kHeld);
  EXPECT_EQ(SystemErrorKind(ENOSPC), ErrorKind::kDiskFull);
  EXPECT_EQ(SystemErrorKind(EDQUOT), ErrorKind::kDiskFull);
  for (const int other : {0, EACCES, EPERM, ENOENT, EIO, EROFS, EFBIG, EEXIST}) {
    EXPECT_EQ(SystemErrorKind(other), ErrorKind::kOther) << other;
  }
}

// MakeDurable waits for files from several threads; a wait that failed on one of them is told
// with that file and its own reason, not what the calling thread did meanwhile (here: a hint
// the device refuses as an illegal seek) nor another file's.
TEST_F(PlatformPosix, MakeDurableTellsTheFileAndReasonOfAWaitOnAnotherThread) {
  std::vector<std::u16string> paths;
  for (const char* name : {"a", "b", "c", "d"}) {
    Put(name, name);
    paths.push_back(U(name));
  }
  // The path at index 2 is waited for by the third thread; /dev/null cannot be synced.
  paths.insert(paths.begin() + 2, u"/dev/null");
  errno = EEXIST;
  const FileStatus durable = fs_->MakeDurable(paths);
  EXPECT_FALSE(durable);
  EXPECT_EQ(durable.path, u"/dev/null");
  EXPECT_EQ(durable.reason, Utf8ToUtf16(std::strerror(EINVAL)));
  EXPECT_EQ(durable.kind, ErrorKind::kOther);
  // A path that names nothing is passed over.
  EXPECT_TRUE(fs_->MakeDurable({U("a"), U("missing")}));
}

// A tiny memory file system mounted for the test (where the test may mount one): a write that
// meets its end fails as a full disk, leaving no temporary file, and its free space is told;
// renaming the folder it is mounted on fails as busy.
class SmallDisk {
 public:
  explicit SmallDisk(const stdfs::path& folder) : folder_(folder) {
    stdfs::create_directories(folder);
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  stdfs::path folder_;
  bool mounted_ = false;
};

TEST_F(PlatformPosix, AFullDiskAndABusyFolderAreToldAsSuch) {
  const SmallDisk disk(N("small"));
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::optional<uint64_t> free = fs_->FreeSpace(U("small"));
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
  EXPECT_LE(*free, 64u * 1024);

  const std::string big(256 * 1024, 'x');
  Put("big.wav", big);
  Put("small/t.txt", "old");
  auto file = fs_->CreateAtomicFile(U("small/t.txt"));
  ASSERT_NE(file, nullptr);
  FileStatus written = file->Write(big);
  if (written) written = file->Commit();
  EXPECT_FALSE(written);
  EXPECT_EQ(written.kind, ErrorKind::kDiskFull);
  EXPECT_EQ(written.reason, Utf8ToUtf16(std::strerror(ENOSPC)));
  file.reset();
  const FileStatus copied = fs_->CopyReplacing(U("big.wav"), U("small/t.txt"));
  EXPECT_FALSE(copied);
  EXPECT_EQ(copied.kind, ErrorKind::kDiskFull);
  EXPECT_EQ(Get("small/t.txt"), "old");
  EXPECT_EQ(Listing("small"), (std::vector<std::string>{"t.txt"}));

  EXPECT_EQ(fs_->MoveNoReplace(U("small"), U("moved")).kind, ErrorKind::kHeld);
}

TEST_F(PlatformPosix, ReadFailingAfterOpenIsReadError) {
#ifdef __linux__
  // Opens fine; reading at offset 0 hits unmapped memory and fails with EIO.
  std::string bytes = "stale";
  EXPECT_EQ(fs_->ReadWholeFile(u"/proc/self/mem", &bytes), ReadStatus::kReadError);
  EXPECT_EQ(bytes, "");
#else
  GTEST_SKIP() << "needs /proc/self/mem";
#endif
}

// A read error part way is told as one, as a whole read tells it (the rest of reading in
// pieces is a contract every file system keeps: platform_fake_test.cc).
TEST_F(PlatformPosix, ReadInPiecesTellsAReadErrorPartWay) {
#ifdef __linux__
  const auto ignore = [](std::string_view) {};
  EXPECT_EQ(fs_->ReadInPieces(u"/proc/self/mem", ignore), ReadStatus::kReadError);
#else
  GTEST_SKIP() << "needs /proc/self/mem";
#endif
}

TEST_F(PlatformPosix, PathWithUnpairedSurrogateDoesNotReachAnotherFile) {
  // A lossy conversion would turn a lone surrogate into U+FFFD and so name this file.
  Put("x\xEF\xBF\xBD", "keep");
  for (const char16_t surrogate : {u'\xD800', u'\xDC00'}) {
    SCOPED_TRACE(static_cast<int>(surrogate));
    const std::u16string lone = U("x") + surrogate;
    std::string bytes;
    EXPECT_FALSE(fs_->DeleteFile(lone));
    EXPECT_EQ(fs_->ReadWholeFile(lone, &bytes), ReadStatus::kCannotOpen);
    EXPECT_FALSE(fs_->MoveNoReplace(lone, U("moved")));
    EXPECT_FALSE(fs_->CopyReplacing(U("x\xEF\xBF\xBD"), lone));
    EXPECT_EQ(fs_->CreateAtomicFile(lone), nullptr);
    EXPECT_EQ(Listing(""), (std::vector<std::string>{"x\xEF\xBF\xBD"}));
    EXPECT_EQ(Get("x\xEF\xBF\xBD"), "keep");
  }
}

// The temporary name of the attempt-th try beside t.txt, as the OS has it.
std::string TemporaryOf(const std::u16string& name, int attempt) {
  return Utf16ToUtf8(TemporaryFileName(name, attempt));
}

TEST_F(PlatformPosix, AtomicFileWritesBesideTargetUnderTemporaryName) {
  Put("t.txt", "old");
  auto file = fs_->CreateAtomicFile(U("t.txt"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new"));
  EXPECT_EQ(Listing(""), (std::vector<std::string>{TemporaryOf(u"t.txt", 0), "t.txt"}));
  EXPECT_EQ(Get(TemporaryOf(u"t.txt", 0)), "new");
  EXPECT_EQ(Get("t.txt"), "old");
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(Listing(""), (std::vector<std::string>{"t.txt"}));
  EXPECT_EQ(Get("t.txt"), "new");
}

TEST_F(PlatformPosix, LeftOverTemporaryFileIsNeitherReusedNorRemoved) {
  Put("t.txt", "old");
  Put(TemporaryOf(u"t.txt", 0), "stray");
  auto file = fs_->CreateAtomicFile(U("t.txt"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new"));
  EXPECT_EQ(Get(TemporaryOf(u"t.txt", 1)), "new");

  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(Listing(""), (std::vector<std::string>{TemporaryOf(u"t.txt", 0), "t.txt"}));
  EXPECT_EQ(Get("t.txt"), "new");
  EXPECT_EQ(Get(TemporaryOf(u"t.txt", 0)), "stray");
}

// A name at the file system's limit (255 bytes) can be rewritten, copied and linked: the
// temporary names beside it are short, not the name with something appended.
TEST_F(PlatformPosix, NamesAtTheLengthLimitCanBeRewrittenCopiedAndBackedUp) {
  const std::string longest(255, 'n');
  const std::string forBackup(251, 'b');
  Put(longest, "old");
  Put(forBackup, "game");

  auto file = fs_->CreateAtomicFile(U(longest));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("new"));
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(Get(longest), "new");

  ASSERT_TRUE(fs_->CopyReplacing(U(forBackup), U(longest)));
  EXPECT_EQ(Get(longest), "game");
  ASSERT_TRUE(fs_->LinkReplacing(U(forBackup), U(forBackup + ".old")));
  EXPECT_EQ(Get(forBackup + ".old"), "game");
  EXPECT_EQ(Listing("").size(), 3u);
}

// The backup is a second name of the game file, made where nothing is, over another file, and
// again over itself; no temporary name is left behind.
TEST_F(PlatformPosix, LinkReplacingGivesTheFileASecondName) {
  Put("game.txt", "game");
  Put("other.old", "other");
  const struct {
    const char* target;
    uintmax_t names;  // of the game file, after the link
  } kCases[] = {{"game.txt.old", 2}, {"other.old", 3}, {"game.txt.old", 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    ASSERT_TRUE(fs_->LinkReplacing(U("game.txt"), U(c.target)));
    EXPECT_TRUE(stdfs::equivalent(N("game.txt"), N(c.target)));
    EXPECT_EQ(stdfs::hard_link_count(N("game.txt")), c.names);
    EXPECT_EQ(Listing(""), (std::vector<std::string>{"game.txt", "game.txt.old", "other.old"}));
  }
}

TEST_F(PlatformPosix, PermissionsSurviveRewriteAndCopy) {
  using stdfs::perms;
  Put("game.txt", "old");
  stdfs::permissions(N("game.txt"), perms::owner_read | perms::owner_write | perms::group_read);
  Put("src.wav", "wav");
  stdfs::permissions(N("src.wav"), perms::owner_all | perms::group_read | perms::group_exec);
  Put("existing.wav", "old");
  stdfs::permissions(N("existing.wav"), perms::owner_read | perms::owner_write);

  auto file = fs_->CreateAtomicFile(U("game.txt"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Commit());
  ASSERT_TRUE(fs_->CopyReplacing(U("src.wav"), U("new.wav")));
  ASSERT_TRUE(fs_->CopyReplacing(U("src.wav"), U("existing.wav")));

  EXPECT_EQ(Permissions("game.txt"), perms::owner_read | perms::owner_write | perms::group_read);
  EXPECT_EQ(Permissions("new.wav"), perms::owner_all | perms::group_read | perms::group_exec);
  EXPECT_EQ(Permissions("existing.wav"), perms::owner_all | perms::group_read | perms::group_exec);
}

// A file size limit makes write() fail part way with EFBIG, a real I/O error on the real path.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);  // else the process is killed
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  void (*handler_)(int) = nullptr;
  bool active_ = false;
};

TEST_F(PlatformPosix, WriteErrorLeavesTargetAndNoTemporaryFile) {
  const std::string big(8192, 'x');
  Put("big.wav", big);
  Put("t.txt", "old");

  bool written = true;
  bool committed = true;
  bool copied = true;
  {
    const FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.active());
    auto file = fs_->CreateAtomicFile(U("t.txt"));
    if (file != nullptr) {
      written = file->Write(big).ok;
      committed = file->Commit().ok;
    }
    copied = fs_->CopyReplacing(U("big.wav"), U("t.txt")).ok;
  }
  EXPECT_FALSE(written);
  EXPECT_FALSE(committed);
  EXPECT_FALSE(copied);
  EXPECT_EQ(Get("t.txt"), "old");
  EXPECT_EQ(Listing(""), (std::vector<std::string>{"big.wav", "t.txt"}));
}

// Standard input comes from a file for the length of one test.
// The lock belongs to the folder, not to a path: a relative spelling and a link reach the same
// one. A holder that lets go while another waits hands it over; a holder that is killed lets go.
TEST_F(PlatformPosix, AFolderLockIsTheFoldersAndEndsWithItsProcess) {
  stdfs::create_directories(N("game"));
  stdfs::create_directory_symlink(N("game"), N("link"));
  std::unique_ptr<FolderLock> lock;
  ASSERT_EQ(fs_->LockFolder(U("game"), 0, &lock), FolderLockResult::kLocked);
  const std::u16string relative =
      Utf8ToUtf16(stdfs::relative(N("game"), stdfs::current_path()).string());
  for (const std::u16string& spelling : {relative, U("link"), U("link/../game/.")}) {
    std::unique_ptr<FolderLock> other;
    EXPECT_EQ(fs_->LockFolder(spelling, 0, &other), FolderLockResult::kHeldElsewhere)
        << Utf16ToUtf8(spelling);
  }
  EXPECT_EQ(Listing("game"), std::vector<std::string>{});

  // Waiting: the holder lets go a moment after the wait began.
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lock.reset();
  });
  std::unique_ptr<FolderLock> waited;
  EXPECT_EQ(fs_->LockFolder(U("link"), 20000, &waited), FolderLockResult::kLocked);
  letGo.join();
  waited.reset();

  // Another process holds it, and is killed.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<FolderLock> held;
    const char result = fs_->LockFolder(U("game"), 0, &held) == FolderLockResult::kLocked;
    if (write(ready[1], &result, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char childLocked = 0;
  ASSERT_EQ(read(ready[0], &childLocked, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(childLocked, 1);
  std::unique_ptr<FolderLock> mine;
  EXPECT_EQ(fs_->LockFolder(U("game"), 100, &mine), FolderLockResult::kHeldElsewhere);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(fs_->LockFolder(U("game"), 0, &mine), FolderLockResult::kLocked);
}

class StdinFromFile {
 public:
  explicit StdinFromFile(const stdfs::path& file) : saved_(dup(STDIN_FILENO)) {
    const int fd = open(file.c_str(), O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
  }
  ~StdinFromFile() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  std::string Rest() const {
    std::string rest;
    char buffer[64];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) rest.append(buffer, n);
    return rest;
  }

 private:
  int saved_;
};

TEST_F(PlatformPosix, WaitForKeyPromptsAndTakesOneByte) {
  struct Case {
    std::string input;
    std::string left;
  };
  for (const Case& c : {Case{"xy\n", "y\n"}, Case{"", ""}}) {
    SCOPED_TRACE(c.input);
    Put("stdin", c.input);
    const StdinFromFile stdinFile(N("stdin"));
    auto console = CreateRealConsole();
    ::testing::internal::CaptureStdout();
    console->Write("before ");
    console->WaitForKey();
    console->Write("after");
    console->Flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "before Press any key to continue . . .\nafter");
    EXPECT_EQ(stdinFile.Rest(), c.left);
  }
}

TEST(PlatformPosixConsole, EncodeForConsoleIsUtf8) {
  EXPECT_EQ(EncodeForConsole(u"-> a.patch"), "-> a.patch");
  EXPECT_EQ(EncodeForConsole(u"\u00e9\u20ac"), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(EncodeForConsole(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(EncodeForConsole(std::u16string(u"a") + u'\xDC00' + u"b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(PlatformPosixConsole, EncodingsGiveTheirOwnBytes) {
  struct Case {
    std::u16string text;
    std::string latin1;
    std::string utf8;
  };
  const Case cases[] = {
      {u"-> a.patch", "-> a.patch", "-> a.patch"},
      {u"Donn\u00e9es \u00ff",
       "Donn\xE9"
       "es \xFF",
       "Donn\xC3\xA9"
       "es \xC3\xBF"},
      {u"\u0418\u0433\u0440\u0430", "????", "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0"},
      {u"\U0001F600.", "??.", "\xF0\x9F\x98\x80."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(EncodeForConsole(c.text, ConsoleEncoding::kLatin1), c.latin1);
    EXPECT_EQ(EncodeForConsole(c.text, ConsoleEncoding::kUtf8), c.utf8);
    // What a console window shows for the bytes is the text again, wherever it can be encoded.
    EXPECT_EQ(ConsoleWindowText(c.utf8, ConsoleEncoding::kUtf8, nullptr), c.text);
  }
  EXPECT_EQ(ConsoleWindowText("Donn\xE9"
                              "es",
                              ConsoleEncoding::kLatin1, nullptr),
            u"Donn\u00e9es");
  // UTF-8 in a Latin-1 window is each byte for itself.
  EXPECT_EQ(ConsoleWindowText("\xC3\xA9", ConsoleEncoding::kLatin1, nullptr), u"\u00c3\u00a9");
}

TEST(PlatformPosixConsole, WindowTextKeepsAUtf8CharacterCutBetweenWritesWhole) {
  const std::u16string text = u"Donn\u00e9es/\u0418\u0433\u0440\u0430 \U0001F600\u20ac\n";
  const std::string bytes = Utf16ToUtf8(text);
  // Every place the bytes may be cut in two.
  for (size_t at = 0; at <= bytes.size(); ++at) {
    SCOPED_TRACE(at);
    std::string cut;
    std::u16string shown = ConsoleWindowText(bytes.substr(0, at), ConsoleEncoding::kUtf8, &cut);
    shown += ConsoleWindowText(bytes.substr(at), ConsoleEncoding::kUtf8, &cut);
    EXPECT_EQ(shown, text);
    EXPECT_EQ(cut, "");
  }
  // One byte at a time: nothing of a character shows before its last byte.
  std::string cut;
  std::u16string shown;
  for (const char byte : bytes) {
    shown += ConsoleWindowText(std::string(1, byte), ConsoleEncoding::kUtf8, &cut);
  }
  EXPECT_EQ(shown, text);
  EXPECT_EQ(cut, "");
}

TEST(PlatformPosixConsole, WindowTextShowsBrokenUtf8AsReplacementCharacters) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string shown;
    std::string cut;  // left for the next write
  };
  const Case cases[] = {
      {"a lead byte at the end waits", "a\xD0", u"a", "\xD0"},
      {"so do three bytes of four", "\xF0\x9F\x98", u"", "\xF0\x9F\x98"},
      {"a byte that leads nothing does not", "a\xFF", u"a\uFFFD", ""},
      {"nor does a continuation byte alone", "a\x80", u"a\uFFFD", ""},
      {"a character cut short inside",
       "\xD0"
       "a\xC3\xA9",
       u"\uFFFDa\u00e9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cut;
    EXPECT_EQ(ConsoleWindowText(c.bytes, ConsoleEncoding::kUtf8, &cut), c.shown);
    EXPECT_EQ(cut, c.cut);
  }
  // What waits is shown, broken, when nothing completes it.
  std::string cut = "\xD0";
  EXPECT_EQ(ConsoleWindowText("b", ConsoleEncoding::kUtf8, &cut), u"\uFFFDb");
  EXPECT_EQ(ConsoleWindowText("a\xD0", ConsoleEncoding::kUtf8, nullptr), u"a\uFFFD");
}

}  // namespace
}  // namespace tavro

#endif  // _WIN32
