#include "search/file_search.h"

#include <algorithm>

#include "base/string_util.h"
#include "platform/entry_order.h"
#include "platform/path.h"

namespace tavro {
namespace {

// Appends directly to results: a subdirectory's results land where the subdirectory is met,
// exactly as if they were gathered in a list of their own and appended. list(directory) gives
// the directory's entries, or null when it cannot be listed; it may fill and point to the
// storage it is given, which lives while the entries are visited.
template <typename List>
void Search(List& list, const std::u16string& directory, std::u16string_view pattern,
            bool recursive, std::vector<std::u16string>& results) {
  std::vector<DirEntry> storage;
  const std::vector<DirEntry>* entries = list(directory, storage);
  if (entries == nullptr) return;
  std::u16string path;
  for (const DirEntry& entry : *entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    path = directory;
    path += kSeparator;
    path += entry.name;
    if (recursive && entry.isDirectory && !entry.isDirectoryLink) {
      Search(list, path, pattern, recursive, results);
    }
    // Without recursion only the directory's own entries are candidates; the pattern test
    // below is the whole filter.
    if (MatchesPattern(path, pattern)) results.push_back(path);
  }
}

}  // namespace

void SearchFiles(FileSystem& fs, const std::u16string& directory, const std::u16string& pattern,
                 bool recursive, std::vector<std::u16string>& results) {
  // An empty directory would make every path start at the file system's root.
  if (directory.empty()) return;
  auto list = [&fs](const std::u16string& path,
                    std::vector<DirEntry>& storage) -> const std::vector<DirEntry>* {
    return fs.ListDirectory(path, &storage) ? &storage : nullptr;
  };
  Search(list, directory, pattern, recursive, results);
}

bool MatchesPattern(std::u16string_view path, std::u16string_view pattern) {
  if (pattern == u"*.*") return true;
  if (!pattern.empty() && pattern.front() == u'*') return EndsWith(path, pattern.substr(1));
  return path.size() > pattern.size() && EndsWith(path, pattern) &&
         path[path.size() - pattern.size() - 1] == kPathSeparator;
}

}  // namespace tavro

namespace tavro {
namespace {

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}


// A hash of the name with ASCII letters in upper case: names that differ in case only share it.
uint64_t FoldedHash(std::u16string_view name) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char16_t c : name) hash = (hash ^ UpperAscii(c)) * 0x100000001B3ull;
  return hash;
}

// Whether a file system that ignores case could take a and b for the same name. Beyond ASCII
// the rules differ between systems, so any such character may match any other.
bool MayBeSameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] >= 0x80 || b[i] >= 0x80) continue;
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// A name that means one entry of a directory, the same on every platform the tool runs on: no
// separator, no character Windows reads specially (a stream, a wildcard, a device, a trailing
// dot or blank that it drops) and no "~" (which may be a short name for another entry).
bool IsPlainName(std::u16string_view name) {
  // Control characters and / \\ : * ? " < > | ~, one bit each by their code.
  constexpr auto bit = [](char16_t c) { return uint64_t{1} << (c & 63); };
  constexpr uint64_t kBelow64 = 0xFFFFFFFFull | bit(u'/') | bit(u':') | bit(u'*') | bit(u'?') |
                                bit(u'"') | bit(u'<') | bit(u'>');
  constexpr uint64_t kFrom64 = bit(u'\\') | bit(u'|') | bit(u'~');
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 64 ? (kBelow64 >> c) & 1 : c < 128 && ((kFrom64 >> (c - 64)) & 1)) return false;
  }
  return name.back() != u'.' && name.back() != u' ';
}

}  // namespace

void ListingCache::Search(const std::u16string& directory, const std::u16string& pattern,
                          std::vector<std::u16string>& results) {
  if (directory.empty()) return;
  auto list = [this](const std::u16string& path,
                     std::vector<DirEntry>&) -> const std::vector<DirEntry>* {
    auto [listing, added] = listings_.try_emplace(path);
    if (added) listing->second.listed = fs_.ListDirectory(path, &listing->second.entries);
    return listing->second.listed ? &listing->second.entries : nullptr;
  };
  tavro::Search(list, directory, pattern, true, results);
}

void ListingCache::FileCreated(const std::u16string& directory, std::u16string_view name) {
  const auto found = listings_.find(directory);
  if (found == listings_.end()) return;
  std::vector<DirEntry>& entries = found->second.entries;
  const auto at = std::lower_bound(
      entries.begin(), entries.end(), name,
      [](const DirEntry& entry, std::u16string_view n) { return EntryNameLess(entry.name, n); });
  if (at != entries.end() && at->name == name) return;
  // A file system that ignores case may have given the new file the name of an entry that
  // differs in case only: such a directory is listed anew.
  for (const DirEntry& entry : entries) {
    if (MayBeSameName(entry.name, name)) {
      listings_.erase(found);
      return;
    }
  }
  DirEntry entry;
  entry.name = std::u16string(name);
  entries.insert(at, std::move(entry));
}

void DirectoryIndex::Build() {
  entries_.clear();
  names_.clear();
  topFolded_.clear();
  topNonAscii_.clear();
  topLengths_.clear();
  live_ = 0;
  valid_ = true;
  built_ = true;
  // An empty directory would make every path start at the file system's root: SearchFiles
  // finds nothing there.
  listed_ = !root_.empty() && AddListing(root_, kRoot);
}

