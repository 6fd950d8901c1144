// The walk every search makes, over listings that the caller supplies: a fresh listing each time
// for SearchFiles, remembered ones for ListingCache.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"
#include "search/file_search.h"

namespace tavro {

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
    if (IsPassedOver(entry.name)) continue;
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

}  // namespace tavro
