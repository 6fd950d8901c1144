#include "search/listing_cache.h"

#include <algorithm>
#include <utility>

#include "platform/entry_order.h"
#include "platform/path.h"
#include "search/entry_names.h"
#include "search/search_walk.h"

namespace tavro {

const std::vector<DirEntry>* ListingCache::List(const std::u16string& path) {
  auto [listing, added] = listings_.try_emplace(path);
  if (added) listing->second.listed = fs_.ListDirectory(path, &listing->second.entries);
  return listing->second.listed ? &listing->second.entries : nullptr;
}

void ListingCache::Build(Tree& tree, const std::u16string& directory) {
  tree = Tree();
  tree.built = true;
  // The walk of tavro::Search, so that the directories are listed in the same order.
  const auto add = [&](auto& self, uint32_t folder) -> void {
    const std::vector<DirEntry>* entries = List(tree.folders[folder].path);
    if (entries == nullptr) return;
    for (const DirEntry& entry : *entries) {
      if (IsPassedOver(entry.name)) continue;
      if (entry.isDirectory && !entry.isDirectoryLink) {
        std::u16string path = tree.folders[folder].path;
        path += kSeparator;
        path += entry.name;
        const auto child = static_cast<uint32_t>(tree.folders.size());
        tree.folderByPath.emplace(path, child);
        tree.folders.push_back({folder, entry.name, std::move(path)});
        self(self, child);
      }
      tree.byName[entry.name].push_back(folder);
    }
  };
  tree.folders.push_back({UINT32_MAX, {}, directory});
  tree.folderByPath.emplace(directory, 0);
  add(add, 0);
}

bool ListingCache::WalkedBefore(const Tree& tree, std::u16string_view name, uint32_t a,
                                uint32_t b) {
  // Both entries have the same name; what tells them apart is the first folder on their way
  // down from the root that is not on the other's. A search gives a directory's entries in
  // listing order, and a directory after everything below it.
  const auto chain = [&](uint32_t folder) {
    std::vector<uint32_t> folders;
    for (; folder != UINT32_MAX; folder = tree.folders[folder].parent) folders.push_back(folder);
    std::reverse(folders.begin(), folders.end());
    return folders;
  };
  const std::vector<uint32_t> chainA = chain(a);
  const std::vector<uint32_t> chainB = chain(b);
  size_t level = 0;
  while (level < chainA.size() && level < chainB.size() && chainA[level] == chainB[level]) {
    ++level;
  }
  // The folders differ, so at most one of the chains ends where they part. Where one does,
  // that folder holds the way down to the other entry: its own entry is either that way
  // itself, given after everything below it, or a sibling of it.
  if (level == chainA.size()) {
    const std::u16string& way = tree.folders[chainB[level]].name;
    return way != name && EntryNameLess(name, way);
  }
  if (level == chainB.size()) {
    const std::u16string& way = tree.folders[chainA[level]].name;
    return way == name || EntryNameLess(way, name);
  }
  return EntryNameLess(tree.folders[chainA[level]].name, tree.folders[chainB[level]].name);
}

void ListingCache::Search(const std::u16string& directory, const std::u16string& pattern,
                          std::vector<std::u16string>& results) {
  if (directory.empty()) return;
  if (!pattern.empty() && pattern.front() == u'*') {
    auto list = [this](const std::u16string& path,
                       std::vector<DirEntry>&) -> const std::vector<DirEntry>* {
      return List(path);
    };
    tavro::Search(list, directory, pattern, true, results);
    return;
  }
  // Any other pattern fits only paths whose last name is the pattern's last name.
  Tree& tree = trees_[directory];
  if (!tree.built) Build(tree, directory);
  const size_t separator = pattern.rfind(kPathSeparator);
  const std::u16string name =
      separator == std::u16string::npos ? pattern : pattern.substr(separator + 1);
  const auto found = tree.byName.find(name);
  if (found == tree.byName.end()) return;
  // The paths that fit, with the folder each lies in.
  std::vector<std::pair<uint32_t, std::u16string>> fits;
  for (uint32_t folder : found->second) {
    std::u16string path = tree.folders[folder].path;
    path += kSeparator;
    path += name;
    if (MatchesPattern(path, pattern)) fits.emplace_back(folder, std::move(path));
  }
  if (fits.size() > 1) {
    std::sort(fits.begin(), fits.end(), [&](const auto& a, const auto& b) {
      return WalkedBefore(tree, name, a.first, b.first);
    });
  }
  for (auto& fit : fits) results.push_back(std::move(fit.second));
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
  // differs in case only: such a directory is listed anew, and the trees through it indexed
  // anew.
  for (const DirEntry& entry : entries) {
    if (MayBeSameName(entry.name, name)) {
      listings_.erase(found);
      for (auto& [root, tree] : trees_) {
        if (tree.folderByPath.count(directory) != 0) tree.built = false;
      }
      return;
    }
  }
  DirEntry entry;
  entry.name = std::u16string(name);
  entries.insert(at, std::move(entry));
  // A directory that could not be listed shows no entries to a search, new ones included.
  if (!found->second.listed || IsPassedOver(name)) return;
  for (auto& [root, tree] : trees_) {
    const auto folder = tree.folderByPath.find(directory);
    if (folder != tree.folderByPath.end()) {
      tree.byName[std::u16string(name)].push_back(folder->second);
    }
  }
}

}  // namespace tavro
