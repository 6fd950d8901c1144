#include "platform/fake_file_system.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/entry_order.h"
#include "platform/path.h"
#include "platform/temporary_name.h"

namespace tavro {
namespace {

bool HoldsNul(const std::u16string& path) { return path.find(u'\0') != std::u16string::npos; }

std::u16string ParentOf(const std::u16string& normalized) {
  return std::u16string(ParentFolder(normalized));
}

// Whether normalized lies strictly below the directory ancestor ("" being the root).
bool IsBelow(const std::u16string& normalized, const std::u16string& ancestor) {
  if (ancestor.empty()) return !normalized.empty();
  return normalized.size() > ancestor.size() &&
         normalized.compare(0, ancestor.size(), ancestor) == 0 &&
         normalized[ancestor.size()] == kPathSeparator;
}

std::u16string Arrow(const std::u16string& from, const std::u16string& to) {
  return from + u" -> " + to;
}

}  // namespace

// Bytes stay in memory until Commit, so an abandoned or failed write leaves no trace in the tree,
// just as the real temporary file is removed. It must not outlive its FakeFileSystem.
class FakeFileSystem::FakeAtomicFile : public AtomicFile {
 public:
  FakeAtomicFile(FakeFileSystem* fs, std::u16string path) : fs_(fs), path_(std::move(path)) {}
  ~FakeAtomicFile() override {
    // A sealed file that never took its name leaves nothing behind.
    if (!temporary_.empty()) fs_->RemoveTemporary(temporary_);
  }

  FileStatus Write(std::string_view bytes) override {
    if (fs_->ShouldFail(Op::kWrite, path_) && writeStatus_) writeStatus_ = fs_->Fail();
    if (!writeStatus_) return writeStatus_;
    if (done_) return fs_->Fail();
    bytes_ += bytes;
    return {};
  }

  FileStatus Commit() override {
    const bool injected = fs_->ShouldFail(Op::kCommit, path_);
    if (done_) return fs_->Fail();
    done_ = true;
    if (injected) return fs_->Fail();
    // A write that failed already keeps its reason, as a real one makes no call here.
    if (!writeStatus_) return writeStatus_;
    Node* node = PutInPlace(fs_->NewFile(std::move(bytes_), false));
    if (node == nullptr) return fs_->Fail();
    fs_->MadeDurable(ParentOf(Normalize(path_)));
    return {};
  }

  // The sealed bytes lie in the tree under a temporary name beside the target, as they do on
  // disk, and only in the cache until MakeDurable names them.
  FileStatus Seal() override {
    fs_->failureKind_ = ErrorKind::kOther;
    if (!writeStatus_) return writeStatus_;
    if (done_) return fs_->Fail();
    done_ = true;
    const std::u16string normalized = Normalize(path_);
    if (normalized.empty() || !fs_->ParentIsDirectory(normalized)) return fs_->Fail();
    for (int attempt = 0; attempt < kTemporaryNameAttempts && temporary_.empty(); ++attempt) {
      const std::u16string candidate = TemporaryPathBeside(path_, attempt);
      if (fs_->Find(Normalize(candidate)) == nullptr) temporary_ = candidate;
    }
    if (temporary_.empty()) return fs_->Fail();
    const std::u16string temporary = Normalize(temporary_);
    Node& node = fs_->nodes_[temporary] = fs_->NewFile(std::move(bytes_), false);
    fs_->unflushedBytes_.insert(node.file);
    fs_->Changed({temporary});
    return {};
  }

  const std::u16string& TemporaryPath() const override { return temporary_; }

  FileStatus Discard() override {
    // Unsealed bytes are only in memory; a sealed file lies in the tree under its temporary name.
    const bool injected = fs_->ShouldFail(Op::kDelete, temporary_.empty() ? path_ : temporary_);
    done_ = true;
    if (temporary_.empty()) return {};
    if (injected) return fs_->Fail();
    fs_->RemoveTemporary(temporary_);
    fs_->journal_.push_back(u"discard " + temporary_);
    temporary_.clear();
    return {};
  }

