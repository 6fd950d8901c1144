// The FileSystem on POSIX. Paths are UTF-16 inside the tool and UTF-8 bytes here.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>  // renameat2 (glibc) and renamex_np (macOS) live here
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/utf8.h"
#include "platform/entry_order.h"
#include "platform/file_system.h"
#include "platform/real_platform.h"
#include "platform/temporary_name.h"

namespace tavro {
namespace {

// The attempt-th temporary name beside target, in native form.
std::string TemporaryName(const std::string& target, int attempt) {
  return Utf16ToUtf8(TemporaryPathBeside(Utf8ToUtf16(target), attempt));
}

// A failure for the reason the system error code error names, as a call that failed with it
// tells it: read right after that call (errno is the thread's own).
FileStatus Failure(int error) {
  return FileStatus::Failed(SystemErrorKind(error),
                            error == 0 ? std::u16string() : Utf8ToUtf16(std::strerror(error)));
}
FileStatus ErrnoFailure() { return Failure(errno); }

// A NUL would cut the name short and an unpaired surrogate would reach the OS as U+FFFD: either
// way the call would act on another file than the one named, so such a path is refused (as an
// invalid argument, in errno too).
bool ToNativePath(std::u16string_view path, std::string* native) {
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
        path[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (c == u'\0' || (c >= 0xD800 && c <= 0xDFFF)) {
      errno = EINVAL;
      return false;
    }
  }
  *native = Utf16ToUtf8(path);
  return true;
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

int OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
}

// Whether two paths reach the same entry of the same directory, whatever way they go there.
bool SameDirectoryEntry(const std::string& a, const std::string& b) {
  if (NameOf(a) != NameOf(b)) return false;
  struct stat parentA;
  struct stat parentB;
  return stat(ParentOf(a).c_str(), &parentA) == 0 && stat(ParentOf(b).c_str(), &parentB) == 0 &&
         parentA.st_dev == parentB.st_dev && parentA.st_ino == parentB.st_ino;
}

// Makes a finished rename survive a power cut; a file system that cannot sync a directory still
// has the rename, so a failure here changes nothing.
void SyncParentDirectory(const std::string& path) {
  UniqueFd fd(open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

// The game folder's lock: flock on a descriptor of the folder itself. The lock belongs to the
// open folder, not to a file in it, so it makes nothing in the game folder, and it is another
// open of the same folder (whatever path reached it) that it keeps out; the kernel drops it when
// the descriptor closes, which a killed process does too.
class PosixFolderLock final : public FolderLock {
 public:
  explicit PosixFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;  // closing it lets go
};

// How often a run waiting for the lock looks again: flock has no wait with a time limit.
constexpr unsigned kLockPollMs = 50;

FolderLockResult LockFolderAt(const std::string& folder, unsigned waitMilliseconds,
                              std::unique_ptr<FolderLock>* lock) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return FolderLockResult::kCannotLock;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (;;) {
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      *lock = std::make_unique<PosixFolderLock>(std::move(fd));
      return FolderLockResult::kLocked;
    }
    if (errno == EINTR) continue;
    // Anything but "held": a file system that keeps no such locks (ENOLCK, EOPNOTSUPP; an NFS
    // mount that wants a descriptor open for writing, EBADF).
    if (errno != EWOULDBLOCK) return FolderLockResult::kCannotLock;
    if (std::chrono::steady_clock::now() >= deadline) return FolderLockResult::kHeldElsewhere;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
}

class PosixAtomicFile : public AtomicFile {
 public:
  PosixAtomicFile() = default;
  PosixAtomicFile(const PosixAtomicFile&) = delete;
  PosixAtomicFile& operator=(const PosixAtomicFile&) = delete;
  ~PosixAtomicFile() override { Discard(); }

  // Creates the temporary file beside target. permissions, when given, replace the default ones
  // (0666 less the umask), so a rewritten or copied file keeps the access its user gave it.
  bool Open(const std::string& target, std::optional<mode_t> permissions) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::string name = TemporaryName(target, attempt);
      int fd;
      do {
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) {
        fd_ = fd;
        target_ = target;
        temporary_ = std::move(name);
        temporaryPath_ = Utf8ToUtf16(temporary_);
        // Permissions are a courtesy: a file system without them still gets the right bytes.
        if (permissions) fchmod(fd_, *permissions);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  FileStatus Write(std::string_view bytes) override {
    if (fd_ < 0) return Failure(EBADF);
    if (!writeStatus_) return writeStatus_;
    if (!WriteAll(fd_, bytes)) {
      writeStatus_ = ErrnoFailure();
      return writeStatus_;
    }
#if defined(__linux__)
    // Starts the disk on what is written so far without waiting for it, so that the flush in
    // Commit finds most of a big file already on its way. A hint: its result does not matter.
    written_ += bytes.size();
    if (written_ - started_ >= kWritebackStep) {
      sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                      SYNC_FILE_RANGE_WRITE);
      started_ = written_;
    }
#endif
    return {};
  }

  FileStatus Commit() override {
    if (fd_ < 0) return Failure(EBADF);
    FileStatus status = writeStatus_;
    if (status && fsync(fd_) != 0) status = ErrnoFailure();
    // close can report a deferred write error (NFS), so its result counts too.
    if (close(fd_) != 0 && status) status = ErrnoFailure();
    fd_ = -1;
    if (status) status = Rename();
    if (status) SyncParentDirectory(target_);
    return status;
  }

  FileStatus Seal() override {
    if (fd_ < 0) return Failure(EBADF);
    FileStatus status = writeStatus_;
#if defined(__linux__)
    // The disk starts on the rest now; MakeDurable then mostly finds it written.
    if (status) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (close(fd_) != 0 && status) status = ErrnoFailure();
    fd_ = -1;
    if (!status) Discard();
    sealed_ = status.ok;
    return status;
  }

  const std::u16string& TemporaryPath() const override { return temporaryPath_; }

  FileStatus Publish() override { return sealed_ ? Rename() : Failure(EINVAL); }

  FileStatus Discard() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    sealed_ = false;
    if (temporary_.empty()) return {};
    if (unlink(temporary_.c_str()) != 0 && errno != ENOENT) return ErrnoFailure();
    temporary_.clear();
    return {};
  }

 private:
  FileStatus Rename() {
    sealed_ = false;
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      // The reason is the rename's, not the clean-up's.
      FileStatus failure = ErrnoFailure();
      if (unlink(temporary_.c_str()) == 0) temporary_.clear();
      return failure;
    }
    temporary_.clear();
    return {};
  }

