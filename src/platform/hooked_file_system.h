// Test builds only: a FileSystem that calls a hook right before and right after every operation
// of the one it wraps, numbering them from 1, so a test binary of the tool can kill itself (or
// disturb the file system) at an exact point of a run. The shipped tool never builds this in:
// its library leaves the file out, and only the test binaries under tests/reliability link it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

enum class HookMoment { kBefore, kAfter };

struct FileOperation {
  int index = 0;               // 1 for the first operation of the wrapped file system
  std::u16string_view kind;    // list, copy, move, replace, delete, attrib, read, create,
                               // write, commit, seal, publish (a sealed file renamed
                               // over its target: path the temporary file), discard
                               // (path the temporary file), flush, mkdir, rmdir
  std::u16string_view path;    // the source of copy, move and replace; else the path acted on
  std::u16string_view target;  // the target of copy, move and replace; else empty
  bool succeeded = false;      // the operation's result; set only for kAfter
};

using OperationHook = std::function<void(const FileOperation&, HookMoment)>;

class HookedFileSystem : public FileSystem {
 public:
  // inner must outlive this object and every AtomicFile it hands out.
  HookedFileSystem(FileSystem& inner, OperationHook hook);

  FileStatus ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) override;
  FileStatus CopyReplacing(const std::u16string& from, const std::u16string& to) override;
  FileStatus MoveNoReplace(const std::u16string& from, const std::u16string& to) override;
  FileStatus MoveReplacing(const std::u16string& from, const std::u16string& to) override;
  FileStatus LinkReplacing(const std::u16string& from, const std::u16string& to) override;
  FileStatus LinkReplacingUnflushed(const std::u16string& from, const std::u16string& to) override;
  FileStatus DeleteFile(const std::u16string& path) override;
  // A look, like NamesIgnoreCase: not an operation of its own.
  bool IsReadOnly(const std::u16string& path) override { return inner_.IsReadOnly(path); }
  FileStatus SetReadOnly(const std::u16string& path, bool readOnly) override;
  FileStatus CreateDirectory(const std::u16string& path, bool hidden) override;
  FileStatus RemoveDirectory(const std::u16string& path) override;
  bool NamesIgnoreCase() const override { return inner_.NamesIgnoreCase(); }
  // Looks too.
  std::optional<uint64_t> FileSize(const std::u16string& path) override {
    return inner_.FileSize(path);
  }
  std::optional<uint64_t> FreeSpace(const std::u16string& path) override {
    return inner_.FreeSpace(path);
  }
  ReadResult ReadWholeFile(const std::u16string& path, std::string* bytes) override;
  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override;
  // One operation ("flush"), named by the first path.
  FileStatus MakeDurable(const std::vector<std::u16string>& paths) override;
  // Passed on, not an operation of its own: it changes nothing on disk, and the run takes it
  // before its first operation, so that a hook at operation 1 finds the run holding the folder.
  FolderLockResult LockFolder(const std::u16string& folder, unsigned waitMilliseconds,
                              std::unique_ptr<FolderLock>* lock) override {
    return inner_.LockFolder(folder, waitMilliseconds, lock);
  }

  // Runs one operation between its two hook calls.
  template <typename Operation>
  auto Hooked(std::u16string_view kind, std::u16string_view path, std::u16string_view target,
              Operation operation) {
    FileOperation op{++count_, kind, path, target, false};
    hook_(op, HookMoment::kBefore);
    auto result = operation();
    op.succeeded = Succeeded(result);
    hook_(op, HookMoment::kAfter);
    return result;
  }

 private:
  static bool Succeeded(const FileStatus& status) { return status.ok; }
  static bool Succeeded(const ReadResult& read) { return read.status == ReadStatus::kOk; }
  static bool Succeeded(const std::unique_ptr<AtomicFile>& file) { return file != nullptr; }

  FileSystem& inner_;
  OperationHook hook_;
  int count_ = 0;
};

// Ends the process at once, the way a kill from outside or a power cut would: no destructor
// runs, no buffer is flushed, no temporary file is removed.
[[noreturn]] void KillThisProcess();

}  // namespace tavro