  FileStatus Publish() override {
    const bool injected = fs_->ShouldFail(Op::kCommit, path_);
    if (temporary_.empty()) return fs_->Fail();
    const std::u16string temporary = Normalize(temporary_);
    const auto it = fs_->nodes_.find(temporary);
    if (injected || it == fs_->nodes_.end() || it->second.kind != Node::kFile) return fs_->Fail();
    Node node = it->second;
    if (PutInPlace(std::move(node), temporary) == nullptr) return fs_->Fail();
    temporary_.clear();
    return {};
  }

 private:
  // Renames the new file over the target, as both Commit and Publish end; from, when given, is
  // the name it leaves in the same step.
  Node* PutInPlace(Node file, const std::u16string& from = {}) {
    // The directory may have gone, or a directory taken the target's place, since creation.
    const std::u16string normalized = Normalize(path_);
    const Node* existing = fs_->Find(normalized);
    if (normalized.empty() || !fs_->ParentIsDirectory(normalized) ||
        (existing != nullptr && existing->kind != Node::kFile) || fs_->Held(existing)) {
      return nullptr;
    }
    const bool readOnly = fs_->Marked(existing);
    // Windows replaces a read-only file only after clearing its attribute, which the file's
    // other names (a backup) keep showing.
    if (readOnly && fs_->playsWindows_) fs_->Mark(*existing, false);
    fs_->Mark(file, readOnly);
    fs_->nodes_[normalized] = std::move(file);
    fs_->journal_.push_back(u"write " + path_);
    if (from.empty()) {
      fs_->Changed({normalized});
    } else {
      fs_->nodes_.erase(from);
      fs_->Changed({from, normalized});
    }
    return &fs_->nodes_[normalized];
  }

  FakeFileSystem* fs_;
  std::u16string path_;
  std::string bytes_;
  std::u16string temporary_;  // a sealed file's, until it takes its name or is removed
  FileStatus writeStatus_;    // the failure of a write, which every later call tells
  bool done_ = false;
};

void FakeFileSystem::RemoveTemporary(const std::u16string& path) {
  const std::u16string normalized = Normalize(path);
  if (nodes_.erase(normalized) != 0) Changed({normalized});
}

std::u16string FakeFileSystem::Normalize(const std::u16string& path) {
  std::u16string result;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(kPathSeparator, start);
    if (end == std::u16string::npos) end = path.size();
    if (end > start) {
      if (!result.empty()) result += kPathSeparator;
      result.append(path, start, end - start);
    }
    start = end + 1;
  }
  return result;
}

const FakeFileSystem::Node* FakeFileSystem::Find(const std::u16string& normalized) const {
  static const Node kRoot{Node::kDirectory, {}};
  if (normalized.empty()) return &kRoot;
  const auto it = nodes_.find(normalized);
  return it == nodes_.end() ? nullptr : &it->second;
}

bool FakeFileSystem::ParentIsDirectory(const std::u16string& normalized) const {
  const Node* parent = Find(ParentOf(normalized));
  return parent != nullptr && parent->kind == Node::kDirectory;
}

bool FakeFileSystem::ShouldFail(Op op, const std::u16string& path) {
  ++operationCount_;
  failureKind_ = ErrorKind::kOther;
  if (operationCount_ == failNth_) return true;
  const auto failure = failures_.find({op, Normalize(path)});
  if (failure == failures_.end()) return false;
  failureKind_ = failure->second;
  return true;
}

bool FakeFileSystem::Held(const Node* node, bool reading) {
  if (node == nullptr || node->kind != Node::kFile) return false;
  const auto held = heldFiles_.find(node->file);
  if (held == heldFiles_.end() || (reading && held->second)) return false;
  failureKind_ = ErrorKind::kHeld;
  return true;
}

FileStatus FakeFileSystem::Failure(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kHeld:
      return FileStatus::Failed(kind, u"held open by another program (test file system)");
    case ErrorKind::kDiskFull:
      return FileStatus::Failed(kind, u"no space left on the test file system's disk");
    case ErrorKind::kOther:
      break;
  }
  return FileStatus::Failed(kind, u"refused by the test file system");
}

std::optional<uint64_t> FakeFileSystem::FileSize(const std::u16string& path) {
  const Node* node = HoldsNul(path) ? nullptr : Find(Normalize(path));
  if (node == nullptr || node->kind != Node::kFile) return std::nullopt;
  return node->bytes.size();
}

