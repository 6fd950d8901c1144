#include "search/listing_cache.h"

namespace tavro {

void ListingCache::Search(const std::u16string& directory, const std::u16string& pattern,
                          std::vector<std::u16string>* results) {
  if (directory.empty()) return;
  trees_.try_emplace(directory, fs_, directory, RecordFolder::kPassedOver)
      .first->second.Search(pattern, results);
}

void ListingCache::FileCreated(const std::u16string& directory, std::u16string_view name) {
  for (auto& [root, tree] : trees_) tree.FileCreated(directory, name);
}

bool ListingCache::Holds(const std::u16string& directory, std::u16string_view name) const {
  for (const auto& [root, tree] : trees_) {
    if (tree.Holds(directory, name)) return true;
  }
  return false;
}

}  // namespace tavro
