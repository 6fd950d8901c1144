// The FileSystem on Windows. Paths are UTF-16 inside the tool and go to the wide ("W") calls as
// they are, so names in any script reach the right file.
#include "platform/win32_file_system.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/entry_order.h"
#include "platform/file_system.h"
#include "platform/real_platform.h"
#include "platform/temporary_name.h"
#include "platform/windows_api.h"

namespace tavro {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

// The attempt-th temporary name beside target (wchar_t holds UTF-16 on Windows).
std::wstring TemporaryName(const std::wstring& target, int attempt) {
  const std::u16string name =
      TemporaryPathBeside(std::u16string(target.begin(), target.end()), attempt);
  return std::wstring(name.begin(), name.end());
}

// Attributes a rewritten file keeps. The rename puts the temporary file in the target's place,
// attributes and all, so the temporary file is created with them. Read-only is kept too, but
// given only after the rename (Win32AtomicFile::ReplaceTarget).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The system's words for an error code, without the full stop and line end it ends in.
std::u16string SystemErrorText(DWORD error) {
  if (error == 0) return {};
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message(text, text + length);
  LocalFree(text);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' ||
                              message.back() == u'.' || message.back() == u' ')) {
    message.pop_back();
  }
  return message;
}

// A failure for the reason the error code names.
FileStatus Failure(DWORD error) {
  return FileStatus::Failed(SystemErrorKind(static_cast<long>(error)), SystemErrorText(error));
}
// The failure of the call that just failed on this thread (the last error is the thread's own).
FileStatus LastFailure() { return Failure(GetLastError()); }
// Success, or the failure the call left as the last error.
template <typename Call>
FileStatus Told(Call call) {
  if (call()) return {};
  return LastFailure();
}

