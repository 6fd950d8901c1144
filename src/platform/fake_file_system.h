// An in-memory FileSystem for tests: a tree of files and directories that records what was read,
// written and removed, and can make any single operation fail.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

class FakeFileSystem : public FileSystem {
 public:
  enum class Op {
    kList,
    kCopy,
    kMove,
    kDelete,
    kRead,
    kCreateAtomic,
    kWrite,
    kCommit,
    kMoveReplacing,
    kLink,
    kCreateDirectory,
    kSetReadOnly,
    kFlush,
    kRemoveDirectory
  };

  // Builds the tree; missing parent directories are created. Paths use kPathSeparator; empty
  // components (a doubled separator) are ignored, as a real file system does.
  void AddFile(const std::u16string& path, std::string bytes);
  void AddDirectory(const std::u16string& path);
  // A link to a directory: listed with isDirectoryLink, not descended into.
  void AddDirectoryLink(const std::u16string& path);
  // An entry that is no plain file: a link to a file elsewhere (which it reads as: bytes are the
  // file's), or a device or pipe. Listed with isSpecial; a move takes it along as it is, a copy
  // of it is a plain file, and no second name of it can be made.
  void AddSpecialFile(const std::u16string& path, std::string bytes);

  // The read-only mark of a file, behind the tool's back: Windows' read-only attribute, or on
  // POSIX permission bits without a write bit. It goes with the file: a move takes it along, a
  // second name (LinkReplacing) shares it, a copy and an atomic rewrite get it too.
  void MarkReadOnly(const std::u16string& path, bool readOnly);
  bool IsMarkedReadOnly(const std::u16string& path) const;
  // From now on the mark acts as Windows' read-only attribute: IsReadOnly and SetReadOnly see
  // and change it, and what Windows refuses on a read-only file is refused (DeleteFile, and a
  // MoveReplacing, LinkReplacing or CopyReplacing onto it; LinkReplacing also from it onto an
  // existing name). An atomic rewrite clears the mark of the file it replaces, which a second
  // name of that file then shows, as the Windows rewrite does. Otherwise the file system plays
  // POSIX: the mark refuses nothing and IsReadOnly is false.
  void PlayWindows() { playsWindows_ = true; }

  bool Exists(const std::u16string& path) const;
  bool IsDirectory(const std::u16string& path) const;
  std::optional<std::string> FileBytes(const std::u16string& path) const;
  // Every file (not directory) path in the tree, sorted by code unit, in normalized form: no
  // empty components, so no leading or doubled separator.
  std::vector<std::u16string> AllFiles() const;

  // Makes operation op fail whenever it is applied to path (for kCopy, kMove, kMoveReplacing
  // and kLink: the source), for a reason of the kind given (FileStatus::kind; its text is
  // Failure(kind)'s).
  // For kRead the file opens and then reports a read error; kWrite and kCommit apply to the
  // AtomicFile of that target path (kCommit also to its Publish); kFlush to a MakeDurable whose
  // paths hold path; kDelete also to an AtomicFile's Discard of its temporary path.
  void FailOn(Op op, const std::u16string& path, ErrorKind kind = ErrorKind::kOther);
  // Another program (the running game) holds the file at path open, as Windows keeps it: no
  // name of the file can be deleted, renamed or replaced, on any platform the tree plays, and
  // unless sharesReading it cannot be read or copied either; a second name can still be made.
  // Those calls fail as held (ErrorKind::kHeld) until StopFailing.
  void HoldOpen(const std::u16string& path, bool sharesReading = true);
  // What FreeSpace answers from now on, for any folder (nullopt: the system cannot tell). The
  // tree is unlimited by default, and writing takes nothing from it.
  void SetFreeSpace(std::optional<uint64_t> bytes) { freeSpace_ = bytes; }
  // Makes reading path fail after its first byteCount bytes (FailOn(kRead) fails before the
  // first byte).
  void FailReadAfter(const std::u16string& path, size_t byteCount);
  // Makes the n-th operation (counting from 1 since construction, over all kinds) fail.
  void FailNthOperation(int n);
  // Ends every failure set up so far: the program holding a file let go of it.
  void StopFailing() {
    failures_.clear();
    heldFiles_.clear();
    readFailures_.clear();
    failNth_ = 0;
  }
  int OperationCount() const { return operationCount_; }

