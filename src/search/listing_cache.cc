#include "search/listing_cache.h"

#include <algorithm>

#include "platform/entry_order.h"
#include "search/entry_names.h"
#include "search/search_walk.h"

namespace tavro {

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

bool ListingCache::Holds(const std::u16string& directory, std::u16string_view name) const {
  const auto found = listings_.find(directory);
  if (found == listings_.end()) return false;
  const bool ignoreCase = fs_.NamesIgnoreCase();
  for (const DirEntry& entry : found->second.entries) {
    if (entry.name == name || (ignoreCase && MayBeSameName(entry.name, name))) return true;
  }
  return false;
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

}  // namespace tavro
