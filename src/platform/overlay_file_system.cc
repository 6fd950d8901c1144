/*
 * Keeps every change over a base file system it only reads, as an entry keyed by normalized
 * directory and then by name: a written file holds its bytes in memory, a copied, moved or linked
 * one names a base path to read from, and a deleted base file is marked gone. Each operation
 * splits its path with SplitPath, asks Look whether the overlay or the base's cached listing shows
 * a file, a directory or nothing there, and records the outcome with Put or Remove. Reads, sizes
 * and listings consult the entries first and fall back to the base. Atomic files buffer their
 * bytes and enter them only on Commit or Seal, and Changes() reports the net difference from the
 * base.
 */
#include "platform/overlay_file_system.h"

#include <algorithm>
#include <utility>

#include "platform/entry_order.h"
#include "platform/path.h"
#include "platform/temporary_name.h"

namespace tavro {
namespace {

// No file system names a file with a NUL in its path.
bool HoldsNul(const std::u16string& path) { return path.find(u'\0') != std::u16string::npos; }

// What the overlay refuses (a missing source, a directory in the way, a folder the base lacks)
// it tells as refused: the checker's run words no reason of its own calls.
FileStatus Refused() { return FileStatus::Failed(ErrorKind::kOther, u"refused"); }

}  // namespace

// Bytes stay in the object until Commit, which puts them into the overlay: an abandoned write
// leaves no trace, as the real temporary file is removed. It must not outlive its overlay.
class OverlayFileSystem::OverlayAtomicFile : public AtomicFile {
 public:
  // fs_ is a raw pointer back to the overlay, and every commit, seal, publish and discard acts
  // through it.
  OverlayAtomicFile(OverlayFileSystem* fs, std::u16string path) : fs_(fs), path_(std::move(path)) {}
  // A sealed file never published goes, as the real one's temporary file does.
  ~OverlayAtomicFile() override {
    // Deleting through the overlay erases the temporary entry, or marks it deleted if the base
    // lists that name.
    if (sealed_ && !done_) fs_->DeleteFile(temporaryPath_);
  }

  FileStatus Write(std::string_view bytes) override {
    if (done_) return Refused();
    pieces_.emplace_back(bytes);
    return {};
  }

  FileStatus Commit() override {
    if (done_) return Refused();
    // PutInPlace sets done_ before its checks, so a commit refused for a missing folder or a
    // directory in the way still ends the file, and any later Commit is refused.
    return PutInPlace();
  }

  // Nothing reaches a disk here. A sealed file waits under a temporary name beside its target,
  // as on a real file system: a later patch file of the run reads its result from there while
  // the target still holds the old bytes.
  FileStatus Seal() override {
    if (done_ || sealed_) return Refused();
    // Checked before a temporary name is chosen, so a refused seal adds no entry.
    const Split target = SplitPath(path_);
    if (!fs_->Listing(target.directory).listed || fs_->Look(target) == Kind::kDirectory) {
      return Refused();
    }
    // Tries attempts 0, 1, 2 and so on until TemporaryPathBeside gives a name Look reports as
    // missing; a base file the overlay already deleted counts as free.
    for (int attempt = 0;; ++attempt) {
      temporaryPath_ = TemporaryPathBeside(path_, attempt);
      if (fs_->Look(SplitPath(temporaryPath_)) == Kind::kMissing) break;
    }
    // The pieces move into a shared, immutable buffer, so a later move or copy of this entry
    // shares the bytes instead of duplicating them.
    fs_->Put(SplitPath(temporaryPath_),
             Entry{Change::Kind::kWritten, {}, std::make_shared<const Pieces>(std::move(pieces_))});
    sealed_ = true;
    return {};
  }
  // Before Seal the file has no other name than its target path.
  const std::u16string& TemporaryPath() const override { return sealed_ ? temporaryPath_ : path_; }
  FileStatus Publish() override {
    if (done_ || !sealed_) return Refused();
    // Marked finished before the move, so the destructor no longer deletes the temporary name, and
    // a later Publish is refused while a later Discard does nothing.
    done_ = true;
    // The move carries the sealed entry and its shared bytes over the target and removes the
    // temporary name.
    return fs_->MoveReplacing(temporaryPath_, path_);
  }
  FileStatus Discard() override {
    // A second Discard, or a Discard after Commit or Publish, does nothing and reports success.
    if (done_) return {};
    done_ = true;
    // An unsealed file has put nothing into the overlay, so dropping its buffered pieces with the
    // object is enough.
    if (!sealed_) return {};
    return fs_->DeleteFile(temporaryPath_);
  }

