// An in-memory FileSystem for tests: a tree of files and directories that records what was read,
// written and removed, and can make any single operation fail.
#pragma once

#include <map>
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
    kFlush
  };

  // Builds the tree; missing parent directories are created. Paths use kPathSeparator; empty
  // components (a doubled separator) are ignored, as a real file system does.
  void AddFile(const std::u16string& path, std::string bytes);
  void AddDirectory(const std::u16string& path);
  // A link to a directory: listed with isDirectoryLink, not descended into.
  void AddDirectoryLink(const std::u16string& path);

  bool Exists(const std::u16string& path) const;
  bool IsDirectory(const std::u16string& path) const;
  std::optional<std::string> FileBytes(const std::u16string& path) const;
  // Every file (not directory) path in the tree, sorted by code unit, in normalized form: no
  // empty components, so no leading or doubled separator.
  std::vector<std::u16string> AllFiles() const;

  // Makes operation op fail whenever it is applied to path (for kCopy, kMove, kMoveReplacing
  // and kLink: the source).
  // For kRead the file opens and then reports a read error; kWrite and kCommit apply to the
  // AtomicFile of that target path; kFlush to a FlushAll whose paths hold path.
  void FailOn(Op op, const std::u16string& path);
  // Makes reading path fail after its first byteCount bytes (FailOn(kRead) fails before the
  // first byte).
  void FailReadAfter(const std::u16string& path, size_t byteCount);
  // Makes the n-th operation (counting from 1 since construction, over all kinds) fail.
  void FailNthOperation(int n);
  int OperationCount() const { return operationCount_; }

  // What happened, in order, as "op path" strings, e.g. "move a -> b", "delete a", "read a",
  // "write a" (committed atomic write), "list d", "copy a -> b", "replace a -> b" (a move over
  // the target), "link a -> b". Only operations that succeeded
  // are recorded; paths appear as the caller passed them.
  const std::vector<std::u16string>& Journal() const { return journal_; }

  // The files committed unflushed (AtomicFile::CommitUnflushed) since the last FlushAll that
  // succeeded, as the caller named them: what a power cut could still take away.
  const std::set<std::u16string>& Unflushed() const { return unflushed_; }

  // FileSystem
  bool ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) override;
  bool CopyReplacing(const std::u16string& from, const std::u16string& to) override;
  bool MoveNoReplace(const std::u16string& from, const std::u16string& to) override;
  bool MoveReplacing(const std::u16string& from, const std::u16string& to) override;
  // The tree has no shared files: the target gets a copy of the bytes. Nothing the tool does
  // writes into a file in place, so for it a copy and a second name behave alike.
  bool LinkReplacing(const std::u16string& from, const std::u16string& to) override;
  bool DeleteFile(const std::u16string& path) override;
  bool CreateDirectory(const std::u16string& path, bool hidden) override;
  bool NamesIgnoreCase() const override { return false; }
  std::u16string LastErrorText() const override { return u"refused by the test file system"; }
  ReadStatus ReadWholeFile(const std::u16string& path, std::string* bytes) override;
  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path) override;
  bool FlushAll(const std::vector<std::u16string>& paths) override;

 private:
  struct Node {
    enum Kind { kFile, kDirectory, kDirectoryLink } kind = kFile;
    std::string bytes;
  };
  class FakeAtomicFile;

  static std::u16string Normalize(const std::u16string& path);
  // The node at a normalized path (the root for ""), or null.
  const Node* Find(const std::u16string& normalized) const;
  bool ShouldFail(Op op, const std::u16string& path);
  bool ParentIsDirectory(const std::u16string& normalized) const;

  std::map<std::u16string, Node> nodes_;  // normalized path -> node; "" is the root
  std::set<std::pair<Op, std::u16string>> failures_;
  std::set<std::u16string> unflushed_;
  std::map<std::u16string, size_t> readFailures_;  // path -> bytes delivered before the error
  int failNth_ = 0;
  int operationCount_ = 0;
  std::vector<std::u16string> journal_;
};

}  // namespace tavro
