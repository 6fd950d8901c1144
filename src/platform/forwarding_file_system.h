// A file system that passes every call on to the one it wraps: the base of a wrapper that
// changes a few calls (what a rebuild writes to the disk, how a kept set's folder reads) and
// must not restate the rest.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

// Each override calls the same method on inner_ with the same arguments and returns its result
// unchanged, so a subclass overrides only the calls it alters and inherits plain forwarding for
// the rest.
class ForwardingFileSystem : public FileSystem {
 public:
  // inner must outlive this object.
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  FileStatus ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) override {
    return inner_.ListDirectory(path, entries);
  }
  ReadResult ReadWholeFile(const std::u16string& path, std::string* bytes) override {
    return inner_.ReadWholeFile(path, bytes);
  }
  // take is handed to the wrapped file system as is, so it receives the pieces in whatever sizes
  // and number that file system produces.
  ReadResult ReadInPieces(const std::u16string& path,
                          const std::function<void(std::string_view)>& take) override {
    return inner_.ReadInPieces(path, take);
  }
  bool NamesIgnoreCase() const override { return inner_.NamesIgnoreCase(); }
  std::optional<uint64_t> FileSize(const std::u16string& path) override {
    return inner_.FileSize(path);
  }
  std::optional<uint64_t> FreeSpace(const std::u16string& path) override {
    return inner_.FreeSpace(path);
  }
  FileStatus CopyReplacing(const std::u16string& from, const std::u16string& to) override {
    return inner_.CopyReplacing(from, to);
  }
  FileStatus MoveNoReplace(const std::u16string& from, const std::u16string& to) override {
    return inner_.MoveNoReplace(from, to);
  }
  FileStatus MoveReplacing(const std::u16string& from, const std::u16string& to) override {
    return inner_.MoveReplacing(from, to);
  }
  FileStatus LinkReplacing(const std::u16string& from, const std::u16string& to) override {
    return inner_.LinkReplacing(from, to);
  }
  // Forwarded separately from LinkReplacing so a subclass can treat the unflushed link on its own
  // while the flushed one still passes through.
  FileStatus LinkReplacingUnflushed(const std::u16string& from, const std::u16string& to) override {
    return inner_.LinkReplacingUnflushed(from, to);
  }
  FileStatus DeleteFile(const std::u16string& path) override { return inner_.DeleteFile(path); }
  bool IsReadOnly(const std::u16string& path) override { return inner_.IsReadOnly(path); }
  FileStatus SetReadOnly(const std::u16string& path, bool readOnly) override {
    return inner_.SetReadOnly(path, readOnly);
  }
  FileStatus CreateDirectory(const std::u16string& path, bool hidden) override {
    return inner_.CreateDirectory(path, hidden);
  }
  FileStatus RemoveDirectory(const std::u16string& path) override {
    return inner_.RemoveDirectory(path);
  }
  // The nullptr default belongs to this declaration only; a call made through a FileSystem
  // reference uses the base class's default, because default arguments are chosen by the static
  // type.
  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override {
    return inner_.CreateAtomicFile(path, failure);
  }
  FileStatus MakeDurable(const std::vector<std::u16string>& paths) override {
    return inner_.MakeDurable(paths);
  }
  // Any lock object is made by the wrapped file system and handed back through lock; this class
  // keeps nothing of it.
  FolderLockResult LockFolder(const std::u16string& folder, unsigned waitMilliseconds,
                              std::unique_ptr<FolderLock>* lock) override {
    return inner_.LockFolder(folder, waitMilliseconds, lock);
  }

 protected:
  // Lets a subclass reach the wrapped file system directly, without going through its own
  // overrides.
  FileSystem& Inner() { return inner_; }

 private:
  // Held by reference and never owned, so this object does not copy or destroy the wrapped file
  // system, and the reference member also makes the class non-assignable.
  FileSystem& inner_;
};

}  // namespace tavro