// The wide calls end a name at its first NUL, so "a\0x" would act on "a": such a path is
// refused, as an invalid name. Windows takes any other code unit, unpaired surrogates included,
// as part of a name.
bool ToNativePath(std::u16string_view path, std::wstring* native) {
  if (path.find(u'\0') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  native->assign(path.begin(), path.end());
  return true;
}

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (valid()) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

using Pause = std::function<void(unsigned)>;

// Keeps the last error across the clean-up after a failed call, so that the reason told is the
// failed call's own and not what removing a temporary file left.
class KeepLastError {
 public:
  KeepLastError() : saved_(GetLastError()) {}
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;
  ~KeepLastError() { SetLastError(saved_); }

 private:
  DWORD saved_;
};

// A refusal as access denied is also what Windows says of a rename over, or a delete of, a file
// that another program holds open without sharing its deletion. Whether one of paths is held so
// is asked by opening it for deletion with every sharing allowed: only another holder refuses
// that as a sharing violation. Such a refusal is then told as what it is.
void TellHeldFile(std::initializer_list<const std::wstring*> paths) {
  if (GetLastError() != ERROR_ACCESS_DENIED) return;
  for (const std::wstring* path : paths) {
    const HANDLE handle = CreateFileW(
        path->c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      return;
    }
  }
  SetLastError(ERROR_ACCESS_DENIED);
}

// Runs call until it succeeds, fails for another reason than a file in use, or the pauses are
// used up. Windows reports a file held open by another program as a sharing violation, and a
// file whose deletion is still pending as access denied. A call that still fails on one of
// files held by another program says so (TellHeldFile).
template <typename Call>
bool RetryWhileBusy(const Pause& pause, Call call,
                    std::initializer_list<const std::wstring*> files = {}) {
  for (const unsigned milliseconds : kBusyRetryPausesMs) {
    if (call()) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return false;
    pause(milliseconds);
  }
  if (call()) return true;
  TellHeldFile(files);
  return false;
}

bool IsDirectoryPath(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether a file that is a reparse point with this tag is a name of another file (a symbolic
// link, a WSL link: the tag's name-surrogate bit) or stands for no file at all (a socket, a WSL
// pipe or device). Other reparse points hold the file's own bytes (compressed by the system,
// deduplicated, a cloud placeholder) and are plain files: a game folder compressed to save space
// stays usable.
bool NamesAnotherFileOrNone(DWORD tag) {
  constexpr DWORD kNameSurrogate = 0x20000000;
  constexpr DWORD kUnixSocket = 0x80000023;       // IO_REPARSE_TAG_AF_UNIX
  constexpr DWORD kWslSpecialFirst = 0x80000024;  // IO_REPARSE_TAG_LX_FIFO, _LX_CHR, _LX_BLK
  constexpr DWORD kWslSpecialLast = 0x80000026;
  return (tag & kNameSurrogate) != 0 || tag == kUnixSocket ||
         (tag >= kWslSpecialFirst && tag <= kWslSpecialLast);
}

// Windows refuses to delete a read-only file, or to rename or copy another file over it, as
// access denied, which is not worth waiting for. Wine lets some of these through; checking
// first makes the tool meet the same refusal everywhere.
bool IsReadOnlyFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool RefuseReadOnly(const std::wstring& path) {
  if (!IsReadOnlyFile(path)) return false;
  SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

bool ChangeReadOnly(const std::wstring& path, bool readOnly) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const DWORD wanted = readOnly ? attributes | FILE_ATTRIBUTE_READONLY
                                : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (wanted == attributes) return true;
  // FILE_ATTRIBUTE_NORMAL is how "no attribute at all" is spelled.
  return SetFileAttributesW(path.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted) != 0;
}

// Renames a file over whatever file is at the target, in one step. Renaming onto a directory is
// refused as access denied, which is not worth waiting for.
bool RenameReplacing(const std::wstring& source, const std::wstring& target, const Pause& pause) {
  // Windows itself refuses a directory at the target as access denied.
  if (IsDirectoryPath(target)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (RefuseReadOnly(target)) return false;
  return RetryWhileBusy(pause,
                        [&] {
                          return MoveFileExW(source.c_str(), target.c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
                                 0;
                        },
                        {&source, &target});
}

// What names a file or directory, independent of the path that reached it.
struct FileIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  bool isDirectory;
  DWORD links;  // how many names the file has

  bool SameAs(const FileIdentity& other) const {
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
  }
};

// Whether two paths spell the same full path, as Windows compares names: without case.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  auto full = [](const std::wstring& path) {
    std::wstring result(MAX_PATH, L'\0');
    DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(result.size()), result.data(), nullptr);
    if (n >= result.size()) {
      result.resize(n);
      n = GetFullPathNameW(path.c_str(), n, result.data(), nullptr);
    }
    result.resize(n < result.size() ? n : 0);
    return result;
  };
  const std::wstring fullA = full(a);
  const std::wstring fullB = full(b);
  // An unresolvable path counts as the same: the caller then keeps both names.
  if (fullA.empty() || fullB.empty()) return true;
  return CompareStringOrdinal(fullA.c_str(), static_cast<int>(fullA.size()), fullB.c_str(),
                              static_cast<int>(fullB.size()), TRUE) == CSTR_EQUAL;
}

// Opens without any access right, which no other program's sharing mode can refuse.
std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
  const UniqueHandle handle(
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, info.nNumberOfLinks};
}

class Win32AtomicFile : public AtomicFile {
 public:
  explicit Win32AtomicFile(Pause pause) : pause_(std::move(pause)) {}
  Win32AtomicFile(const Win32AtomicFile&) = delete;
  Win32AtomicFile& operator=(const Win32AtomicFile&) = delete;
  ~Win32AtomicFile() override { Discard(); }

  // Creates the temporary file beside target, with the attributes given. readOnly: the target
  // has the read-only attribute, which the rewritten file gets too.
  bool Open(const std::wstring& target, DWORD attributes, bool readOnly) {
    readOnly_ = readOnly;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::wstring name = TemporaryName(target, attempt);
      HANDLE handle =
          CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        file_ = handle;
        target_ = target;
        temporary_ = std::move(name);
        temporaryPath_.assign(temporary_.begin(), temporary_.end());
        return true;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
  }