namespace {

class FakeFolderLock final : public FolderLock {
 public:
  FakeFolderLock(std::shared_ptr<std::set<std::u16string>> table, std::u16string folder)
      : table_(std::move(table)), folder_(std::move(folder)) {
    table_->insert(folder_);
  }
  ~FakeFolderLock() override { table_->erase(folder_); }

 private:
  std::shared_ptr<std::set<std::u16string>> table_;
  std::u16string folder_;
};

}  // namespace

void FakeFileSystem::SetOtherHolder(const std::u16string& folder, OtherHolder holder) {
  otherHolders_[Normalize(folder)] = holder;
}

bool FakeFileSystem::FolderLocked(const std::u16string& folder) const {
  return lockedFolders_.held->count(Normalize(folder)) != 0;
}

FolderLockResult FakeFileSystem::LockFolder(const std::u16string& folder, unsigned waitMilliseconds,
                                            std::unique_ptr<FolderLock>* lock) {
  const std::u16string normalized = Normalize(folder);
  const Node* node = Find(normalized);
  if (HoldsNul(folder) || node == nullptr || node->kind != Node::kDirectory) {
    return FolderLockResult::kCannotLock;
  }
  OtherHolder& other = otherHolders_[normalized];
  if (other == OtherHolder::kLetsGoWithinAWait && waitMilliseconds > 0) other = OtherHolder::kNone;
  if (other != OtherHolder::kNone || lockedFolders_.held->count(normalized) != 0) {
    return FolderLockResult::kHeldElsewhere;
  }
  *lock = std::make_unique<FakeFolderLock>(lockedFolders_.held, normalized);
  return FolderLockResult::kLocked;
}

void FakeFileSystem::AddDirectory(const std::u16string& path) {
  const std::u16string normalized = Normalize(path);
  if (normalized.empty()) return;
  const Node* existing = Find(normalized);
  if (existing != nullptr) {
    if (existing->kind != Node::kDirectory) {
      throw std::logic_error("FakeFileSystem: a file or link is in the way of a directory");
    }
    return;
  }
  AddDirectory(ParentOf(normalized));
  nodes_[normalized] = Node{Node::kDirectory, {}};
  if (tracksDurability_) durable_[normalized] = nodes_[normalized];
}

void FakeFileSystem::AddFile(const std::u16string& path, std::string bytes) {
  const std::u16string normalized = Normalize(path);
  const Node* existing = Find(normalized);
  if (normalized.empty() || (existing != nullptr && existing->kind == Node::kDirectory)) {
    throw std::logic_error("FakeFileSystem: a directory is in the way of a file");
  }
  AddDirectory(ParentOf(normalized));
  nodes_[normalized] = NewFile(std::move(bytes), false);
  if (tracksDurability_) durable_[normalized] = nodes_[normalized];
}

void FakeFileSystem::AddDirectoryLink(const std::u16string& path) {
  const std::u16string normalized = Normalize(path);
  const Node* existing = Find(normalized);
  if (normalized.empty() || (existing != nullptr && existing->kind == Node::kDirectory)) {
    throw std::logic_error("FakeFileSystem: a directory is in the way of a link");
  }
  AddDirectory(ParentOf(normalized));
  nodes_[normalized] = Node{Node::kDirectoryLink, {}};
  if (tracksDurability_) durable_[normalized] = nodes_[normalized];
}

void FakeFileSystem::AddSpecialFile(const std::u16string& path, std::string bytes) {
  AddFile(path, std::move(bytes));
  const std::u16string normalized = Normalize(path);
  nodes_[normalized].special = true;
  if (tracksDurability_) durable_[normalized] = nodes_[normalized];
}

bool FakeFileSystem::Exists(const std::u16string& path) const {
  return !HoldsNul(path) && Find(Normalize(path)) != nullptr;
}

bool FakeFileSystem::IsDirectory(const std::u16string& path) const {
  const Node* node = HoldsNul(path) ? nullptr : Find(Normalize(path));
  return node != nullptr && node->kind == Node::kDirectory;
}

std::optional<std::string> FakeFileSystem::FileBytes(const std::u16string& path) const {
  const Node* node = HoldsNul(path) ? nullptr : Find(Normalize(path));
  if (node == nullptr || node->kind != Node::kFile) return std::nullopt;
  return node->bytes;
}

