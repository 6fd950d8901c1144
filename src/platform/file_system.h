// The tool's only door to the file system: everything that lists, reads, writes, copies, moves
// or deletes files goes through a FileSystem, so tests can swap in an in-memory one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro {

struct DirEntry {
  std::u16string name;
  bool isDirectory = false;
  // A link or junction to a directory: tested by name like any entry, never descended into.
  bool isDirectoryLink = false;
  // Neither a plain file nor a folder: a link to a file, a link that leads nowhere, a device, a
  // pipe, a socket (on Windows a reparse point that names another file). Searches take it for a
  // file as they always did; the record of runs, which holds only plain files, refuses it.
  bool isSpecial = false;
};

// What kind of reason a failed call had, where the advice to the player depends on it
// (FileStatus::kind).
enum class ErrorKind {
  kOther,
  kHeld,      // another program holds the file open (the game, a virus scanner, a sync client)
  kDiskFull,  // no space left on the disk, or the user's share of it used up
};

// What a call of the file system came to: success, or a failure and its reason, taken by the
// call itself where it failed (so the reason is never a later call's, nor another thread's).
// It tests as a bool: `if (!fs.DeleteFile(path))`; `.ok` where a bool is stored.
struct FileStatus {
  bool ok = true;
  ErrorKind kind = ErrorKind::kOther;  // of a failure: chooses the advice
  std::u16string reason;  // of a failure, in the system's words; empty when it said nothing
  // Of a failure of a call given many paths (FileSystem::MakeDurable): the one it failed at.
  std::u16string path;

  static FileStatus Failed(ErrorKind kind, std::u16string reason, std::u16string path = {}) {
    return FileStatus{false, kind, std::move(reason), std::move(path)};
  }
  explicit operator bool() const { return ok; }
};

enum class ReadStatus {
  kOk,
  kCannotOpen,  // missing, not permitted, or a directory
  kReadError,   // opened, but reading failed part way
};

// What a read came to: its ReadStatus, which it compares and switches as, and the reason of a
// read that failed.
struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  FileStatus failure;  // ok when status is kOk

  static ReadResult Failed(ReadStatus status, FileStatus failure) {
    return ReadResult{status, std::move(failure)};
  }
  operator ReadStatus() const { return status; }  // NOLINT(google-explicit-constructor)
};

// A file whose bytes reach their path only when it is put in place: they go to a temporary
// file beside the target (named by TemporaryPathBeside), which is renamed over the target.
// Destroying an AtomicFile that was not put in place removes the temporary file and leaves the
// target untouched.
class AtomicFile {
 public:
  virtual ~AtomicFile() = default;
  // A write that failed fails every later call of the file with its reason.
  virtual FileStatus Write(std::string_view bytes) = 0;
  // Puts the file in place, durably: its bytes are on disk before the rename, and the rename is
  // on disk when this returns.
  virtual FileStatus Commit() = 0;

  // The same in two steps, so that many files can be made durable together and only then take
  // their names: Seal ends the writing and leaves the bytes in the temporary file
  // (TemporaryPath), on their way to the disk but not waited for; FileSystem::MakeDurable of
  // that path then puts them on disk; Publish renames the file over its target without waiting
  // for the folder (MakeDurable of the folder does). Each returns a failure when it fails; a
  // file that failed is never put in place.
  virtual FileStatus Seal() = 0;
  virtual const std::u16string& TemporaryPath() const = 0;
  virtual FileStatus Publish() = 0;

  // Ends a write that is not to be put in place: its temporary file (sealed, or still being
  // written) is deleted, and the target stays as it is. Success when nothing of the write is
  // left on disk, also when there was nothing to delete; the delete's failure when it failed
  // (the file then stays under TemporaryPath). The destructor discards too, but silently: a
  // caller that must not leave the file behind unnoticed discards it itself.
  virtual FileStatus Discard() = 0;
};

