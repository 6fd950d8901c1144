#include "run/file_search.h"

#include "platform/path.h"

namespace tavro {
namespace {

bool EndsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Appends directly to results: a subdirectory's results land where the subdirectory is met,
// exactly as if they were gathered in a list of their own and appended.
void Search(FileSystem& fs, const std::u16string& directory, std::u16string_view pattern,
            bool recursive, std::vector<std::u16string>& results) {
  std::vector<DirEntry> entries;
  if (!fs.ListDirectory(directory, &entries)) return;
  for (const DirEntry& entry : entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    std::u16string path = directory;
    path += kSeparator;
    path += entry.name;
    if (recursive && entry.isDirectory && !entry.isDirectoryLink) {
      Search(fs, path, pattern, recursive, results);
    }
    // Without recursion only the directory's own entries are candidates; the pattern test
    // below is the whole filter.
    if (MatchesPattern(path, pattern)) results.push_back(std::move(path));
  }
}

}  // namespace

void SearchFiles(FileSystem& fs, const std::u16string& directory, const std::u16string& pattern,
                 bool recursive, std::vector<std::u16string>& results) {
  // An empty directory would make every path start at the file system's root.
  if (directory.empty()) return;
  Search(fs, directory, pattern, recursive, results);
}

bool MatchesPattern(std::u16string_view path, std::u16string_view pattern) {
  if (pattern == u"*.*") return true;
  if (!pattern.empty() && pattern.front() == u'*') return EndsWith(path, pattern.substr(1));
  return path.size() > pattern.size() && EndsWith(path, pattern) &&
         path[path.size() - pattern.size() - 1] == kPathSeparator;
}

}  // namespace tavro