 private:
  FileStatus PutInPlace() {
    done_ = true;
    const Split target = SplitPath(path_);
    // The same checks as Seal: the base must list the target's folder, and no directory may stand
    // at the target.
    if (!fs_->Listing(target.directory).listed || fs_->Look(target) == Kind::kDirectory) {
      return Refused();
    }
    fs_->Put(target,
             Entry{Change::Kind::kWritten, {}, std::make_shared<const Pieces>(std::move(pieces_))});
    return {};
  }

  OverlayFileSystem* fs_;
  std::u16string path_;
  std::u16string temporaryPath_;
  Pieces pieces_;
  bool done_ = false;
  bool sealed_ = false;
};

// With / as the separator, "/a//b/" becomes "/a/b": the second slash after "/a" is skipped because
// result already holds a non-separator, and the trailing slash is stripped; "//server//x" becomes
// "//server/x", since slashes at the start are never skipped while result holds only separators;
// "/" alone stays "/", because at least one character is always kept.
std::u16string OverlayFileSystem::Normalize(const std::u16string& path) {
  std::u16string result;
  result.reserve(path.size());
  for (char16_t c : path) {
#ifdef _WIN32
    // Forward slashes become the separator first, so both spellings of a Windows path reach the
    // same entry.
    if (c == u'/') c = kPathSeparator;
#endif
    // A doubled separator names the same directory, except at the start (a network path).
    if (c == kPathSeparator && !result.empty() && result.back() == kPathSeparator &&
        result.find_first_not_of(kPathSeparator) != std::u16string::npos) {
      continue;
    }
    result += c;
  }
  while (result.size() > 1 && result.back() == kPathSeparator) result.pop_back();
  return result;
}

OverlayFileSystem::Split OverlayFileSystem::SplitPath(const std::u16string& path) {
  std::u16string normalized = Normalize(path);
  const std::u16string_view directory = ParentFolder(normalized);
  // A path whose parent folder comes back empty is treated as a name in ".", and is looked up in
  // the base's listing of ".".
  if (directory.empty()) return {u".", std::move(normalized)};
  return {std::u16string(directory), std::u16string(FileName(normalized))};
}

const OverlayFileSystem::BaseListing& OverlayFileSystem::Listing(const std::u16string& directory) {
  // try_emplace lists a directory only the first time it is asked for; later calls reuse the
  // cached result, even a failed one, so the base is listed at most once per normalized directory
  // string.
  auto [it, inserted] = listings_.try_emplace(directory);
  BaseListing& listing = it->second;
  if (inserted) {
    listing.listed = base_.ListDirectory(directory, &listing.entries);
    for (const DirEntry& entry : listing.entries) {
      // Links to directories count as directories, so Look reports them as kDirectory and the
      // overlay refuses to put a file in their place.
      listing.isDirectory[entry.name] = entry.isDirectory || entry.isDirectoryLink;
    }
  }
  return listing;
}

OverlayFileSystem::Kind OverlayFileSystem::Look(const Split& path) {
  if (auto dir = entries_.find(path.directory); dir != entries_.end()) {
    if (auto entry = dir->second.find(path.name); entry != dir->second.end()) {
      // An overlay entry always names a file, because the overlay makes no directories; a deleted
      // entry hides the base's file.
      return entry->second.kind == Change::Kind::kDeleted ? Kind::kMissing : Kind::kFile;
    }
  }
  // Only when the overlay has no entry for the name does the base's listing decide.
  const BaseListing& listing = Listing(path.directory);
  const auto found = listing.isDirectory.find(path.name);
  if (found == listing.isDirectory.end()) return Kind::kMissing;
  return found->second ? Kind::kDirectory : Kind::kFile;
}

OverlayFileSystem::Entry OverlayFileSystem::EntryOf(const Split& path) const {
  if (auto dir = entries_.find(path.directory); dir != entries_.end()) {
    if (auto entry = dir->second.find(path.name); entry != dir->second.end()) {
      return entry->second;
    }
  }
  // With no entry the file is unchanged from the base, so a copy reads the base path itself; no
  // separator is added when directory already ends in one, as a root does.
  std::u16string joined = path.directory;
  if (joined.empty() || joined.back() != kPathSeparator) joined += kPathSeparator;
  joined += path.name;
  return Entry{Change::Kind::kSameAs, std::move(joined), nullptr};
}

void OverlayFileSystem::Put(const Split& path, Entry entry) {
  entries_[path.directory][path.name] = std::move(entry);
}

// A name the base lists must be masked with a deleted entry, while a name only the overlay knows
// is simply erased, so a file written and then deleted leaves no change.
void OverlayFileSystem::Remove(const Split& path) {
  const BaseListing& listing = Listing(path.directory);
  if (listing.isDirectory.count(path.name) != 0) {
    Put(path, Entry{Change::Kind::kDeleted, {}, nullptr});
  } else {
    entries_[path.directory].erase(path.name);
  }
}

FileStatus OverlayFileSystem::Transfer(const std::u16string& from, const std::u16string& to,
                                       bool move, bool replace) {
  if (HoldsNul(from) || HoldsNul(to)) return Refused();
  const Split source = SplitPath(from);
  const Split target = SplitPath(to);
  // The target's folder must be one the base lists, because the overlay makes no directories.
  if (Look(source) != Kind::kFile || !Listing(target.directory).listed) return Refused();
  const Kind existing = Look(target);
  // For example, MoveNoReplace onto an existing file is refused while MoveReplacing onto it goes
  // ahead; a directory at the target refuses both.
  if (existing == Kind::kDirectory || (!replace && existing != Kind::kMissing)) return Refused();
  // A transfer onto its own path succeeds and records nothing.
  if (source.directory == target.directory && source.name == target.name) return {};
  // Taken before Remove, which may erase the source's entry.
  Entry entry = EntryOf(source);
  if (move) Remove(source);
  Put(target, std::move(entry));
  return {};
}

FileStatus OverlayFileSystem::ListDirectory(const std::u16string& path,
                                            std::vector<DirEntry>* entries) {
  if (HoldsNul(path)) return Refused();
  const std::u16string directory = Normalize(path);
  const BaseListing& listing = Listing(directory);
  // A directory the base could not list fails with the base's own status, even if the overlay
  // holds entries for it.
  if (!listing.listed) return listing.listed;
  const auto dir = entries_.find(directory);
  // With no overlay entries in this directory, the base's listing is returned unchanged.
  if (dir == entries_.end()) {
    *entries = listing.entries;
    return {};
  }
  entries->clear();
  for (const DirEntry& entry : listing.entries) {
    const auto changed = dir->second.find(entry.name);
    if (changed == dir->second.end()) {
      entries->push_back(entry);
    } else if (changed->second.kind != Change::Kind::kDeleted) {
      // A base name whose overlay entry is not a deletion shows as a plain file and keeps its
      // place in the base's order.
      entries->push_back(DirEntry{entry.name, false, false});
    }
  }
  bool added = false;
  for (const auto& [name, entry] : dir->second) {
    // Names the base lists were handled in the first loop, so only names new to the directory are
    // appended here.
    if (entry.kind == Change::Kind::kDeleted || listing.isDirectory.count(name) != 0) continue;
    entries->push_back(DirEntry{name, false, false});
    added = true;
  }
  // Appended names come in hash-map order, so the list is sorted again only when something was
  // added; otherwise the base's order stands.
  if (added) SortEntries(entries);
  return {};
}

FileStatus OverlayFileSystem::CopyReplacing(const std::u16string& from, const std::u16string& to) {
  return Transfer(from, to, /*move=*/false, /*replace=*/true);
}

FileStatus OverlayFileSystem::MoveNoReplace(const std::u16string& from, const std::u16string& to) {
  return Transfer(from, to, /*move=*/true, /*replace=*/false);
}

FileStatus OverlayFileSystem::MoveReplacing(const std::u16string& from, const std::u16string& to) {
  return Transfer(from, to, /*move=*/true, /*replace=*/true);
}

FileStatus OverlayFileSystem::LinkReplacing(const std::u16string& from, const std::u16string& to) {
  // A link is recorded the same way as a copy: a kSameAs entry naming the same base bytes.
  return Transfer(from, to, /*move=*/false, /*replace=*/true);
}

FileStatus OverlayFileSystem::ShowBaseFile(const std::u16string& path,
                                           const std::u16string& source) {
  if (HoldsNul(path) || HoldsNul(source)) return Refused();
  const Split target = SplitPath(path);
  if (!Listing(target.directory).listed || Look(target) == Kind::kDirectory) return Refused();
  // The source is stored normalized, so a source equal to path itself drops out of Changes.
  Put(target, Entry{Change::Kind::kSameAs, Normalize(source), nullptr});
  return {};
}

FileStatus OverlayFileSystem::DeleteFile(const std::u16string& path) {
  if (HoldsNul(path)) return Refused();
  const Split file = SplitPath(path);
  // Only a file the overlay shows can be deleted; a missing name or a directory is refused.
  if (Look(file) != Kind::kFile) return Refused();
  Remove(file);
  return {};
}

ReadResult OverlayFileSystem::ReadWholeFile(const std::u16string& path, std::string* bytes) {
  const Split file = SplitPath(path);
  if (auto dir = entries_.find(file.directory); dir != entries_.end()) {
    if (auto entry = dir->second.find(file.name); entry != dir->second.end()) {
      switch (entry->second.kind) {
        case Change::Kind::kDeleted:
          return ReadResult::Failed(ReadStatus::kCannotOpen, Refused());
        case Change::Kind::kWritten: {
          size_t size = 0;
          // The pieces are summed first, so bytes is allocated once before they are appended.
          for (const std::string& piece : *entry->second.bytes) size += piece.size();
          bytes->clear();
          bytes->reserve(size);
          for (const std::string& piece : *entry->second.bytes) *bytes += piece;
          return {};
        }
        case Change::Kind::kSameAs:
          // A copied, moved or linked file reads the base file its entry names, not the base file
          // at path.
          return base_.ReadWholeFile(entry->second.source, bytes);
      }
    }
  }
  // With no entry the path goes to the base as the caller gave it, not in normalized form.
  return base_.ReadWholeFile(path, bytes);
}

std::optional<uint64_t> OverlayFileSystem::FileSize(const std::u16string& path) {
  const Split file = SplitPath(path);
  if (auto dir = entries_.find(file.directory); dir != entries_.end()) {
    if (auto entry = dir->second.find(file.name); entry != dir->second.end()) {
      switch (entry->second.kind) {
        case Change::Kind::kDeleted:
          // A deleted file has no size, just as a missing one has none.
          return std::nullopt;
        case Change::Kind::kWritten: {
          uint64_t size = 0;
          for (const std::string& piece : *entry->second.bytes) size += piece.size();
          return size;
        }
        case Change::Kind::kSameAs:
          return base_.FileSize(entry->second.source);
      }
    }
  }
  return base_.FileSize(path);
}

std::unique_ptr<AtomicFile> OverlayFileSystem::CreateAtomicFile(const std::u16string& path,
                                                                FileStatus* failure) {
  // As with a real temporary file beside the target, a directory in the target's place shows
  // only on Commit.
  if (!HoldsNul(path) && Listing(SplitPath(path).directory).listed) {
    // The file keeps a pointer to this overlay, so it must be destroyed before the overlay.
    return std::make_unique<OverlayAtomicFile>(this, path);
  }
  // failure is optional; when it is null the refusal is shown only by the null result.
  if (failure != nullptr) *failure = Refused();
  return nullptr;
}

std::vector<OverlayFileSystem::Change> OverlayFileSystem::Changes() const {
  std::vector<Change> changes;
  for (const auto& [directory, names] : entries_) {
    for (const auto& [name, entry] : names) {
      std::u16string path = directory;
      // A root directory already ends in the separator, so none is added.
      if (path.back() != kPathSeparator) path += kPathSeparator;
      path += name;
      // For example, moving base file a to b and back leaves a naming itself as its source, which
      // is skipped, while b, a name the base lacks, was erased by Remove, so no change is
      // reported.
      if (entry.kind == Change::Kind::kSameAs && entry.source == path) continue;
      changes.push_back(Change{entry.kind, std::move(path), entry.source});
    }
  }
  // Sorted so the report does not depend on the iteration order of the hash maps.
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.path < b.path; });
  return changes;
}

}  // namespace tavro