  FileStatus Write(std::string_view bytes) override {
    if (file_ == INVALID_HANDLE_VALUE) return Failure(ERROR_INVALID_HANDLE);
    if (!writeStatus_) return writeStatus_;
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file_, bytes.data(), chunk, &written, nullptr) || written == 0) {
        writeStatus_ =
            written == 0 && GetLastError() == 0 ? Failure(ERROR_WRITE_FAULT) : LastFailure();
        return writeStatus_;
      }
      bytes.remove_prefix(written);
    }
    return {};
  }

  FileStatus Commit() override {
    if (file_ == INVALID_HANDLE_VALUE) return Failure(ERROR_INVALID_HANDLE);
    FileStatus status = writeStatus_;
    if (status && !FlushFileBuffers(file_)) status = LastFailure();
    if (!CloseHandle(file_) && status) status = LastFailure();
    file_ = INVALID_HANDLE_VALUE;
    if (status) status = Told([this] { return ReplaceTarget(); });
    if (status) {
      temporary_.clear();
    } else {
      Discard();
    }
    return status;
  }

  FileStatus Seal() override {
    if (file_ == INVALID_HANDLE_VALUE) return Failure(ERROR_INVALID_HANDLE);
    FileStatus status = writeStatus_;
    if (!CloseHandle(file_) && status) status = LastFailure();
    file_ = INVALID_HANDLE_VALUE;
    if (!status) Discard();
    sealed_ = status.ok;
    return status;
  }

  const std::u16string& TemporaryPath() const override { return temporaryPath_; }

  FileStatus Publish() override {
    if (!sealed_) return Failure(ERROR_INVALID_HANDLE);
    sealed_ = false;
    FileStatus status = Told([this] { return ReplaceTarget(); });
    if (status) {
      temporary_.clear();
    } else {
      Discard();
    }
    return status;
  }

  FileStatus Discard() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    sealed_ = false;
    if (temporary_.empty()) return {};
    if (!RetryWhileBusy(pause_, [this] { return DeleteFileW(temporary_.c_str()) != 0; }) &&
        GetLastError() != ERROR_FILE_NOT_FOUND) {
      return LastFailure();
    }
    temporary_.clear();
    return {};
  }

 private:
  // Windows replaces no read-only file: the target's attribute is cleared for the rename and
  // given to the new file after it. The temporary file never carries it, so one left behind by
  // a run that ended in between can always be removed; at worst the attribute is lost then.
  bool ReplaceTarget() {
    // A target gone since the open is simply made; one still read-only is refused below.
    if (readOnly_) ChangeReadOnly(target_, false);
    // Replaced or not, the file in the target's place gets the attribute back.
    const bool replaced = RenameReplacing(temporary_, target_, pause_);
    const KeepLastError reason;
    if (readOnly_) ChangeReadOnly(target_, true);
    return replaced;
  }

  Pause pause_;
  std::wstring target_;
  std::wstring temporary_;  // empty once committed or removed
  std::u16string temporaryPath_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  FileStatus writeStatus_;  // the failure of a write, which every later call tells
  bool readOnly_ = false;
  bool sealed_ = false;
};

// The game folder's lock: a named mutex whose name is the folder's identity (its volume's serial
// number and its file index), so every spelling of the folder (relative, absolute, a short name,
// through a junction) names one mutex, and nothing is made in the folder. Windows hands a mutex
// whose holder ended without letting go to the next waiter (WAIT_ABANDONED): a killed run leaves
// no lock behind. "Global\" reaches the runs of every session (another user logged in, a run
// as administrator); a mutex another account made may not open for this one, which then means
// that a run of that account holds it. A mutex is the thread's: taken again by the same thread,
// it is taken twice, so the tool takes it once per run and lets go on the thread that took it.
class Win32FolderLock final : public FolderLock {
 public:
  explicit Win32FolderLock(HANDLE mutex) : mutex_(mutex) {}
  ~Win32FolderLock() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  Win32FolderLock(const Win32FolderLock&) = delete;
  Win32FolderLock& operator=(const Win32FolderLock&) = delete;