std::vector<std::u16string> FakeFileSystem::AllFiles() const {
  std::vector<std::u16string> files;
  for (const auto& [path, node] : nodes_) {
    if (node.kind == Node::kFile) files.push_back(path);
  }
  return files;
}

void FakeFileSystem::FailOn(Op op, const std::u16string& path, ErrorKind kind) {
  failures_[{op, Normalize(path)}] = kind;
}

void FakeFileSystem::HoldOpen(const std::u16string& path, bool sharesReading) {
  const auto it = nodes_.find(Normalize(path));
  if (it == nodes_.end() || it->second.kind != Node::kFile) {
    throw std::logic_error("FakeFileSystem: no file to hold open");
  }
  heldFiles_[it->second.file] = sharesReading;
}

void FakeFileSystem::FailReadAfter(const std::u16string& path, size_t byteCount) {
  readFailures_[path] = byteCount;
}

void FakeFileSystem::FailNthOperation(int n) { failNth_ = n; }

FileStatus FakeFileSystem::ListDirectory(const std::u16string& path,
                                         std::vector<DirEntry>* entries) {
  entries->clear();
  if (ShouldFail(Op::kList, path) || HoldsNul(path)) return Fail();
  const std::u16string normalized = Normalize(path);
  const Node* dir = Find(normalized);
  if (dir == nullptr || dir->kind != Node::kDirectory) return Fail();
  const std::u16string prefix = normalized.empty() ? normalized : normalized + kPathSeparator;
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end(); ++it) {
    const std::u16string& key = it->first;
    if (key.compare(0, prefix.size(), prefix) != 0) break;
    if (key.size() == prefix.size()) continue;
    const std::u16string name = key.substr(prefix.size());
    if (name.find(kPathSeparator) != std::u16string::npos) continue;  // deeper down
    DirEntry entry;
    entry.name = name;
    entry.isDirectory = it->second.kind == Node::kDirectory;
    entry.isDirectoryLink = it->second.kind == Node::kDirectoryLink;
    entry.isSpecial = it->second.special;
    entries->push_back(std::move(entry));
  }
  SortEntries(entries);
  journal_.push_back(u"list " + path);
  return {};
}

FileStatus FakeFileSystem::CopyReplacing(const std::u16string& from, const std::u16string& to) {
  if (ShouldFail(Op::kCopy, from) || HoldsNul(from) || HoldsNul(to)) return Fail();
  const std::u16string source = Normalize(from);
  const std::u16string target = Normalize(to);
  const Node* sourceNode = Find(source);
  if (sourceNode == nullptr || sourceNode->kind != Node::kFile) return Fail();
  const Node* targetNode = Find(target);
  if (target.empty() || !ParentIsDirectory(target) ||
      (targetNode != nullptr && targetNode->kind != Node::kFile)) {
    return Fail();
  }
  if (targetNode != sourceNode && RefusedAsReadOnly(targetNode)) return Fail();
  if (Held(sourceNode, /*reading=*/true) || Held(targetNode)) return Fail();
  // Copied before assigning: operator[] may insert the target, and source and target may be one.
  std::string bytes = sourceNode->bytes;
  const bool readOnly = Marked(sourceNode);
  nodes_[target] = NewFile(std::move(bytes), readOnly);
  journal_.push_back(u"copy " + Arrow(from, to));
  // The copy is a flushed commit of a new file.
  Changed({target});
  MadeDurable(ParentOf(target));
  return {};
}

FileStatus FakeFileSystem::MoveNoReplace(const std::u16string& from, const std::u16string& to) {
  if (ShouldFail(Op::kMove, from) || HoldsNul(from) || HoldsNul(to)) return Fail();
  const std::u16string source = Normalize(from);
  const std::u16string target = Normalize(to);
  if (source.empty() || target.empty() || Find(source) == nullptr || Find(target) != nullptr ||
      !ParentIsDirectory(target) || IsBelow(target, source) || Held(Find(source))) {
    return Fail();
  }
  // A directory takes everything below it along.
  std::vector<std::pair<std::u16string, Node>> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == source || IsBelow(it->first, source)) {
      moved.emplace_back(target + it->first.substr(source.size()), std::move(it->second));
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<std::u16string> changed;
  for (auto& [path, node] : moved) {
    changed.push_back(source + path.substr(target.size()));
    changed.push_back(path);
    nodes_[path] = std::move(node);
  }
  journal_.push_back(u"move " + Arrow(from, to));
  Changed(changed);
  return {};
}

