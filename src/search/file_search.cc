#include "search/file_search.h"

#include "base/string_util.h"
#include "platform/path.h"
#include "search/search_walk.h"

namespace tavro {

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