// A folder held by one run of the tool at a time (FileSystem::LockFolder). The operating system
// lets go of it when the process ends in any way, a kill included, so no run ever finds a lock
// that nobody holds; destroying it lets go at once (on the thread that took it).
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

enum class FolderLockResult {
  kLocked,         // this process holds the folder until the FolderLock is destroyed
  kHeldElsewhere,  // another process holds it, or a lock of this process taken on another
                   // thread, and did not let go within the wait (the thread that holds it may
                   // be given it again on Windows: a run asks once)
  kCannotLock,     // nothing to lock: the folder is missing or cannot be opened, or its file
                   // system keeps no locks (some network shares)
};

// The part of a file system that only looks: listings and reads. Whatever holds just this can
// change nothing on disk (the checker's overlay keeps its real file system as one).
class ReadableFileSystem {
 public:
  virtual ~ReadableFileSystem() = default;

  // Entries of a directory in the platform's fixed order, "." and ".." left out. A failure when
  // the directory cannot be enumerated (missing, not a directory, not readable).
  virtual FileStatus ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) = 0;

  // Reads a whole file. On kReadError, bytes holds what was read before the error.
  virtual ReadResult ReadWholeFile(const std::u16string& path, std::string* bytes) = 0;

  // Hands a file's bytes to take in pieces, in order, and returns as ReadWholeFile does (after
  // an error, take had only some of them): a digest of a big file need not hold all of it. By
  // default the file is read whole and handed over at once.
  virtual ReadResult ReadInPieces(const std::u16string& path,
                                  const std::function<void(std::string_view)>& take) {
    std::string bytes;
    ReadResult read = ReadWholeFile(path, &bytes);
    if (read.status == ReadStatus::kOk) take(bytes);
    return read;
  }

  // Whether names that differ in the case of letters name the same entry (Windows).
  virtual bool NamesIgnoreCase() const = 0;

  // The size in bytes of the file at path, a look that changes nothing; nullopt when it is not
  // a file or cannot be looked at. By default the file is read through to count its bytes.
  virtual std::optional<uint64_t> FileSize(const std::u16string& path) {
    uint64_t size = 0;
    if (ReadInPieces(path, [&](std::string_view piece) { size += piece.size(); }).status !=
        ReadStatus::kOk) {
      return std::nullopt;
    }
    return size;
  }
  // The bytes this user may still write on the volume that holds the folder at path; nullopt
  // where the system cannot tell (then nothing is refused for want of space).
  virtual std::optional<uint64_t> FreeSpace(const std::u16string& /*path*/) { return std::nullopt; }
};

class FileSystem : public ReadableFileSystem {
 public:
  // Copies a file; an existing target is replaced.
  virtual FileStatus CopyReplacing(const std::u16string& from, const std::u16string& to) = 0;

  // Renames a file; fails when anything exists at the target.
  virtual FileStatus MoveNoReplace(const std::u16string& from, const std::u16string& to) = 0;

  // Renames a file over the target in one step: an existing target file is replaced, and at no
  // moment is there neither the old nor the new file at the target. Fails when the source is a
  // directory or a directory is at the target. Restoring a backup depends on this: a delete
  // followed by a move would leave the game file missing if the run ended in between.
  virtual FileStatus MoveReplacing(const std::u16string& from, const std::u16string& to) = 0;

  // Makes `to` a second name of the plain file at `from` (a hard link): it shares the file's
  // bytes, which costs no copy. A file at `to` is replaced in one step, and the new name is on
  // disk when this returns. A failure where links cannot be made (file systems without them, a
  // source that is a link or not a file, no permission): the caller then copies.
  virtual FileStatus LinkReplacing(const std::u16string& from, const std::u16string& to) = 0;
  // The same second name, without waiting for it to reach the disk: MakeDurable of its folder
  // puts it there, together with the others made so.
  virtual FileStatus LinkReplacingUnflushed(const std::u16string& from, const std::u16string& to) {
    return LinkReplacing(from, to);
  }