FileStatus FakeFileSystem::MoveReplacing(const std::u16string& from, const std::u16string& to) {
  if (ShouldFail(Op::kMoveReplacing, from) || HoldsNul(from) || HoldsNul(to)) return Fail();
  const std::u16string source = Normalize(from);
  const std::u16string target = Normalize(to);
  const Node* sourceNode = Find(source);
  const Node* targetNode = Find(target);
  if (source.empty() || target.empty() || sourceNode == nullptr ||
      sourceNode->kind == Node::kDirectory || !ParentIsDirectory(target) ||
      (targetNode != nullptr && targetNode->kind == Node::kDirectory) ||
      RefusedAsReadOnly(targetNode) || Held(sourceNode) || Held(targetNode)) {
    return Fail();
  }
  if (source != target) {
    Node moved = std::move(nodes_.find(source)->second);
    nodes_.erase(source);
    nodes_[target] = std::move(moved);
  }
  journal_.push_back(u"replace " + Arrow(from, to));
  Changed({source, target});
  MadeDurable(ParentOf(target));
  return {};
}

FileStatus FakeFileSystem::LinkReplacing(const std::u16string& from, const std::u16string& to) {
  FileStatus linked = Link(from, to);
  if (linked) MadeDurable(ParentOf(Normalize(to)));
  return linked;
}

FileStatus FakeFileSystem::Link(const std::u16string& from, const std::u16string& to) {
  if (ShouldFail(Op::kLink, from) || HoldsNul(from) || HoldsNul(to)) return Fail();
  const std::u16string source = Normalize(from);
  const std::u16string target = Normalize(to);
  const Node* sourceNode = Find(source);
  const Node* targetNode = Find(target);
  if (sourceNode == nullptr || sourceNode->kind != Node::kFile || sourceNode->special ||
      target.empty() || !ParentIsDirectory(target) ||
      (targetNode != nullptr && targetNode->kind != Node::kFile)) {
    return Fail();
  }
  const bool sameFile = targetNode != nullptr && targetNode->file == sourceNode->file;
  if (!sameFile && targetNode != nullptr &&
      (RefusedAsReadOnly(targetNode) || RefusedAsReadOnly(sourceNode) || Held(targetNode))) {
    return Fail();
  }
  Node link = *sourceNode;
  nodes_[target] = std::move(link);
  journal_.push_back(u"link " + Arrow(from, to));
  Changed({target});
  return {};
}

FileStatus FakeFileSystem::LinkReplacingUnflushed(const std::u16string& from,
                                                  const std::u16string& to) {
  return Link(from, to);
}

FileStatus FakeFileSystem::DeleteFile(const std::u16string& path) {
  if (ShouldFail(Op::kDelete, path) || HoldsNul(path)) return Fail();
  const std::u16string normalized = Normalize(path);
  const auto it = nodes_.find(normalized);
  if (it == nodes_.end() || it->second.kind == Node::kDirectory || RefusedAsReadOnly(&it->second) ||
      Held(&it->second)) {
    return Fail();
  }
  nodes_.erase(it);
  journal_.push_back(u"delete " + path);
  Changed({normalized});
  return {};
}

bool FakeFileSystem::IsReadOnly(const std::u16string& path) {
  if (HoldsNul(path)) return false;
  return RefusedAsReadOnly(Find(Normalize(path)));
}

FileStatus FakeFileSystem::SetReadOnly(const std::u16string& path, bool readOnly) {
  if (ShouldFail(Op::kSetReadOnly, path) || HoldsNul(path)) return Fail();
  const Node* node = Find(Normalize(path));
  if (node == nullptr || node->kind != Node::kFile) return Fail();
  if (!playsWindows_ || Marked(node) == readOnly) return {};
  Mark(*node, readOnly);
  journal_.push_back((readOnly ? u"attrib +r " : u"attrib -r ") + path);
  return {};
}

void FakeFileSystem::MarkReadOnly(const std::u16string& path, bool readOnly) {
  const auto it = nodes_.find(Normalize(path));
  if (it == nodes_.end() || it->second.kind != Node::kFile) {
    throw std::logic_error("FakeFileSystem: no file to mark read-only");
  }
  Mark(it->second, readOnly);
}

