// A copy-on-write file system over a real one, for a run that must leave the disk alone: reads
// and listings go through to the base, every write, copy, move, link and delete is kept in memory
// and shown to later reads and listings. It holds its base as a ReadableFileSystem, so it has no
// way to change a file there.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

class OverlayFileSystem final : public FileSystem {
 public:
  explicit OverlayFileSystem(ReadableFileSystem& base) : base_(base) {}

  // What the overlay shows differently from the base, one path at a time.
  struct Change {
    enum class Kind {
      kWritten,  // bytes written here (ReadWholeFile gives them)
      kSameAs,   // the bytes of the base file at source: copied, moved or linked here
      kDeleted,  // a base file that is gone
    } kind;
    std::u16string path;    // normalized: no doubled or trailing separator
    std::u16string source;  // kSameAs only, normalized
  };
  // Every change, sorted by path in code units. A file moved away and back is no change.
  std::vector<Change> Changes() const;

  // Paths in the normalized form Changes() uses.
  static std::u16string Normalize(const std::u16string& path);

  // The file at path shows the bytes of the base file at source (a kSameAs change): a file the
  // overlay's owner wrote to the base itself, beside the overlay, so that big results need not
  // be held in memory. path's directory must be one the base has.
  FileStatus ShowBaseFile(const std::u16string& path, const std::u16string& source);

  // FileSystem. Moves act on files only (the runs using this never move a directory), and the
  // overlay makes no directories: a file goes only into a directory the base has. Names are
  // compared exactly, also on file systems that ignore case.
  FileStatus ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) override;
  FileStatus CopyReplacing(const std::u16string& from, const std::u16string& to) override;
  FileStatus MoveNoReplace(const std::u16string& from, const std::u16string& to) override;
  FileStatus MoveReplacing(const std::u16string& from, const std::u16string& to) override;
  FileStatus LinkReplacing(const std::u16string& from, const std::u16string& to) override;
  FileStatus DeleteFile(const std::u16string& path) override;
  ReadResult ReadWholeFile(const std::u16string& path, std::string* bytes) override;
  std::optional<uint64_t> FileSize(const std::u16string& path) override;
  // What the base's volume has: the overlay itself takes no room there.
  std::optional<uint64_t> FreeSpace(const std::u16string& path) override {
    return base_.FreeSpace(path);
  }
  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override;
  // The overlay keeps no attributes and refuses nothing for one: a read-only file is patched
  // and backed up on it as the real run does after clearing the attribute.
  bool IsReadOnly(const std::u16string& /*path*/) override { return false; }
  FileStatus SetReadOnly(const std::u16string& /*path*/, bool /*readOnly*/) override { return {}; }
  // Nothing written here reaches a disk.
  FileStatus MakeDurable(const std::vector<std::u16string>& /*paths*/) override { return {}; }
  // The runs using this keep no record of runs, the only maker and remover of directories.
  FileStatus CreateDirectory(const std::u16string& /*path*/, bool /*hidden*/) override {
    return FileStatus::Failed(ErrorKind::kOther, u"refused");
  }
  FileStatus RemoveDirectory(const std::u16string& /*path*/) override {
    return FileStatus::Failed(ErrorKind::kOther, u"refused");
  }
  // As the real file system would: the staging plans with it what the real run would do.
  bool NamesIgnoreCase() const override { return base_.NamesIgnoreCase(); }
  // Its changes never reach the disk, so there is nothing to keep another run from, and it has
  // no way to lock its base (the checker, which runs on it, takes no lock).
  FolderLockResult LockFolder(const std::u16string& /*folder*/, unsigned /*waitMilliseconds*/,
                              std::unique_ptr<FolderLock>* /*lock*/) override {
    return FolderLockResult::kCannotLock;
  }

 private:
  class OverlayAtomicFile;

  // A written file's bytes as they were written, piece by piece: a game file of a hundred
  // megabytes is not copied into one piece until something reads it.
  using Pieces = std::vector<std::string>;
  struct Entry {
    Change::Kind kind;
    std::u16string source;                // kSameAs
    std::shared_ptr<const Pieces> bytes;  // kWritten
  };
  // A base directory's listing, taken once: nothing in the base changes through the overlay.
  struct BaseListing {
    FileStatus listed;  // the base's listing: a failure when it could not list the directory
    std::vector<DirEntry> entries;
    std::unordered_map<std::u16string, bool> isDirectory;  // by name
  };
  enum class Kind { kMissing, kFile, kDirectory };
  struct Split {
    std::u16string directory;
    std::u16string name;
  };

  static Split SplitPath(const std::u16string& path);
  const BaseListing& Listing(const std::u16string& directory);
  Kind Look(const Split& path);
  // The entry a copy of the file at path gets; the file must exist.
  Entry EntryOf(const Split& path) const;
  void Put(const Split& path, Entry entry);
  void Remove(const Split& path);
  // Copy, move or link of a file over whatever file is at the target; no directory is replaced.
  FileStatus Transfer(const std::u16string& from, const std::u16string& to, bool move,
                      bool replace);

  ReadableFileSystem& base_;
  std::unordered_map<std::u16string, BaseListing> listings_;
  // By directory, then by name.
  std::unordered_map<std::u16string, std::unordered_map<std::u16string, Entry>> entries_;
};

}  // namespace tavro