 private:
  HANDLE mutex_;
};

FolderLockResult LockFolderAt(const std::wstring& folder, unsigned waitMilliseconds,
                              std::unique_ptr<FolderLock>* lock) {
  BY_HANDLE_FILE_INFORMATION identity;
  {
    // Opened only to be identified: no access to its contents, and shared every way.
    UniqueHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &identity) ||
        (identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return FolderLockResult::kCannotLock;
    }
  }
  const auto hex = [](DWORD value) {
    std::wstring digits;
    for (int shift = 28; shift >= 0; shift -= 4)
      digits += L"0123456789abcdef"[(value >> shift) & 15];
    return digits;
  };
  const std::wstring name = L"Global\\TavroPatchtool-" + hex(identity.dwVolumeSerialNumber) + L"-" +
                            hex(identity.nFileIndexHigh) + hex(identity.nFileIndexLow);
  // Another account's mutex is waited for by looking again: there is nothing to wait on.
  const ULONGLONG deadline = GetTickCount64() + waitMilliseconds;
  HANDLE mutex;
  while ((mutex = CreateMutexW(nullptr, FALSE, name.c_str())) == nullptr) {
    if (GetLastError() != ERROR_ACCESS_DENIED) return FolderLockResult::kCannotLock;
    if (GetTickCount64() >= deadline) return FolderLockResult::kHeldElsewhere;
    Sleep(50);
  }
  const ULONGLONG now = GetTickCount64();
  switch (WaitForSingleObject(mutex, now >= deadline ? 0 : static_cast<DWORD>(deadline - now))) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without letting go
      *lock = std::make_unique<Win32FolderLock>(mutex);
      return FolderLockResult::kLocked;
    case WAIT_TIMEOUT:
      CloseHandle(mutex);
      return FolderLockResult::kHeldElsewhere;
    default:
      CloseHandle(mutex);
      return FolderLockResult::kCannotLock;
  }
}

class Win32FileSystem : public FileSystem {
 public:
  explicit Win32FileSystem(Pause pause) : pause_(std::move(pause)) {}