  // What happened, in order, as "op path" strings, e.g. "move a -> b", "delete a", "read a",
  // "write a" (committed atomic write), "list d", "copy a -> b", "replace a -> b" (a move over
  // the target), "link a -> b", "attrib +r a" / "attrib -r a" (a change of the read-only
  // attribute), "mkdir d", "rmdir d", "discard t" (a sealed file's temporary file deleted).
  // Only operations that succeeded
  // are recorded; paths appear as the caller passed them.
  const std::vector<std::u16string>& Journal() const { return journal_; }

  // The files whose bytes, or whose latest name change, are only in the cache: what a power cut
  // could still take away, as the tree names them now.
  std::vector<std::u16string> NotDurable() const;

  // A power cut. The tree keeps apart what is on disk from what is only in the cache, as the
  // real file systems' calls make it durable (file_system.h says which are durable when they
  // return); the rest waits for MakeDurable of its folder or file. How a folder change waits:
  //   kInOrder: the changes reach the disk in the order they were made (a journaling file
  //     system); making one durable makes every change before it durable too.
  //   kLaggingFolders: each folder's changes reach the disk in their order, but folders
  //     independently (file systems without ordered metadata, such as FAT): making a folder
  //     durable says nothing of another, and a move between two folders may land in one only.
  // Until a model is set the tree keeps no account of what is durable (it would cost a copy of
  // every file written); setting one starts it, with the tree as it is taken for on disk.
  enum class PowerCutModel { kInOrder, kLaggingFolders };
  void SetPowerCutModel(PowerCutModel model) {
    model_ = model;
    tracksDurability_ = true;
    durable_ = nodes_;
    pending_.clear();
    unflushedBytes_.clear();
  }
  // How many different disk states a power cut now could leave (at least 1: only what is
  // durable). Under kLaggingFolders the count is capped at kMostPowerCutStates.
  size_t PowerCutStates() const;
  static constexpr size_t kMostPowerCutStates = 4096;
  // Cuts the power and comes back: the tree becomes the state-th of those disk states
  // (0: only what was durable; PowerCutStates() - 1: every change reached the disk), and every
  // file whose bytes were never flushed holds none (a name whose bytes did not follow it).
  void PowerCut(size_t state);

  // Folder locks (LockFolder), a table of this instance keyed by the folder's normalized path:
  // a folder the tree lacks cannot be locked, and one held is refused at once (no time passes
  // here, whatever the wait). A test plays another process holding a folder's lock:
  //   kKeepsIt: it holds on through any wait;
  //   kLetsGoWithinAWait: it lets go while a lock of this instance waits for it (a look without
  //     a wait is still refused);
  //   kNone: there is none.
  enum class OtherHolder { kNone, kKeepsIt, kLetsGoWithinAWait };
  void SetOtherHolder(const std::u16string& folder, OtherHolder holder);
  // Whether a lock of this instance holds the folder now.
  bool FolderLocked(const std::u16string& folder) const;

  // The failure the tree tells for a reason of the given kind: "refused by the test file
  // system", "held open by another program (test file system)", "no space left on the test file
  // system's disk".
  static FileStatus Failure(ErrorKind kind);