bool DirectoryIndex::AddListing(const std::u16string& directory, uint32_t parent) {
  std::vector<DirEntry> listing;
  if (!fs_.ListDirectory(directory, &listing)) return false;
  names_.reserve(names_.size() + listing.size());
  if (parent == kRoot) topFolded_.reserve(listing.size());
  for (DirEntry& entry : listing) {
    // Exactly what the search walks: every entry is a candidate, and only real directories are
    // entered.
    if (entry.name == u"." || entry.name == u"..") continue;
    const bool enter = entry.isDirectory && !entry.isDirectoryLink;
    const bool isFile = !entry.isDirectory && !entry.isDirectoryLink;
    const uint32_t index = AddEntry(parent, std::move(entry.name), isFile);
    if (enter) AddListing(directory + std::u16string(kSeparator) + entries_[index].name, index);
  }
  return true;
}

uint32_t DirectoryIndex::AddEntry(uint32_t parent, std::u16string name, bool isFile) {
  const uint32_t index = static_cast<uint32_t>(entries_.size());
  entries_.push_back({parent, std::move(name), isFile, false});
  const std::u16string_view stored = entries_.back().name;
  NameInfo& info = names_.try_emplace(stored).first->second;
  ++info.count;
  ++live_;
  if (parent == kRoot) {
    info.top = index;
    CountAtTop(stored, 1);
  }
  return index;
}

void DirectoryIndex::Retire(uint32_t entry, NameInfo& info) {
  entries_[entry].removed = true;
  --info.count;
  --live_;
  if (entries_[entry].parent == kRoot) {
    info.top = kNoEntry;
    CountAtTop(entries_[entry].name, -1);
  }
}

void DirectoryIndex::CountAtTop(std::u16string_view name, int delta) {
  if (topLengths_.size() <= name.size()) topLengths_.resize(name.size() + 1);
  topLengths_[name.size()] += delta;
  if (IsAscii(name)) {
    topFolded_[FoldedHash(name)] += delta;
  } else if (delta > 0) {
    topNonAscii_.emplace_back(name);
  } else {
    const auto found = std::find(topNonAscii_.begin(), topNonAscii_.end(), name);
    if (found != topNonAscii_.end()) topNonAscii_.erase(found);
  }
}

std::u16string DirectoryIndex::PathOf(uint32_t entry) const {
  std::vector<uint32_t> chain;
  for (uint32_t e = entry; e != kRoot; e = entries_[e].parent) chain.push_back(e);
  std::u16string path = root_;
  for (auto e = chain.rbegin(); e != chain.rend(); ++e) {
    path += kSeparator;
    path += entries_[*e].name;
  }
  return path;
}

bool DirectoryIndex::AnyPath(std::u16string_view pattern) const {
  for (uint32_t e = 0; e < entries_.size(); ++e) {
    if (!entries_[e].removed && MatchesPattern(PathOf(e), pattern)) return true;
  }
  return false;
}

bool DirectoryIndex::Finds(std::u16string_view pattern) {
  if (!valid_) Build();
  if (pattern == u"*.*") return live_ > 0;
  const bool leadingStar = !pattern.empty() && pattern.front() == u'*';
  const std::u16string_view tail = leadingStar ? pattern.substr(1) : pattern;
  // A pattern that reaches over a separator is matched against whole paths (rare); any other
  // is a test of entry names alone.
  if (tail.find(kPathSeparator) != std::u16string_view::npos) return AnyPath(pattern);
  if (leadingStar) {
    for (const auto& [name, info] : names_) {
      if (info.count > 0 && name.size() >= tail.size() &&
          name.substr(name.size() - tail.size()) == tail) {
        return true;
      }
    }
    return false;
  }
  const auto found = names_.find(pattern);
  return found != names_.end() && found->second.count > 0;
}

void DirectoryIndex::Moved(std::u16string_view from, std::u16string_view to) {
  if (!valid_) return;
  const auto source = names_.find(from);
  const auto target = names_.find(to);
  // Only a plain file moved between plain names is followed; anything else is listed anew.
  if (!IsPlainName(from) || !IsPlainName(to) || source == names_.end() ||
      source->second.top == kNoEntry || !entries_[source->second.top].isFile ||
      (target != names_.end() && target->second.top != kNoEntry)) {
    valid_ = false;
    return;
  }
  Retire(source->second.top, source->second);
  AddEntry(kRoot, std::u16string(to), true);
}

void DirectoryIndex::Deleted(std::u16string_view name) {
  if (!valid_) return;
  const auto found = names_.find(name);
  if (!IsPlainName(name) || found == names_.end() || found->second.top == kNoEntry ||
      !entries_[found->second.top].isFile) {
    valid_ = false;
    return;
  }
  Retire(found->second.top, found->second);
}

bool DirectoryIndex::HoldsNothing() {
  if (!valid_) Build();
  return listed_ && live_ == 0;
}

bool DirectoryIndex::MayExistAtTop(std::u16string_view name) {
  // Listed at the first question; once the listing has gone stale it answers "may".
  if (!built_) Build();
  // Beyond ASCII a file system may also take differently composed characters for the same, of
  // another length: such a name is never judged.
  if (!valid_ || !listed_ || !IsPlainName(name) || !IsAscii(name)) return true;
  if (name.size() >= topLengths_.size() || topLengths_[name.size()] == 0) return false;
  const auto folded = topFolded_.find(FoldedHash(name));
  if (folded != topFolded_.end() && folded->second > 0) return true;
  for (const std::u16string& other : topNonAscii_) {
    if (MayBeSameName(other, name)) return true;
  }
  return false;
}

}  // namespace tavro
