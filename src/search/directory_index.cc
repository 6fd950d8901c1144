#include "search/directory_index.h"

#include <algorithm>

#include "base/string_util.h"
#include "platform/path.h"
#include "search/entry_names.h"
#include "search/file_search.h"

namespace tavro {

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
    if (IsPassedOver(entry.name)) continue;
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