  // FileSystem
  FileStatus ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) override;
  FileStatus CopyReplacing(const std::u16string& from, const std::u16string& to) override;
  FileStatus MoveNoReplace(const std::u16string& from, const std::u16string& to) override;
  FileStatus MoveReplacing(const std::u16string& from, const std::u16string& to) override;
  // The tree has no shared files: the target gets a copy of the bytes. Nothing the tool does
  // writes into a file in place, so for it a copy and a second name behave alike.
  FileStatus LinkReplacing(const std::u16string& from, const std::u16string& to) override;
  FileStatus LinkReplacingUnflushed(const std::u16string& from, const std::u16string& to) override;
  FileStatus DeleteFile(const std::u16string& path) override;
  bool IsReadOnly(const std::u16string& path) override;
  FileStatus SetReadOnly(const std::u16string& path, bool readOnly) override;
  FileStatus CreateDirectory(const std::u16string& path, bool hidden) override;
  FileStatus RemoveDirectory(const std::u16string& path) override;
  bool NamesIgnoreCase() const override { return false; }
  std::optional<uint64_t> FileSize(const std::u16string& path) override;
  std::optional<uint64_t> FreeSpace(const std::u16string& /*path*/) override { return freeSpace_; }
  ReadResult ReadWholeFile(const std::u16string& path, std::string* bytes) override;
  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override;
  // A path set up to fail (FailOn(kFlush)) fails it, and is told as the path it failed at.
  FileStatus MakeDurable(const std::vector<std::u16string>& paths) override;
  // Not an operation: it changes nothing in the tree, nor the count FailNthOperation goes by.
  FolderLockResult LockFolder(const std::u16string& folder, unsigned waitMilliseconds,
                              std::unique_ptr<FolderLock>* lock) override;

 private:
  struct Node {
    enum Kind { kFile, kDirectory, kDirectoryLink } kind = kFile;
    std::string bytes;
    // Files only: which file this name is; the names of one file (links) share it.
    uint64_t file = 0;
    bool special = false;  // files only: AddSpecialFile
  };
  Node NewFile(std::string bytes, bool readOnly) {
    const uint64_t file = nextFile_++;
    if (readOnly) readOnlyFiles_.insert(file);
    return Node{Node::kFile, std::move(bytes), file};
  }
  bool Marked(const Node* node) const {
    return node != nullptr && node->kind == Node::kFile && readOnlyFiles_.count(node->file) != 0;
  }
  void Mark(const Node& node, bool readOnly) {
    if (readOnly) {
      readOnlyFiles_.insert(node.file);
    } else {
      readOnlyFiles_.erase(node.file);
    }
  }
  // Whether Windows would refuse to delete or replace the file.
  bool RefusedAsReadOnly(const Node* node) const { return playsWindows_ && Marked(node); }
  class FakeAtomicFile;
  // Removes a sealed file that never took its name.
  void RemoveTemporary(const std::u16string& path);
  // A second name of a file, not yet durable.
  FileStatus Link(const std::u16string& from, const std::u16string& to);

  static std::u16string Normalize(const std::u16string& path);
  // The node at a normalized path (the root for ""), or null.
  const Node* Find(const std::u16string& normalized) const;
  // Whether the call in progress, an operation op on path, is set up to fail; it starts the
  // call's failure kind (failureKind_) afresh.
  bool ShouldFail(Op op, const std::u16string& path);
  // Whether another program holds node's file open so that this call fails (reading: a read
  // or copy from it, which only a holder that shares no reading refuses); if so the call's
  // failure kind is kHeld.
  bool Held(const Node* node, bool reading = false);
  // The failure of the call in progress, of the kind it met.
  FileStatus Fail() const { return Failure(failureKind_); }
  bool ParentIsDirectory(const std::u16string& normalized) const;

  // A change of one name: the node it holds after the change, or none.
  struct NameChange {
    std::u16string path;  // normalized
    std::optional<Node> node;
  };
  // The names an operation that succeeded changed, as they are now, kept until they are
  // durable; then the folder changes are made durable as the call does on the real systems.
  void Changed(const std::vector<std::u16string>& normalizedPaths);
  void MadeDurable(const std::u16string& normalizedFolder);
  // Each folder's changes not yet durable, operation by operation, in order.
  std::map<std::u16string, std::vector<std::vector<const NameChange*>>> PendingByFolder() const;

  std::map<std::u16string, Node> nodes_;          // normalized path -> node; "" is the root
  std::map<std::u16string, Node> durable_;        // what a power cut leaves of the names
  std::vector<std::vector<NameChange>> pending_;  // operations' changes not yet durable
  std::set<uint64_t> unflushedBytes_;             // files whose bytes are only in the cache
  PowerCutModel model_ = PowerCutModel::kInOrder;
  bool tracksDurability_ = false;
  std::map<std::pair<Op, std::u16string>, ErrorKind> failures_;
  std::map<uint64_t, bool> heldFiles_;         // file -> whether its holder shares reading
  ErrorKind failureKind_ = ErrorKind::kOther;  // of the call in progress (ShouldFail, Held)
  std::optional<uint64_t> freeSpace_ = UINT64_MAX;
  std::map<std::u16string, size_t> readFailures_;  // path -> bytes delivered before the error
  int failNth_ = 0;
  bool playsWindows_ = false;
  uint64_t nextFile_ = 1;
  std::set<uint64_t> readOnlyFiles_;
  int operationCount_ = 0;
  std::vector<std::u16string> journal_;
  // The folders locks of this instance hold, shared with the locks handed out (so that one may
  // outlive the file system). A copy of the tree is a disk no run holds: it starts a table of its
  // own; a move takes the table along.
  struct LockTable {
    std::shared_ptr<std::set<std::u16string>> held = std::make_shared<std::set<std::u16string>>();
    LockTable() = default;
    LockTable(const LockTable& /*other*/) {}
    LockTable& operator=(const LockTable& /*other*/) {
      held = std::make_shared<std::set<std::u16string>>();
      return *this;
    }
    LockTable(LockTable&&) = default;
    LockTable& operator=(LockTable&&) = default;
  };
  LockTable lockedFolders_;
  std::map<std::u16string, OtherHolder> otherHolders_;
};

}  // namespace tavro