bool FakeFileSystem::IsMarkedReadOnly(const std::u16string& path) const {
  const Node* node = HoldsNul(path) ? nullptr : Find(Normalize(path));
  return Marked(node);
}

FileStatus FakeFileSystem::CreateDirectory(const std::u16string& path, bool /*hidden*/) {
  if (ShouldFail(Op::kCreateDirectory, path) || HoldsNul(path)) return Fail();
  const std::u16string normalized = Normalize(path);
  if (const Node* node = Find(normalized)) {
    if (node->kind == Node::kDirectory) return {};
    return Fail();
  }
  if (normalized.empty() || !ParentIsDirectory(normalized)) return Fail();
  nodes_[normalized] = Node{Node::kDirectory, {}};
  journal_.push_back(u"mkdir " + path);
  Changed({normalized});
  return {};
}

FileStatus FakeFileSystem::RemoveDirectory(const std::u16string& path) {
  if (ShouldFail(Op::kRemoveDirectory, path) || HoldsNul(path)) return Fail();
  const std::u16string normalized = Normalize(path);
  const auto it = nodes_.find(normalized);
  if (it == nodes_.end() || it->second.kind != Node::kDirectory) return Fail();
  // The first name below it, if any, sorts right after its path and the separator.
  const auto below = nodes_.lower_bound(normalized + kPathSeparator);
  if (below != nodes_.end() && IsBelow(below->first, normalized)) return Fail();
  nodes_.erase(it);
  journal_.push_back(u"rmdir " + path);
  Changed({normalized});
  return {};
}

ReadResult FakeFileSystem::ReadWholeFile(const std::u16string& path, std::string* bytes) {
  bytes->clear();
  const bool injected = ShouldFail(Op::kRead, path);
  if (HoldsNul(path)) return ReadResult::Failed(ReadStatus::kCannotOpen, Fail());
  const Node* node = Find(Normalize(path));
  if (node == nullptr || node->kind != Node::kFile || Held(node, /*reading=*/true)) {
    return ReadResult::Failed(ReadStatus::kCannotOpen, Fail());
  }
  // An injected failure strikes after the file has opened.
  if (injected) return ReadResult::Failed(ReadStatus::kReadError, Fail());
  if (const auto partial = readFailures_.find(path); partial != readFailures_.end()) {
    *bytes = node->bytes.substr(0, std::min(partial->second, node->bytes.size()));
    return ReadResult::Failed(ReadStatus::kReadError, Failure(ErrorKind::kOther));
  }
  *bytes = node->bytes;
  journal_.push_back(u"read " + path);
  return {};
}

FileStatus FakeFileSystem::MakeDurable(const std::vector<std::u16string>& paths) {
  // One operation, however many paths.
  ++operationCount_;
  // The first path it fails at is told, with the reason set up for it.
  if (operationCount_ == failNth_) {
    FileStatus failure = Failure(ErrorKind::kOther);
    if (!paths.empty()) failure.path = paths.front();
    return failure;
  }
  for (const std::u16string& path : paths) {
    const auto failure = failures_.find({Op::kFlush, Normalize(path)});
    if (failure == failures_.end()) continue;
    FileStatus status = Failure(failure->second);
    status.path = path;
    return status;
  }
  for (const std::u16string& path : paths) {
    const std::u16string normalized = Normalize(path);
    const Node* node = HoldsNul(path) ? nullptr : Find(normalized);
    if (node == nullptr) continue;
    if (node->kind == Node::kFile) {
      unflushedBytes_.erase(node->file);
    } else {
      MadeDurable(normalized);
    }
  }
  return {};
}

void FakeFileSystem::Changed(const std::vector<std::u16string>& normalizedPaths) {
  if (!tracksDurability_) return;
  std::vector<NameChange> changes;
  for (const std::u16string& path : normalizedPaths) {
    const Node* node = Find(path);
    changes.push_back({path, node != nullptr ? std::optional<Node>(*node) : std::nullopt});
  }
  pending_.push_back(std::move(changes));
}

namespace {

template <typename Tree, typename Change>
void Apply(Tree* tree, const Change& change) {
  if (change.node) {
    (*tree)[change.path] = *change.node;
  } else {
    tree->erase(change.path);
  }
}

}  // namespace