  std::string target_;
  std::string temporary_;  // empty once committed or removed
  std::u16string temporaryPath_;
  int fd_ = -1;
  FileStatus writeStatus_;  // the failure of a write, which every later call tells
  bool sealed_ = false;
#if defined(__linux__)
  static constexpr size_t kWritebackStep = size_t{8} << 20;
  size_t written_ = 0;  // bytes written
  size_t started_ = 0;  // bytes the disk was asked to write
#endif
};

class PosixFileSystem : public FileSystem {
 public:
  FileStatus ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) override {
    entries->clear();
    std::string native;
    if (!ToNativePath(path, &native)) return ErrnoFailure();
    DIR* dir = opendir(native.c_str());
    if (dir == nullptr) return ErrnoFailure();
    const int dirFd = dirfd(dir);
    // readdir ends with null both at the end and on an error; either way the directory gives
    // what it delivered so far, as an enumeration that stops early does on any platform.
    while (const dirent* e = readdir(dir)) {
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      DirEntry entry;
      entry.name = Utf8ToUtf16(name);
      ClassifyEntry(dirFd, e, &entry);
      entries->push_back(std::move(entry));
    }
    closedir(dir);
    SortEntries(entries);
    return {};
  }

  FileStatus CopyReplacing(const std::u16string& from, const std::u16string& to) override {
    std::string source;
    std::string target;
    if (!ToNativePath(from, &source) || !ToNativePath(to, &target)) return ErrnoFailure();
    const UniqueFd in(OpenForReading(source));
    if (!in.valid()) return ErrnoFailure();
    struct stat sourceStat;
    if (fstat(in.get(), &sourceStat) != 0) return ErrnoFailure();
    if (S_ISDIR(sourceStat.st_mode)) return Failure(EISDIR);
    // The copy lands by rename, which would put a file in place of a link to a directory;
    // copying onto a directory must fail instead, whether it is reached through a link or not.
    struct stat targetStat;
    if (stat(target.c_str(), &targetStat) == 0 && S_ISDIR(targetStat.st_mode)) {
      return Failure(EISDIR);
    }

    // Going through a temporary file keeps the old target whole when the copy fails part way,
    // and copying a file onto itself harmless.
    PosixAtomicFile out;
    if (!out.Open(target, sourceStat.st_mode & 0777)) return ErrnoFailure();
    std::string buffer(size_t{1} << 16, '\0');
    for (;;) {
      const ssize_t n = read(in.get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrnoFailure();
      }
      if (n == 0) break;
      FileStatus written = out.Write(std::string_view(buffer.data(), static_cast<size_t>(n)));
      if (!written) return written;
    }
    return out.Commit();
  }