  FileStatus ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) override {
    return Told([&] {
      entries->clear();
      std::wstring native;
      if (!ToNativePath(path, &native)) return false;
      WIN32_FIND_DATAW data;
      HANDLE find = FindFirstFileW((native + L"\\*").c_str(), &data);
      if (find == INVALID_HANDLE_VALUE) {
        // Only a drive's root lacks "." and "..", and can thus be a directory with no entry.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND && IsDirectoryPath(native)) return true;
        SetLastError(error);
        return false;
      }
      // FindNextFileW ends with ERROR_NO_MORE_FILES or any other error; either way the directory
      // gives what it delivered so far, as an enumeration that stops early does on any platform.
      do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") continue;
        DirEntry entry;
        entry.name.assign(name.begin(), name.end());
        // A junction or a symbolic link to a directory is a reparse point with the directory
        // attribute. It is reported as a link and not followed, so a link back to a parent
        // cannot make the search run forever.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
          entry.isDirectory = !reparse;
          entry.isDirectoryLink = reparse;
        } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
          entry.isSpecial = NamesAnotherFileOrNone(data.dwReserved0);
        }
        entries->push_back(std::move(entry));
      } while (FindNextFileW(find, &data));
      FindClose(find);
      SortEntries(entries);
      return true;
    });
  }

  FileStatus CopyReplacing(const std::u16string& from, const std::u16string& to) override {
    return Told([&] {
      std::wstring source;
      std::wstring target;
      if (!ToNativePath(from, &source) || !ToNativePath(to, &target)) return false;
      // CopyFileW refuses a directory on either side as access denied, which is not worth
      // waiting for, and a file onto itself as a sharing violation, though that copy is done.
      if (const std::optional<FileIdentity> sourceId = IdentityOf(source)) {
        if (sourceId->isDirectory) {
          SetLastError(ERROR_ACCESS_DENIED);
          return false;
        }
        if (const std::optional<FileIdentity> targetId = IdentityOf(target)) {
          if (targetId->isDirectory) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
          }
          if (targetId->SameAs(*sourceId)) return true;
        }
      }
      if (RefuseReadOnly(target)) return false;
      return RetryWhileBusy(
          pause_,
          [&] { return CopyFileW(source.c_str(), target.c_str(), /*bFailIfExists=*/FALSE) != 0; },
          {&target});
    });
  }

  FileStatus MoveNoReplace(const std::u16string& from, const std::u16string& to) override {
    return Told([&] {
      std::wstring source;
      std::wstring target;
      if (!ToNativePath(from, &source) || !ToNativePath(to, &target)) return false;
      // MoveFileW refuses an existing target, except the source itself under its own name or
      // another case of it, which it renames in place; that target exists as well.
      // The reason told is the target's, not what the look at it left behind.
      if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
      }
      return RetryWhileBusy(pause_, [&] { return MoveFileW(source.c_str(), target.c_str()) != 0; },
                            {&source});
    });
  }

  FileStatus MoveReplacing(const std::u16string& from, const std::u16string& to) override {
    return Told([&] {
      std::wstring source;
      std::wstring target;
      if (!ToNativePath(from, &source) || !ToNativePath(to, &target)) return false;
      // MoveFileExW would also rename a directory; only files are meant.
      if (IsDirectoryPath(source)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      // Two names of one file (a backup made as a link, the game file still unchanged): the move
      // comes down to removing the source name. Renaming one name of a file over another can be
      // a no-op that leaves both in place.
      const std::optional<FileIdentity> sourceId = IdentityOf(source);
      const std::optional<FileIdentity> targetId = IdentityOf(target);
      if (sourceId && targetId && sourceId->SameAs(*targetId) && sourceId->links > 1 &&
          !SamePath(source, target)) {
        if (RefuseReadOnly(source)) return false;
        return RetryWhileBusy(pause_, [&] { return DeleteFileW(source.c_str()) != 0; }, {&source});
      }
      return RenameReplacing(source, target, pause_);
    });
  }

  FileStatus LinkReplacing(const std::u16string& from, const std::u16string& to) override {
    return Told([&] {
      std::wstring source;
      std::wstring target;
      if (!ToNativePath(from, &source) || !ToNativePath(to, &target)) return false;
      // A link or junction would be linked itself, not what it points to.
      const DWORD attributes = GetFileAttributesW(source.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return false;
      if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
          IsDirectoryPath(target)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      // Already a name of the same file (left so by a run that ended early): nothing to do.
      const std::optional<FileIdentity> sourceId = IdentityOf(source);
      const std::optional<FileIdentity> targetId = IdentityOf(target);
      if (sourceId && targetId && sourceId->SameAs(*targetId)) return true;
      // Nothing to replace: the new name is made in one step, under its own name.
      if (!targetId && GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return CreateHardLinkW(target.c_str(), source.c_str(), nullptr) != 0;
      }
      if (RefuseReadOnly(target)) return false;
      // A second name of a read-only file is read-only itself: one left under a temporary name
      // could not be removed. The caller copies instead.
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      // The link is made under a temporary name and renamed over the target, so the target is
      // never missing on the way.
      for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::wstring name = TemporaryName(target, attempt);
        if (!CreateHardLinkW(name.c_str(), source.c_str(), nullptr)) {
          const DWORD error = GetLastError();
          if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
          return false;
        }
        if (!RenameReplacing(name, target, pause_)) {
          const KeepLastError reason;
          DeleteFileW(name.c_str());
          return false;
        }
        return true;
      }
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    });
  }

  FileStatus DeleteFile(const std::u16string& path) override {
    return Told([&] {
      std::wstring native;
      if (!ToNativePath(path, &native)) return false;
      // A directory is refused as access denied, which is not worth waiting for.
      if (IsDirectoryPath(native)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      if (RefuseReadOnly(native)) return false;
      return RetryWhileBusy(pause_, [&] { return DeleteFileW(native.c_str()) != 0; }, {&native});
    });
  }

  bool IsReadOnly(const std::u16string& path) override {
    std::wstring native;
    return ToNativePath(path, &native) && IsReadOnlyFile(native);
  }

  FileStatus SetReadOnly(const std::u16string& path, bool readOnly) override {
    return Told([&] {
      std::wstring native;
      return ToNativePath(path, &native) && ChangeReadOnly(native, readOnly);
    });
  }

  bool NamesIgnoreCase() const override { return true; }

  FolderLockResult LockFolder(const std::u16string& folder, unsigned waitMilliseconds,
                              std::unique_ptr<FolderLock>* lock) override {
    std::wstring native;
    if (!ToNativePath(folder, &native)) return FolderLockResult::kCannotLock;
    return LockFolderAt(native, waitMilliseconds, lock);
  }

  std::optional<uint64_t> FileSize(const std::u16string& path) override {
    std::wstring native;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!ToNativePath(path, &native) ||
        !GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::nullopt;
    }
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  std::optional<uint64_t> FreeSpace(const std::u16string& path) override {
    std::wstring native;
    // What is free to this user: a disk quota counts.
    ULARGE_INTEGER freeToCaller;
    if (!ToNativePath(path, &native) ||
        !GetDiskFreeSpaceExW(native.c_str(), &freeToCaller, nullptr, nullptr)) {
      return std::nullopt;
    }
    return static_cast<uint64_t>(freeToCaller.QuadPart);
  }

  FileStatus RemoveDirectory(const std::u16string& path) override {
    return Told([&] {
      std::wstring native;
      if (!ToNativePath(path, &native)) return false;
      // RemoveDirectoryW would remove a junction or a link to a directory: only a directory itself
      // is removed.
      const DWORD attributes = GetFileAttributesW(native.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return false;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        SetLastError(ERROR_DIRECTORY);
        return false;
      }
      return RetryWhileBusy(pause_, [&] { return RemoveDirectoryW(native.c_str()) != 0; });
    });
  }

  FileStatus CreateDirectory(const std::u16string& path, bool hidden) override {
    return Told([&] {
      std::wstring native;
      if (!ToNativePath(path, &native)) return false;
      if (!CreateDirectoryW(native.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS && IsDirectoryPath(native)) return true;
        SetLastError(error);
        return false;
      }
      if (hidden) {
        const DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
          SetFileAttributesW(native.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
        }
      }
      return true;
    });
  }

  // A file opened for reading; not valid when it cannot be opened or is a directory (without
  // FILE_FLAG_BACKUP_SEMANTICS a directory does not open). The sharing mode is the one the C
  // runtime reads with: others may go on reading and writing. A file that another program holds
  // without sharing it is waited for as a rename is; access denied is not: for a read it is the
  // file's permissions.
  UniqueHandle OpenFileToRead(const std::u16string& path) {
    std::wstring native;
    if (!ToNativePath(path, &native)) return UniqueHandle(INVALID_HANDLE_VALUE);
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (const unsigned milliseconds : kBusyRetryPausesMs) {
      handle = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
      if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
      pause_(milliseconds);
    }
    return UniqueHandle(handle);
  }

  ReadResult ReadWholeFile(const std::u16string& path, std::string* bytes) override {
    bytes->clear();
    const UniqueHandle file = OpenFileToRead(path);
    if (!file.valid()) return ReadResult::Failed(ReadStatus::kCannotOpen, LastFailure());

    // Sized one past the expected length, so a file read whole meets its end without a regrow.
    LARGE_INTEGER size;
    const bool sized = GetFileSizeEx(file.get(), &size) != 0 && size.QuadPart > 0;
    bytes->resize(sized ? static_cast<size_t>(size.QuadPart) + 1 : size_t{1} << 12);
    size_t used = 0;
    for (;;) {
      if (used == bytes->size()) bytes->resize(bytes->size() * 2);
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes->size() - used, 1u << 30));
      DWORD n = 0;
      if (!ReadFile(file.get(), bytes->data() + used, chunk, &n, nullptr)) {
        FileStatus failure = LastFailure();
        bytes->resize(used);
        return ReadResult::Failed(ReadStatus::kReadError, std::move(failure));
      }
      if (n == 0) break;
      used += n;
    }
    bytes->resize(used);
    return {};
  }

  ReadResult ReadInPieces(const std::u16string& path,
                          const std::function<void(std::string_view)>& take) override {
    const UniqueHandle file = OpenFileToRead(path);
    if (!file.valid()) return ReadResult::Failed(ReadStatus::kCannotOpen, LastFailure());
    // Big enough that the calls cost nothing beside the copying, small enough to stay in the
    // processor's caches while the piece is digested.
    std::string piece(size_t{1} << 18, '\0');
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file.get(), piece.data(), static_cast<DWORD>(piece.size()), &n, nullptr)) {
        return ReadResult::Failed(ReadStatus::kReadError, LastFailure());
      }
      if (n == 0) return {};
      take(std::string_view(piece.data(), n));
    }
  }

  // Windows flushes one file at a time (a whole volume only for administrators): each atomic
  // file is flushed as it is committed, so nothing is left to do here.
  FileStatus MakeDurable(const std::vector<std::u16string>& paths) override {
    for (const std::u16string& path : paths) {
      std::wstring native;
      if (!ToNativePath(path, &native)) continue;
      const DWORD attributes = GetFileAttributesW(native.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      // A folder's entries are in the file system's journal, which a rename made with write
      // through (MoveReplacing, Publish) or any later flush of a file on the volume commits;
      // Windows has no flush of a folder alone.
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      // Flushing needs write access; a read-only file's bytes were flushed when it was written.
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) continue;
      HANDLE file = CreateFileW(native.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      FileStatus flushed;
      if (file == INVALID_HANDLE_VALUE) {
        flushed = LastFailure();
      } else {
        if (!FlushFileBuffers(file)) flushed = LastFailure();
        CloseHandle(file);
      }
      if (!flushed) {
        flushed.path = path;
        return flushed;
      }
    }
    return {};
  }

  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override {
    std::wstring native;
    if (!ToNativePath(path, &native)) {
      if (failure != nullptr) *failure = LastFailure();
      return nullptr;
    }
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    bool readOnly = false;
    const DWORD existing = GetFileAttributesW(native.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      if ((existing & kKeptAttributes) != 0) attributes = existing & kKeptAttributes;
      readOnly = (existing & FILE_ATTRIBUTE_READONLY) != 0;
    }
    auto file = std::make_unique<Win32AtomicFile>(pause_);
    if (!file->Open(native, attributes, readOnly)) {
      if (failure != nullptr) *failure = LastFailure();
      return nullptr;
    }
    return file;
  }

 private:
  Pause pause_;
};

}  // namespace

ErrorKind SystemErrorKind(long code) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:  // opened by another program without sharing
    case ERROR_LOCK_VIOLATION:     // a part of it locked by another program
    case ERROR_USER_MAPPED_FILE:   // mapped into another program's memory
      return ErrorKind::kHeld;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorKind::kDiskFull;
    default:
      return ErrorKind::kOther;
  }
}

std::unique_ptr<FileSystem> CreateWin32FileSystem(std::function<void(unsigned)> pause) {
  return std::make_unique<Win32FileSystem>(std::move(pause));
}

std::unique_ptr<FileSystem> CreateRealFileSystem() {
  return CreateWin32FileSystem([](unsigned milliseconds) { Sleep(milliseconds); });
}

}  // namespace tavro