void FakeFileSystem::MadeDurable(const std::u16string& normalizedFolder) {
  if (!tracksDurability_) return;
  // A journal commits every change made before the one asked for.
  if (model_ == PowerCutModel::kInOrder) {
    for (const std::vector<NameChange>& operation : pending_) {
      for (const NameChange& change : operation) Apply(&durable_, change);
    }
    pending_.clear();
    return;
  }
  for (std::vector<NameChange>& operation : pending_) {
    std::erase_if(operation, [&](const NameChange& change) {
      if (ParentOf(change.path) != normalizedFolder) return false;
      Apply(&durable_, change);
      return true;
    });
  }
  std::erase_if(pending_,
                [](const std::vector<NameChange>& operation) { return operation.empty(); });
}

std::map<std::u16string, std::vector<std::vector<const FakeFileSystem::NameChange*>>>
FakeFileSystem::PendingByFolder() const {
  // One operation's changes in one folder land together (a rename within a folder rewrites one
  // folder entry); its changes in two folders may land apart.
  std::map<std::u16string, std::vector<std::vector<const NameChange*>>> folders;
  for (const std::vector<NameChange>& operation : pending_) {
    std::map<std::u16string, std::vector<const NameChange*>> byFolder;
    for (const NameChange& change : operation) byFolder[ParentOf(change.path)].push_back(&change);
    for (auto& [folder, changes] : byFolder) folders[folder].push_back(std::move(changes));
  }
  return folders;
}

size_t FakeFileSystem::PowerCutStates() const {
  if (model_ == PowerCutModel::kInOrder) return pending_.size() + 1;
  size_t states = 1;
  for (const auto& [folder, changes] : PendingByFolder()) {
    states *= changes.size() + 1;
    if (states >= kMostPowerCutStates) return kMostPowerCutStates;
  }
  return states;
}

void FakeFileSystem::PowerCut(size_t state) {
  std::map<std::u16string, Node> disk = durable_;
  if (model_ == PowerCutModel::kInOrder) {
    for (size_t i = 0; i < std::min(state, pending_.size()); ++i) {
      for (const NameChange& change : pending_[i]) Apply(&disk, change);
    }
  } else {
    // The state's digits, one per folder, say how many of its changes reached the disk.
    for (const auto& [folder, changes] : PendingByFolder()) {
      const size_t reached = state % (changes.size() + 1);
      state /= changes.size() + 1;
      for (size_t i = 0; i < reached; ++i) {
        for (const NameChange* change : changes[i]) Apply(&disk, *change);
      }
    }
  }
  // A name whose folder's own name did not reach the disk is lost with it (a file system check
  // would put it aside); nodes_ is ordered so that a folder comes before what is below it.
  for (auto it = disk.begin(); it != disk.end();) {
    const std::u16string parent = ParentOf(it->first);
    const auto folder = disk.find(parent);
    const bool orphan =
        !parent.empty() && (folder == disk.end() || folder->second.kind != Node::kDirectory);
    it = orphan ? disk.erase(it) : std::next(it);
  }
  for (auto& [path, node] : disk) {
    if (node.kind == Node::kFile && unflushedBytes_.count(node.file) != 0) node.bytes.clear();
  }
  nodes_ = disk;
  durable_ = std::move(disk);
  pending_.clear();
  unflushedBytes_.clear();
}

std::vector<std::u16string> FakeFileSystem::NotDurable() const {
  std::set<std::u16string> paths;
  for (const std::vector<NameChange>& operation : pending_) {
    for (const NameChange& change : operation) {
      if (change.node && change.node->kind == Node::kFile) paths.insert(change.path);
    }
  }
  for (const auto& [path, node] : nodes_) {
    if (node.kind == Node::kFile && unflushedBytes_.count(node.file) != 0) paths.insert(path);
  }
  return {paths.begin(), paths.end()};
}

std::unique_ptr<AtomicFile> FakeFileSystem::CreateAtomicFile(const std::u16string& path,
                                                             FileStatus* failure) {
  const bool refused = ShouldFail(Op::kCreateAtomic, path) || HoldsNul(path) ||
                       Normalize(path).empty() || !ParentIsDirectory(Normalize(path));
  if (!refused) return std::make_unique<FakeAtomicFile>(this, path);
  if (failure != nullptr) *failure = Fail();
  return nullptr;
}

}  // namespace tavro