  // Deletes a file; fails on a directory, and on a file with the read-only attribute.
  virtual FileStatus DeleteFile(const std::u16string& path) = 0;

  // The read-only attribute of a file, where the platform has one (Windows): a file carrying it
  // cannot be deleted, nor replaced by MoveReplacing, LinkReplacing or CopyReplacing, until it
  // is cleared. A second name of a file (LinkReplacing) shares it. An atomic rewrite
  // (CreateAtomicFile) works on such a file and keeps the attribute. Where there is no such
  // attribute (POSIX, whose permission bits stop neither a rename nor a delete),
  // IsReadOnly is false and SetReadOnly does nothing and succeeds.
  virtual bool IsReadOnly(const std::u16string& path) = 0;
  // Sets or clears the attribute, leaving the file's other attributes as they are.
  virtual FileStatus SetReadOnly(const std::u16string& path, bool readOnly) = 0;

  // Makes a directory whose parent exists; success also when a directory is there already. hidden
  // gives it the hidden attribute where the platform has one (Windows); elsewhere a name that
  // starts with "." hides it.
  virtual FileStatus CreateDirectory(const std::u16string& path, bool hidden) = 0;

  // Removes an empty directory. Fails when anything is in it, and when path names a file, a link
  // or junction to a directory (which stays: only a directory itself is removed), or nothing.
  virtual FileStatus RemoveDirectory(const std::u16string& path) = 0;

  // Starts an atomic write of the file at path; null when the temporary file cannot be created,
  // and then *failure (when given) says why. The file keeps its attributes (Windows) or
  // permission bits (POSIX), read-only included. (Every override repeats the default.)
  virtual std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                                       FileStatus* failure = nullptr) = 0;

  // Puts on disk what paths name: the bytes of each file, and the entries of each folder (the
  // names made, renamed and deleted in it). Only these are waited for, not other programs'
  // writes to the same disk. A path that names nothing is passed over. A failure when that
  // could not be made sure of, with the path it failed at (FileStatus::path) and that path's
  // own reason, also when the wait for it ran on a thread of its own.
  //
  // Which calls are durable when they return: Commit, CopyReplacing, MoveReplacing and
  // LinkReplacing (the file's bytes and its new name), CreateAtomicFile's temporary name once
  // committed; MakeDurable. Not durable until MakeDurable names their folder (or their file):
  // MoveNoReplace, DeleteFile, CreateDirectory, RemoveDirectory (its parent's entry),
  // LinkReplacingUnflushed, a sealed file's bytes and its published name, and a discarded
  // file's deletion.
  virtual FileStatus MakeDurable(const std::vector<std::u16string>& paths) = 0;

  // Takes the folder for this process alone, waiting up to waitMilliseconds for another holder
  // to let go (0: only a look); *lock is set only when it is kLocked. One folder is one lock
  // however it is spelled (relative or absolute, through a link). It makes no file: a folder the
  // tool was refused in stays exactly as it was. It keeps out other runs of the tool only; it
  // stops no other program from opening the folder or its files.
  virtual FolderLockResult LockFolder(const std::u16string& folder, unsigned waitMilliseconds,
                                      std::unique_ptr<FolderLock>* lock) = 0;
};

// Deletes a file that the tool made or moved itself (a backup, a parked or copied recording),
// read-only or not: a read-only one (a game installed from a disc keeps its files so) has the
// attribute cleared first, and given back when the delete still fails. Not for a second name of
// a file whose other names must keep the attribute: they share it. A failure is the delete's.
inline FileStatus DeleteEvenIfReadOnly(FileSystem& fs, const std::u16string& path) {
  FileStatus deleted = fs.DeleteFile(path);
  if (deleted || !fs.IsReadOnly(path) || !fs.SetReadOnly(path, false)) return deleted;
  deleted = fs.DeleteFile(path);
  if (!deleted) fs.SetReadOnly(path, true);
  return deleted;
}

}  // namespace tavro
