// Searches of one directory tree answered from listings taken once, for a caller that creates
// files in it between searches and says so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

// The listings of the directories a search walks, taken once and reused by every later search,
// for a caller that reports each file it creates: the patch run searches the game directory
// once per patch file, and between them only writes backups into it. It does not see changes
// made by anyone else.
class ListingCache {
 public:
  explicit ListingCache(FileSystem& fs) : fs_(fs) {}

  // Appends what SearchFiles(fs, directory, pattern, true, results) would append now.
  void Search(const std::u16string& directory, const std::u16string& pattern,
              std::vector<std::u16string>& results);
  // A file the caller has just created at directory + separator + name, directory spelled as
  // the search spells it (a path it found, without its last separator and name).
  void FileCreated(const std::u16string& directory, std::u16string_view name);
  // Whether directory, as listed by an earlier search, holds an entry that the file system
  // would take for name. False for a directory no search has listed.
  bool Holds(const std::u16string& directory, std::u16string_view name) const;

 private:
  struct Listing {
    bool listed = false;
    std::vector<DirEntry> entries;
  };
  // The tree below a directory searched from, indexed by entry name: a search for a plain name
  // (the patch run's usual one, a game file's name) looks at the entries of that name instead
  // of walking every listing.
  struct Tree {
    struct Folder {
      uint32_t parent;
      std::u16string name;  // in its parent
      std::u16string path;  // as the search spells it
    };
    bool built = false;
    std::vector<Folder> folders;  // the root first
    std::unordered_map<std::u16string, uint32_t> folderByPath;
    // The folders holding an entry of each name (the walk passes over none of them).
    std::unordered_map<std::u16string, std::vector<uint32_t>> byName;
  };

  const std::vector<DirEntry>* List(const std::u16string& path);
  void Build(Tree& tree, const std::u16string& directory);
  // Whether the entry name of folder a comes before the one of folder b in the order a search
  // walks them.
  static bool WalkedBefore(const Tree& tree, std::u16string_view name, uint32_t a, uint32_t b);

  FileSystem& fs_;
  // By the directory's path as the search builds it.
  std::unordered_map<std::u16string, Listing> listings_;
  // By the directory searched from, as given.
  std::unordered_map<std::u16string, Tree> trees_;
};

}  // namespace tavro
