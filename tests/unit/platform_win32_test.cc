// What the Windows file system and console do beyond the shared contract (platform_fake_test.cc):
// names in any script, case-insensitive names, files held open by others, attributes, and the
// console's encoding, line ends, wait for a key and whether it waits before the program ends.
#ifdef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup.h"
#include "base/utf8.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/real_platform.h"
#include "platform/temporary_name.h"
#include "platform/win32_file_system.h"
#include "platform/windows_api.h"

namespace tavro {
namespace {

namespace stdfs = std::filesystem;

class PlatformWin32 : public ::testing::Test {
 protected:
  PlatformWin32() {
    std::random_device random;
    do {
      root_ = stdfs::temp_directory_path() / ("tavro-win32-" + std::to_string(random()));
    } while (!stdfs::create_directory(root_));
  }
  ~PlatformWin32() override {
    std::error_code ignored;
    stdfs::remove_all(root_, ignored);
  }

  // Native path and tool path of a "/"-separated place below the test directory.
  stdfs::path N(std::u16string_view relative) const {
    return root_ / stdfs::path(relative).make_preferred();
  }
  std::u16string U(std::u16string_view relative) const { return N(relative).u16string(); }

  void Put(std::u16string_view relative, const std::string& bytes) const {
    stdfs::create_directories(N(relative).parent_path());
    std::ofstream(N(relative), std::ios::binary) << bytes;
  }
  std::string Get(std::u16string_view relative) const {
    std::ifstream in(N(relative), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // Names in the test directory as the OS has them, sorted.
  std::vector<std::u16string> Listing() const {
    std::vector<std::u16string> names;
    for (const auto& e : stdfs::directory_iterator(root_)) {
      names.push_back(e.path().filename().u16string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  stdfs::path root_;
};

TEST_F(PlatformWin32, NamesInAnyScriptAreListedInEntryOrderAndReachTheirFiles) {
  // Created in scrambled order; listed by code unit, ASCII letters without case.
  const std::vector<std::u16string> names = {u"\u65e5\u672c.txt",
                                             u"Z.txt",
                                             u"\u00fc.txt",
                                             u"a.txt",
                                             u"\u0414\u0430\u043d\u043d\u044b\u0435",
                                             u"\u00e9.txt"};
  for (const std::u16string& name : names) Put(u"d/" + name, Utf16ToUtf8(name));
  const std::vector<std::u16string> expected = {u"a.txt",
                                                u"Z.txt",
                                                u"\u00e9.txt",
                                                u"\u00fc.txt",
                                                u"\u0414\u0430\u043d\u043d\u044b\u0435",
                                                u"\u65e5\u672c.txt"};

  const auto fs = CreateRealFileSystem();
  // A trailing separator, as a user may type it, gives a doubled one in every path built on it.
  const std::u16string directory = U(u"d") + u"\\";
  std::vector<DirEntry> entries;
  ASSERT_TRUE(fs->ListDirectory(directory, &entries));
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(Utf16ToUtf8(expected[i]));
    EXPECT_EQ(entries[i].name, expected[i]);
    EXPECT_FALSE(entries[i].isDirectory);
    EXPECT_FALSE(entries[i].isDirectoryLink);
    std::string bytes;
    ASSERT_EQ(fs->ReadWholeFile(directory + u"\\" + entries[i].name, &bytes), ReadStatus::kOk);
    EXPECT_EQ(bytes, Utf16ToUtf8(expected[i]));
  }
}

TEST_F(PlatformWin32, NameInAnotherCaseIsTheSameFile) {
  Put(u"a.wav", "a");
  const auto fs = CreateRealFileSystem();
  // MoveFileW alone would rename a.wav to A.WAV: the target exists, so the move is refused.
  EXPECT_FALSE(fs->MoveNoReplace(U(u"a.wav"), U(u"A.WAV")));
  // Copying a file onto itself has nothing to do and succeeds, as on every platform.
  EXPECT_TRUE(fs->CopyReplacing(U(u"a.wav"), U(u"A.WAV")));
  EXPECT_EQ(Listing(), (std::vector<std::u16string>{u"a.wav"}));
  EXPECT_EQ(Get(u"a.wav"), "a");
}

// Holds a file open with no sharing at all, as another program may, until Release().
class Holder {
 public:
  explicit Holder(const stdfs::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() { Release(); }
  bool holding() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (holding()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

struct BusyCase {
  const char* name;
  const char16_t* held;  // the file another program holds open
  // The operation under test; its failure, with the reason, when it failed.
  std::function<FileStatus(FileSystem&, const std::function<std::u16string(std::u16string_view)>&)>
      run;
  // Listing of the test directory and the content of file "t" after success.
  std::vector<std::u16string> filesAfter;
  std::string targetAfter;
};

std::vector<BusyCase> BusyCases() {
  using PathOf = std::function<std::u16string(std::u16string_view)>;
  return {
      {"delete",
       u"t",
       [](FileSystem& fs, const PathOf& p) { return fs.DeleteFile(p(u"t")); },
       {u"s"},
       ""},
      {"move",
       u"s",
       [](FileSystem& fs, const PathOf& p) { return fs.MoveNoReplace(p(u"s"), p(u"new")); },
       {u"new", u"t"},
       "target"},
      {"move over",
       u"t",
       [](FileSystem& fs, const PathOf& p) { return fs.MoveReplacing(p(u"s"), p(u"t")); },
       {u"t"},
       "source"},
      {"copy from",
       u"s",
       [](FileSystem& fs, const PathOf& p) { return fs.CopyReplacing(p(u"s"), p(u"t")); },
       {u"s", u"t"},
       "source"},
      {"copy onto",
       u"t",
       [](FileSystem& fs, const PathOf& p) { return fs.CopyReplacing(p(u"s"), p(u"t")); },
       {u"s", u"t"},
       "source"},
      {"atomic write",
       u"t",
       [](FileSystem& fs, const PathOf& p) {
         FileStatus status;
         auto file = fs.CreateAtomicFile(p(u"t"), &status);
         if (file != nullptr) status = file->Write("source");
         if (file != nullptr && status) status = file->Commit();
         return status;
       },
       {u"s", u"t"},
       "source"},
      {"read",
       u"t",
       [](FileSystem& fs, const PathOf& p) {
         std::string bytes;
         const ReadResult read = fs.ReadWholeFile(p(u"t"), &bytes);
         if (read != ReadStatus::kOk) return read.failure;
         return bytes == "target" ? FileStatus()
                                  : FileStatus::Failed(ErrorKind::kOther, u"other bytes");
       },
       {u"s", u"t"},
       "target"},
  };
}

TEST_F(PlatformWin32, FileHeldOpenByAnotherProgramIsRetriedUntilReleased) {
  for (const BusyCase& c : BusyCases()) {
    SCOPED_TRACE(c.name);
    Put(u"s", "source");
    Put(u"t", "target");
    Holder holder(N(c.held));
    ASSERT_TRUE(holder.holding());
    std::vector<unsigned> pauses;
    const auto fs = CreateWin32FileSystem([&](unsigned milliseconds) {
      pauses.push_back(milliseconds);
      holder.Release();
    });

    EXPECT_TRUE(c.run(*fs, [&](std::u16string_view name) { return U(name); }));
    EXPECT_EQ(pauses.size(), 1u);
    EXPECT_EQ(Listing(), c.filesAfter);
    if (!c.targetAfter.empty()) {
      EXPECT_EQ(Get(u"t"), c.targetAfter);
    }
    stdfs::remove_all(root_);
    stdfs::create_directory(root_);
  }
}

TEST_F(PlatformWin32, FileHeldOpenThroughoutFailsAfterEveryPauseAndChangesNothing) {
  const std::vector<unsigned> allPauses(std::begin(kBusyRetryPausesMs),
                                        std::end(kBusyRetryPausesMs));
  unsigned total = 0;
  for (const unsigned milliseconds : allPauses) total += milliseconds;
  EXPECT_GE(total, 1500u);
  EXPECT_LE(total, 2500u);
  EXPECT_TRUE(std::is_sorted(allPauses.begin(), allPauses.end()));

  for (const BusyCase& c : BusyCases()) {
    SCOPED_TRACE(c.name);
    Put(u"s", "source");
    Put(u"t", "target");
    std::vector<unsigned> pauses;
    {
      const Holder holder(N(c.held));
      ASSERT_TRUE(holder.holding());
      const auto fs = CreateWin32FileSystem([&](unsigned ms) { pauses.push_back(ms); });
      const FileStatus status = c.run(*fs, [&](std::u16string_view name) { return U(name); });
      EXPECT_FALSE(status);
      // Told as a file another program holds, whatever Windows said first (a rename over or a
      // delete of a file held open is refused as access denied).
      EXPECT_EQ(status.kind, ErrorKind::kHeld) << Utf16ToUtf8(status.reason);
    }
    EXPECT_EQ(pauses, allPauses);
    // No temporary file is left behind either.
    EXPECT_EQ(Listing(), (std::vector<std::u16string>{u"s", u"t"}));
    EXPECT_EQ(Get(u"s"), "source");
    EXPECT_EQ(Get(u"t"), "target");
  }
}

TEST_F(PlatformWin32, OtherFailuresAreNotRetried) {
  Put(u"t", "target");
  stdfs::create_directory(N(u"dir"));
  int pauses = 0;
  const auto fs = CreateWin32FileSystem([&](unsigned) { ++pauses; });
  EXPECT_FALSE(fs->DeleteFile(U(u"missing")));
  EXPECT_FALSE(fs->DeleteFile(U(u"dir")));
  EXPECT_FALSE(fs->MoveNoReplace(U(u"missing"), U(u"new")));
  EXPECT_FALSE(fs->MoveNoReplace(U(u"t"), U(u"nowhere/new")));
  EXPECT_FALSE(fs->MoveReplacing(U(u"missing"), U(u"t")));
  EXPECT_FALSE(fs->MoveReplacing(U(u"dir"), U(u"new")));
  EXPECT_FALSE(fs->MoveReplacing(U(u"t"), U(u"dir")));
  EXPECT_FALSE(fs->CopyReplacing(U(u"missing"), U(u"new")));
  EXPECT_FALSE(fs->CopyReplacing(U(u"t"), U(u"dir")));
  EXPECT_FALSE(fs->CopyReplacing(U(u"dir"), U(u"new")));
  std::string bytes;
  EXPECT_EQ(fs->ReadWholeFile(U(u"missing"), &bytes), ReadStatus::kCannotOpen);
  EXPECT_EQ(fs->ReadWholeFile(U(u"dir"), &bytes), ReadStatus::kCannotOpen);
  auto file = fs->CreateAtomicFile(U(u"dir"));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->Commit());
  EXPECT_EQ(pauses, 0);
  // Nor is such a failure told as a file held by another program, and each has its reason.
  for (const FileStatus& status :
       {fs->DeleteFile(U(u"missing")), fs->DeleteFile(U(u"dir")),
        fs->MoveReplacing(U(u"t"), U(u"dir")), fs->CopyReplacing(U(u"dir"), U(u"new")),
        fs->LinkReplacing(U(u"dir"), U(u"new")), fs->DeleteFile(std::u16string(u"a\0b", 3))}) {
    EXPECT_FALSE(status);
    EXPECT_EQ(status.kind, ErrorKind::kOther);
    EXPECT_FALSE(status.reason.empty());
  }
}

// The kinds the tool has its own advice for: a file held by another program (opened without
// sharing, locked in part, mapped), and a full disk.
TEST(PlatformWin32Errors, SystemErrorKindTellsAHeldFileAndAFullDisk) {
  for (const DWORD held : {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_USER_MAPPED_FILE}) {
    EXPECT_EQ(SystemErrorKind(static_cast<long>(held)), ErrorKind::kHeld) << held;
  }
  for (const DWORD full : {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}) {
    EXPECT_EQ(SystemErrorKind(static_cast<long>(full)), ErrorKind::kDiskFull) << full;
  }
  for (const DWORD other : {DWORD{0}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_FILE_NOT_FOUND},
                            DWORD{ERROR_WRITE_PROTECT}}) {
    EXPECT_EQ(SystemErrorKind(static_cast<long>(other)), ErrorKind::kOther) << other;
  }
}

TEST_F(PlatformWin32, ReadFailingAfterOpenIsReadError) {
  Put(u"locked", "content");
  // A byte-range lock held by another handle lets the file open but makes reading it fail.
  const HANDLE other = CreateFileW(N(u"locked").c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED whole = {};
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                         MAXDWORD, &whole));
  // Wine keeps byte-range locks to itself: reads through other handles go on working there.
  char probe[1];
  DWORD n = 0;
  const HANDLE reader =
      CreateFileW(N(u"locked").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool locksHold = ReadFile(reader, probe, 1, &n, nullptr) == 0;
  CloseHandle(reader);
  if (!locksHold) {
    UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(other);
    GTEST_SKIP() << "byte-range locks do not stop reads on this system";
  }
  std::string bytes = "stale";
  EXPECT_EQ(CreateRealFileSystem()->ReadWholeFile(U(u"locked"), &bytes), ReadStatus::kReadError);
  EXPECT_EQ(bytes, "");
  UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(other);
}

TEST_F(PlatformWin32, AtomicFileWritesBesideTargetAndKeepsItsAttributes) {
  const std::u16string stray = TemporaryFileName(u"t.txt", 0);
  const std::u16string temporary = TemporaryFileName(u"t.txt", 1);
  Put(u"t.txt", "old");
  ASSERT_TRUE(SetFileAttributesW(N(u"t.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  Put(stray, "left over by an earlier run");
  const auto fs = CreateRealFileSystem();

  auto file = fs->CreateAtomicFile(U(u"t.txt"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new"));
  // The temporary name is the first free one. It is open for writing alone (no other handle
  // may read it), so only its name is looked at here.
  std::vector<std::u16string> during = {stray, temporary, u"t.txt"};
  std::sort(during.begin(), during.end());
  EXPECT_EQ(Listing(), during);
  EXPECT_EQ(Get(u"t.txt"), "old");
  EXPECT_TRUE(file->Commit());

  EXPECT_EQ(Listing(), (std::vector<std::u16string>{stray, u"t.txt"}));
  EXPECT_EQ(Get(u"t.txt"), "new");
  EXPECT_EQ(Get(stray), "left over by an earlier run");
  const DWORD attributes = GetFileAttributesW(N(u"t.txt").c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A game installed from a disc keeps its files read-only, and some hidden or system too. A
// rewrite keeps every one of these attributes. What Windows refuses on a read-only file fails at
// once, without waiting as for a file in use, also where Wine itself would let it through.
TEST_F(PlatformWin32, ReadOnlyFileIsRewrittenWithItsAttributesAndRefusedWithoutWaiting) {
  constexpr DWORD kDisc = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  Put(u"t.txt", "old");
  Put(u"other", "other");
  ASSERT_TRUE(SetFileAttributesW(N(u"t.txt").c_str(), kDisc));
  int pauses = 0;
  const auto fs = CreateWin32FileSystem([&](unsigned) { ++pauses; });

  EXPECT_TRUE(fs->IsReadOnly(U(u"t.txt")));
  EXPECT_FALSE(fs->IsReadOnly(U(u"other")));
  EXPECT_FALSE(fs->DeleteFile(U(u"t.txt")));
  EXPECT_FALSE(fs->MoveReplacing(U(u"other"), U(u"t.txt")));
  EXPECT_FALSE(fs->CopyReplacing(U(u"other"), U(u"t.txt")));
  EXPECT_FALSE(fs->LinkReplacing(U(u"other"), U(u"t.txt")));
  EXPECT_EQ(Get(u"t.txt"), "old");
  EXPECT_EQ(pauses, 0);

  auto file = fs->CreateAtomicFile(U(u"t.txt"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("new"));
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(Get(u"t.txt"), "new");
  EXPECT_EQ(GetFileAttributesW(N(u"t.txt").c_str()) & kDisc, kDisc);
  EXPECT_EQ(Listing(), (std::vector<std::u16string>{u"other", u"t.txt"}));

  // Clearing the attribute leaves the others alone, and lets the file go.
  ASSERT_TRUE(fs->SetReadOnly(U(u"t.txt"), false));
  EXPECT_EQ(GetFileAttributesW(N(u"t.txt").c_str()) & kDisc,
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_TRUE(fs->DeleteFile(U(u"t.txt")));
  EXPECT_EQ(pauses, 0);
}

// The backup of a read-only game file is a second name of it, read-only too, until the patched
// file takes the game file's place. Either way it is restored over the game file, or removed,
// and the game file ends read-only with its other attributes, on the real Windows file system.
TEST_F(PlatformWin32, BackupsOfAReadOnlyGameFileAreRestoredAndRemoved) {
  constexpr DWORD kDisc = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  const auto fs = CreateRealFileSystem();
  for (const bool rewritten : {false, true}) {
    for (const bool restore : {false, true}) {
      SCOPED_TRACE(std::string(rewritten ? "rewritten, " : "not rewritten, ") +
                   (restore ? "restored" : "removed"));
      Put(u"g/x.txt", "original");
      ASSERT_TRUE(SetFileAttributesW(N(u"g/x.txt").c_str(), kDisc));
      Backups backups(*fs);
      ASSERT_EQ(backups.Make(U(u"g/x.txt"), "original"), Backups::Result::kMade);
      if (rewritten) {
        auto file = fs->CreateAtomicFile(U(u"g/x.txt"));
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->Write("patched"));
        ASSERT_TRUE(file->Commit());
      }
      if (restore) {
        std::vector<std::u16string> restored;
        RestoreBackups(*fs, U(u"g"), {u"x.txt"},
                       [&](const std::u16string& gameFile) { restored.push_back(gameFile); });
        EXPECT_EQ(restored, std::vector<std::u16string>{U(u"g/x.txt")});
      } else {
        RemoveBackups(*fs, U(u"g"), {u"x.txt"});
      }
      EXPECT_EQ(Get(u"g/x.txt"), rewritten && !restore ? "patched" : "original");
      EXPECT_EQ(GetFileAttributesW(N(u"g/x.txt").c_str()) & kDisc, kDisc);
      std::vector<std::u16string> names;
      for (const auto& e : stdfs::directory_iterator(N(u"g"))) {
        names.push_back(e.path().filename().u16string());
      }
      EXPECT_EQ(names, std::vector<std::u16string>{u"x.txt"});
      SetFileAttributesW(N(u"g/x.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
      stdfs::remove_all(N(u"g"));
    }
  }
}

// A name at the limit of 255 characters can be rewritten and backed up: the temporary names
// beside it are short, not the name with something appended.
TEST_F(PlatformWin32, NamesAtTheLengthLimitCanBeRewrittenAndBackedUp) {
  const std::u16string longest(255, u'n');
  const std::u16string forBackup(251, u'b');
  Put(longest, "old");
  Put(forBackup, "game");
  const auto fs = CreateRealFileSystem();

  auto file = fs->CreateAtomicFile(U(longest));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("new"));
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(Get(longest), "new");
  ASSERT_TRUE(fs->LinkReplacing(U(forBackup), U(forBackup + u".old")));
  EXPECT_EQ(Get(forBackup + u".old"), "game");
}

// What another run of the tool would get. A mutex taken again by the thread that holds it is
// taken twice, so another run is played by another thread.
FolderLockResult LockFromAnotherThread(FileSystem& fs, const std::u16string& folder,
                                       unsigned waitMilliseconds = 0) {
  FolderLockResult result = FolderLockResult::kLocked;
  std::thread([&] {
    std::unique_ptr<FolderLock> lock;
    result = fs.LockFolder(folder, waitMilliseconds, &lock);
  }).join();
  return result;
}

// The folder's identity names the lock: every spelling of the folder reaches it, and nothing is
// made in the folder. A holder that lets go while another waits hands it over; one that ended
// without letting go (a killed run) leaves it to the next.
TEST_F(PlatformWin32, AFolderLockIsTheFoldersAndOutlivesNoHolder) {
  stdfs::create_directories(N(u"Game"));
  const auto fs = CreateRealFileSystem();
  std::unique_ptr<FolderLock> lock;
  ASSERT_EQ(fs->LockFolder(U(u"Game"), 0, &lock), FolderLockResult::kLocked);
  // Relative to the current folder, which may be on another drive than the test folder (Wine
  // starts programs on Z:, its temporary folder is on C:).
  const stdfs::path current = stdfs::current_path();
  stdfs::current_path(root_);
  for (const std::u16string& spelling :
       {U(u"Game"), U(u"GAME") + u"\\", (root_ / "game").generic_u16string(),
        std::u16string(u"Game"), std::u16string(u".\\game\\..\\Game\\."), U(u"Game/../Game/.")}) {
    EXPECT_EQ(LockFromAnotherThread(*fs, spelling), FolderLockResult::kHeldElsewhere)
        << Utf16ToUtf8(spelling);
  }
  stdfs::current_path(current);
  EXPECT_TRUE(stdfs::is_empty(N(u"Game")));
  lock.reset();

  // A mutex is let go by the thread that holds it: the holder is a thread of its own.
  std::promise<FolderLockResult> taken;
  std::thread holder([&] {
    std::unique_ptr<FolderLock> held;
    taken.set_value(fs->LockFolder(U(u"Game"), 0, &held));
    Sleep(200);
  });
  ASSERT_EQ(taken.get_future().get(), FolderLockResult::kLocked);
  std::unique_ptr<FolderLock> waited;
  EXPECT_EQ(fs->LockFolder(U(u"Game"), 20000, &waited), FolderLockResult::kLocked);
  holder.join();
  waited.reset();

  // A holder that ends without letting go.
  FolderLock* abandoned = nullptr;
  std::thread([&] {
    std::unique_ptr<FolderLock> held;
    ASSERT_EQ(fs->LockFolder(U(u"Game"), 0, &held), FolderLockResult::kLocked);
    abandoned = held.release();
  }).join();
  std::unique_ptr<FolderLock> next;
  EXPECT_EQ(fs->LockFolder(U(u"Game"), 0, &next), FolderLockResult::kLocked);
  EXPECT_EQ(LockFromAnotherThread(*fs, U(u"Game")), FolderLockResult::kHeldElsewhere);
  next.reset();
  delete abandoned;  // closes its handle; the mutex is no longer its thread's to let go
  EXPECT_EQ(LockFromAnotherThread(*fs, U(u"Game")), FolderLockResult::kLocked);
}

TEST(PlatformWin32Console, EncodeForConsoleGivesOneByteOrQuestionMarkPerCodeUnit) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"-> a.patch", "-> a.patch"},
      {u"Donn\u00e9es \u00ff",
       "Donn\xE9"
       "es \xFF"},
      {u"\u0100\u0414\u65e5\u20ac", "????"},
      {u"\U0001F600.", "??."},  // each half of the surrogate pair
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(EncodeForConsole(c.text), c.bytes);
  }
}

TEST(PlatformWin32Console, WaitsBeforeExitOnlyAloneOnAConsoleItWritesToAndBeforeAnyWait) {
  struct Case {
    const char* when;
    uint32_t processesOnConsole;
    bool outputToConsole;
    bool waitedAlready;
    bool waits;
  };
  const Case cases[] = {
      {"a double click, or a folder dropped on the program", 1, true, false, true},
      {"the same after the run's own wait", 1, true, true, false},
      {"a command prompt or a batch file", 2, true, false, false},
      {"a batch file started from a command prompt", 3, true, false, false},
      {"a console of its own with the output going to a file or pipe", 1, false, false, false},
      {"no console", 0, false, false, false},
      {"no count of the console's processes", 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    EXPECT_EQ(WaitsBeforeConsoleCloses(c.processesOnConsole, c.outputToConsole, c.waitedAlready),
              c.waits);
  }
}

// Standard output goes to a file, in binary mode, for the length of one test; what lands in it
// is exactly what a console or pipe would get.
class StdoutToFile {
 public:
  explicit StdoutToFile(const stdfs::path& file) : path_(file) {
    std::fflush(stdout);
    saved_ = _dup(_fileno(stdout));
    const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    _dup2(fd, _fileno(stdout));
    _close(fd);
  }
  ~StdoutToFile() { Restore(); }
  std::string Restore() {
    if (saved_ >= 0) {
      std::fflush(stdout);
      _dup2(saved_, _fileno(stdout));
      _close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  stdfs::path path_;
  int saved_ = -1;
};

// Standard input comes from a file for the length of one test.
class StdinFromFile {
 public:
  explicit StdinFromFile(const stdfs::path& file) : saved_(_dup(_fileno(stdin))) {
    const int fd = _wopen(file.c_str(), _O_RDONLY | _O_BINARY);
    _dup2(fd, _fileno(stdin));
    _close(fd);
  }
  ~StdinFromFile() {
    _dup2(saved_, _fileno(stdin));
    _close(saved_);
  }

 private:
  int saved_;
};

TEST_F(PlatformWin32, ConsoleWritesLineEndsAsCrLf) {
  StdoutToFile capture(N(u"out"));
  const auto console = CreateRealConsole();
  console->Write("a\nb\r\n\x1A\n");
  console->Flush();
  EXPECT_EQ(capture.Restore(), "a\r\nb\r\r\n\x1A\r\n");
}

TEST_F(PlatformWin32, ConsoleWritesWideTextToAFileAsEncodeForConsoleGivesIt) {
  StdoutToFile capture(N(u"out"));
  const auto console = CreateRealConsole();
  console->Write("-> ");
  console->WriteWide(u"Spiele \u00c9 \u65e5\U0001F600\n");
  console->Write("3");
  console->Flush();
  EXPECT_EQ(capture.Restore(), "-> Spiele \xC9 ???\r\n3");
}

TEST_F(PlatformWin32, Utf8ConsoleWritesUtf8ToAFile) {
  StdoutToFile capture(N(u"out"));
  const auto console = CreateRealConsole(ConsoleEncoding::kUtf8);
  console->Write(
      "Donn\xC3\xA9"
      "es: ");
  console->WriteWide(u"\u0418\u0433\u0440\u0430 \u00c9 \U0001F600\n");
  console->WriteExactly("a\nb\r\n");
  console->Write("3\n");
  console->Flush();
  EXPECT_EQ(capture.Restore(),
            "Donn\xC3\xA9"
            "es: \xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 \xC3\x89 \xF0\x9F\x98\x80\r\na\nb\r\n3\r\n");
}

TEST_F(PlatformWin32, ConsoleWithOutputToAFileDoesNotWaitBeforeExit) {
  StdoutToFile capture(N(u"out"));
  const auto console = CreateRealConsole();
  EXPECT_FALSE(console->WaitsBeforeExit());
}

TEST_F(PlatformWin32, WaitForKeyShowsThePromptBetweenWhatCameBeforeAndAfter) {
  Put(u"keys", "x");
  const StdinFromFile keys(N(u"keys"));
  StdoutToFile capture(N(u"out"));
  const auto console = CreateRealConsole();
  console->Write("before|");
  console->WaitForKey();
  console->Write("|after");
  console->Flush();
  const std::string output = capture.Restore();
  // The prompt's words depend on the language of Windows; only where it lands is checked.
  ASSERT_TRUE(output.starts_with("before|")) << output;
  ASSERT_TRUE(output.ends_with("|after")) << output;
  const std::string prompt = output.substr(7, output.size() - 13);
  EXPECT_NE(prompt.find_first_not_of(" \r\n"), std::string::npos) << output;
  EXPECT_EQ(prompt.find('|'), std::string::npos) << output;
}

}  // namespace
}  // namespace tavro

#endif  // _WIN32
