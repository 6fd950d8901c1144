// Searches of one directory tree answered from listings taken once, for a caller that creates
// files in it between searches and says so.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "search/tree_model.h"

namespace tavro {

// The tree below each directory searched from, modelled once (search/tree_model.h) and reused
// by every later search, for a caller that reports each file it creates: the patch run
// searches the game directory once per patch file, and between them only writes backups into
// it. It does not see changes made by anyone else. Its searches are of the game folder: the
// record folder at the top of it is passed over.
class ListingCache {
 public:
  explicit ListingCache(FileSystem& fs) : fs_(fs) {}

  // Appends what SearchFiles(fs, directory, pattern, true, results) would append now.
  void Search(const std::u16string& directory, const std::u16string& pattern,
              std::vector<std::u16string>* results);
  // A file the caller has just created at directory + separator + name, directory spelled as
  // the search spells it (a path it found, without its last separator and name).
  void FileCreated(const std::u16string& directory, std::u16string_view name);
  // Whether directory, as listed by an earlier search, holds an entry that the file system
  // would take for name. False for a directory no search has listed.
  bool Holds(const std::u16string& directory, std::u16string_view name) const;

 private:
  FileSystem& fs_;
  // By the directory searched from, as given.
  std::unordered_map<std::u16string, TreeModel> trees_;
};

}  // namespace tavro