  FileStatus MoveNoReplace(const std::u16string& from, const std::u16string& to) override {
    std::string source;
    std::string target;
    if (!ToNativePath(from, &source) || !ToNativePath(to, &target)) return ErrnoFailure();
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return {};
    }
    // Only a kernel or file system without the flag goes on to the check-then-rename below.
    if (errno != EINVAL && errno != ENOSYS) return ErrnoFailure();
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (renamex_np(source.c_str(), target.c_str(), RENAME_EXCL) == 0) return {};
    if (errno != ENOTSUP && errno != EINVAL) return ErrnoFailure();
#endif
    // lstat, so that a dangling link at the target counts as something that exists. The reason
    // is the target's, not what the flag's refusal left in errno.
    struct stat targetStat;
    if (lstat(target.c_str(), &targetStat) == 0) return Failure(EEXIST);
    if (errno != ENOENT) return ErrnoFailure();
    if (rename(source.c_str(), target.c_str()) != 0) return ErrnoFailure();
    return {};
  }

  FileStatus MoveReplacing(const std::u16string& from, const std::u16string& to) override {
    std::string source;
    std::string target;
    if (!ToNativePath(from, &source) || !ToNativePath(to, &target)) return ErrnoFailure();
    // rename() would also move a directory onto a missing or empty target; only files are meant.
    struct stat sourceStat;
    if (lstat(source.c_str(), &sourceStat) != 0) return ErrnoFailure();
    if (S_ISDIR(sourceStat.st_mode)) return Failure(EISDIR);
    // rename() replaces the target atomically, and fails by itself on a directory there.
    if (rename(source.c_str(), target.c_str()) != 0) return ErrnoFailure();
    // Two names of one file (a backup made as a link, the game file still unchanged): rename()
    // succeeds without doing anything, so the source name is removed here, unless both paths
    // name the same directory entry.
    struct stat targetStat;
    if (lstat(source.c_str(), &sourceStat) == 0 && lstat(target.c_str(), &targetStat) == 0 &&
        sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino &&
        sourceStat.st_nlink > 1 && !SameDirectoryEntry(source, target)) {
      unlink(source.c_str());
    }
    SyncParentDirectory(target);
    return {};
  }

  FileStatus LinkReplacing(const std::u16string& from, const std::u16string& to) override {
    return Link(from, to, true);
  }

  FileStatus LinkReplacingUnflushed(const std::u16string& from, const std::u16string& to) override {
#if defined(__linux__)
    return Link(from, to, false);
#else
    return Link(from, to, true);
#endif
  }

  FileStatus DeleteFile(const std::u16string& path) override {
    std::string native;
    if (!ToNativePath(path, &native) || unlink(native.c_str()) != 0) return ErrnoFailure();
    return {};
  }

  // A file's permission bits stop neither a rename over it nor its removal; only the folder's
  // do. There is no attribute to look at or change.
  bool IsReadOnly(const std::u16string& /*path*/) override { return false; }
  FileStatus SetReadOnly(const std::u16string& /*path*/, bool /*readOnly*/) override { return {}; }

  FileStatus MakeDurable(const std::vector<std::u16string>& paths) override {
    // In two passes over a batch of files: the first starts the disk on every file's bytes, the
    // second waits for each. The first wait then commits the file system's journal for all of
    // them, and the later ones mostly find their bytes written: close to one wait for the batch
    // instead of one per file. Batches keep the open descriptors well under the usual limit.
    constexpr size_t kBatch = 256;
    for (size_t start = 0; start < paths.size(); start += kBatch) {
      std::vector<UniqueFd> open;
      std::vector<size_t> openPaths;  // the index in paths of each
      for (size_t i = start; i < std::min(paths.size(), start + kBatch); ++i) {
        std::string native;
        if (!ToNativePath(paths[i], &native)) continue;
        UniqueFd fd(OpenForReading(native));
        if (!fd.valid()) {
          if (errno == ENOENT || errno == ENOTDIR) continue;
          FileStatus failure = ErrnoFailure();
          failure.path = paths[i];
          return failure;
        }
#if defined(__linux__)
        sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        open.push_back(std::move(fd));
        openPaths.push_back(i);
      }
      // The waits from a few threads at once: a journaling file system commits the waiters of
      // one moment together, so the batch costs about as many journal commits as threads
      // (many-files: 0.42 s from one thread, 0.29 s from eight, 0.25 to 0.29 s with the whole
      // file system flushed at once).
      // errno is each thread's own: the first failure's reason is taken on the thread that
      // met it, with the file it met it at.
      constexpr size_t kWaiters = 8;
      std::atomic<bool> failed = false;
      int failureError = 0;
      size_t failurePath = 0;
      const auto wait = [&](size_t i) {
        if (fsync(open[i].get()) == 0) return;
        const int error = errno != 0 ? errno : EIO;
        bool none = false;
        if (!failed.compare_exchange_strong(none, true)) return;
        failureError = error;
        failurePath = openPaths[i];
      };
      std::vector<std::thread> waiters;
      for (size_t w = 1; w < std::min(kWaiters, open.size()); ++w) {
        waiters.emplace_back([&, w] {
          for (size_t i = w; i < open.size(); i += kWaiters) wait(i);
        });
      }
      for (size_t i = 0; i < open.size(); i += kWaiters) wait(i);
      for (std::thread& waiter : waiters) waiter.join();
      // The joins order the winner's writes before these reads.
      if (failed) {
        FileStatus failure = Failure(failureError);
        failure.path = paths[failurePath];
        return failure;
      }
    }
    return {};
  }

  bool NamesIgnoreCase() const override { return false; }

  FolderLockResult LockFolder(const std::u16string& folder, unsigned waitMilliseconds,
                              std::unique_ptr<FolderLock>* lock) override {
    std::string native;
    if (!ToNativePath(folder, &native)) return FolderLockResult::kCannotLock;
    return LockFolderAt(native, waitMilliseconds, lock);
  }

  std::optional<uint64_t> FileSize(const std::u16string& path) override {
    std::string native;
    struct stat st;
    if (!ToNativePath(path, &native) || stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return std::nullopt;
    }
    return static_cast<uint64_t>(st.st_size);
  }

  std::optional<uint64_t> FreeSpace(const std::u16string& path) override {
    std::string native;
    struct statvfs volume;
    if (!ToNativePath(path, &native) || statvfs(native.c_str(), &volume) != 0) {
      return std::nullopt;
    }
    // f_bavail: what an unprivileged user may still take, not the blocks kept for the system.
    return static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
  }

  FileStatus RemoveDirectory(const std::u16string& path) override {
    std::string native;
    // rmdir refuses a link to a directory (ENOTDIR), leaving it and what it points to alone.
    if (!ToNativePath(path, &native) || rmdir(native.c_str()) != 0) return ErrnoFailure();
    return {};
  }

  FileStatus CreateDirectory(const std::u16string& path,
                             bool /*hidden: the name does it*/) override {
    std::string native;
    if (!ToNativePath(path, &native)) return ErrnoFailure();
    if (mkdir(native.c_str(), 0777) == 0) return {};
    FileStatus failure = ErrnoFailure();
    struct stat info;
    if (errno == EEXIST && lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return failure;
  }

  // A file opened for reading, with what fstat says of it; not valid when it cannot be opened
  // or is a directory (Linux opens one for reading without complaint; only the read would fail),
  // and then errno says why.
  static UniqueFd OpenFileToRead(const std::u16string& path, struct stat* st) {
    std::string native;
    if (!ToNativePath(path, &native)) return UniqueFd(-1);
    UniqueFd fd(OpenForReading(native));
    if (!fd.valid() || fstat(fd.get(), st) != 0) return UniqueFd(-1);
    if (S_ISDIR(st->st_mode)) {
      errno = EISDIR;
      return UniqueFd(-1);
    }
    return fd;
  }

  ReadResult ReadWholeFile(const std::u16string& path, std::string* bytes) override {
    bytes->clear();
    struct stat st;
    const UniqueFd fd = OpenFileToRead(path, &st);
    if (!fd.valid()) return ReadResult::Failed(ReadStatus::kCannotOpen, ErrnoFailure());

    // Sized one past the expected length, so a file read whole meets its end without a regrow.
    size_t used = 0;
    bytes->resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t{1} << 12);
    for (;;) {
      if (used == bytes->size()) bytes->resize(bytes->size() * 2);
      const ssize_t n = read(fd.get(), bytes->data() + used, bytes->size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        FileStatus failure = ErrnoFailure();
        bytes->resize(used);
        return ReadResult::Failed(ReadStatus::kReadError, std::move(failure));
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    bytes->resize(used);
    return {};
  }

  ReadResult ReadInPieces(const std::u16string& path,
                          const std::function<void(std::string_view)>& take) override {
    struct stat st;
    const UniqueFd fd = OpenFileToRead(path, &st);
    if (!fd.valid()) return ReadResult::Failed(ReadStatus::kCannotOpen, ErrnoFailure());
    // Big enough that the calls cost nothing beside the copying, small enough to stay in the
    // processor's caches while the piece is digested.
    std::string piece(size_t{1} << 18, '\0');
    for (;;) {
      const ssize_t n = read(fd.get(), piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return ReadResult::Failed(ReadStatus::kReadError, ErrnoFailure());
      }
      if (n == 0) return {};
      take(std::string_view(piece.data(), static_cast<size_t>(n)));
    }
  }

  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override {
    std::string native;
    auto file = std::make_unique<PosixAtomicFile>();
    if (ToNativePath(path, &native)) {
      // A rewritten file keeps the permissions it had.
      std::optional<mode_t> permissions;
      struct stat st;
      if (stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) permissions = st.st_mode & 0777;
      if (file->Open(native, permissions)) return file;
    }
    if (failure != nullptr) *failure = ErrnoFailure();
    return nullptr;
  }

 private:
  FileStatus Link(const std::u16string& from, const std::u16string& to, bool flush) {
    std::string source;
    std::string target;
    if (!ToNativePath(from, &source) || !ToNativePath(to, &target)) return ErrnoFailure();
    // link() would name a symbolic link itself, not the file it points to (a directory is
    // refused as link() refuses it).
    struct stat sourceStat;
    if (lstat(source.c_str(), &sourceStat) != 0) return ErrnoFailure();
    if (!S_ISREG(sourceStat.st_mode)) return Failure(EPERM);
    struct stat targetStat;
    if (lstat(target.c_str(), &targetStat) == 0) {
      if (S_ISDIR(targetStat.st_mode)) return Failure(EISDIR);
      // Already a name of the same file (left so by a run that ended early): rename() would do
      // nothing and leave the temporary name behind.
      if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino) {
        if (flush) SyncParentDirectory(target);
        return {};
      }
    }
    // The link is made under a temporary name and renamed over the target, so the target is
    // never missing on the way.
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      const std::string name = TemporaryName(target, attempt);
      if (link(source.c_str(), name.c_str()) != 0) {
        if (errno == EEXIST) continue;
        return ErrnoFailure();
      }
      if (rename(name.c_str(), target.c_str()) != 0) {
        FileStatus failure = ErrnoFailure();
        unlink(name.c_str());
        return failure;
      }
      if (flush) SyncParentDirectory(target);
      return {};
    }
    return Failure(EEXIST);
  }

  // A link to a directory is reported as such and not as a directory, so that the search never
  // follows it and a link back to a parent cannot make it run forever. A link to a file, a
  // dangling link, a device, a pipe or a socket is special; an entry gone before it could be
  // looked at is a plain entry.
  static void ClassifyEntry(int dirFd, const dirent* e, DirEntry* entry) {
#ifdef DT_UNKNOWN
    if (e->d_type == DT_DIR) {
      entry->isDirectory = true;
      return;
    }
    if (e->d_type == DT_REG) return;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) {
      entry->isSpecial = true;
      return;
    }
#endif
    struct stat st;
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      entry->isDirectory = true;
    } else if (S_ISLNK(st.st_mode)) {
      entry->isDirectoryLink = fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      entry->isSpecial = !entry->isDirectoryLink;
    } else if (!S_ISREG(st.st_mode)) {
      entry->isSpecial = true;
    }
  }
};

}  // namespace

ErrorKind SystemErrorKind(long code) {
  switch (code) {
    // A busy file is one a mount or a running program holds (a program's own file while it
    // runs is ETXTBSY); POSIX has no sharing modes, so these are rare.
    case EBUSY:
    case ETXTBSY:
      return ErrorKind::kHeld;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return ErrorKind::kDiskFull;
    default:
      return ErrorKind::kOther;
  }
}

std::unique_ptr<FileSystem> CreateRealFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace tavro
