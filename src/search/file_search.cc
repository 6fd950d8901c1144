#include "search/file_search.h"

#include <algorithm>
#include <utility>

#include "base/string_util.h"
#include "platform/path.h"

namespace tavro {
namespace {

// Appends directly to results: a subdirectory's results land where the subdirectory is met,
// exactly as if they were gathered in a list of their own and appended.
void Walk(FileSystem& fs, const std::u16string& directory, std::u16string_view pattern,
          bool recursive, std::vector<std::u16string>& results, RecordFolder recordFolder) {
  std::vector<DirEntry> listing;
  if (!fs.ListDirectory(directory, &listing)) return;
  ForEachWalkedEntry(listing, recordFolder, [&](const DirEntry& entry, bool enter) {
    const std::u16string path = JoinPath(directory, entry.name);
    // Only the top holds the record folder.
    if (recursive && enter) Walk(fs, path, pattern, recursive, results, RecordFolder::kSearched);
    // Without recursion only the directory's own entries are candidates; the pattern test
    // below is the whole filter.
    if (MatchesPattern(path, pattern)) results.push_back(path);
  });
}

}  // namespace

void SearchFiles(FileSystem& fs, const std::u16string& directory, const std::u16string& pattern,
                 bool recursive, std::vector<std::u16string>* results, RecordFolder recordFolder) {
  // An empty directory would make every path start at the file system's root.
  if (directory.empty()) return;
  Walk(fs, directory, pattern, recursive, *results, recordFolder);
}

bool SameEntryName(const ReadableFileSystem& fs, std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && !(fs.NamesIgnoreCase() && UpperAscii(a[i]) == UpperAscii(b[i]))) {
      return false;
    }
  }
  return true;
}

bool SameFolder(const ReadableFileSystem& fs, std::u16string_view a, std::u16string_view b) {
  const auto names = [](std::u16string_view path) {
    std::vector<std::u16string_view> result;
    size_t start = 0;
    for (size_t end = 0; end <= path.size(); ++end) {
      if (end < path.size() && path[end] != u'/' && path[end] != kPathSeparator) continue;
      const std::u16string_view name = path.substr(start, end - start);
      if (!name.empty() && name != u".") result.push_back(name);
      start = end + 1;
    }
    return result;
  };
  // A leading separator (an absolute path) is part of the spelling that matters.
  const auto absolute = [](std::u16string_view path) {
    return !path.empty() && (path.front() == u'/' || path.front() == kPathSeparator);
  };
  const std::vector<std::u16string_view> first = names(a);
  const std::vector<std::u16string_view> second = names(b);
  if (absolute(a) != absolute(b) || first.size() != second.size()) return false;
  for (size_t i = 0; i < first.size(); ++i) {
    if (!SameEntryName(fs, first[i], second[i])) return false;
  }
  return true;
}

bool ReachedWithoutDirectoryLink(ReadableFileSystem& fs, const std::u16string& directory,
                                 std::u16string_view relative) {
  const auto isSeparator = [](char16_t c) { return c == u'/' || c == kPathSeparator; };
  std::u16string folder = directory;
  std::vector<DirEntry> entries;
  size_t start = 0;
  for (size_t end = 0; end < relative.size(); ++end) {
    if (!isSeparator(relative[end])) continue;
    const std::u16string_view name = relative.substr(start, end - start);
    if (!fs.ListDirectory(folder, &entries)) return false;
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& entry) {
      return SameEntryName(fs, entry.name, name);
    });
    if (found == entries.end() || !found->isDirectory || found->isDirectoryLink) return false;
    folder = JoinPath(folder, found->name);
    start = end + 1;
  }
  return true;
}

bool MatchesPattern(std::u16string_view path, std::u16string_view pattern) {
  if (pattern == u"*.*") return true;
  if (!pattern.empty() && pattern.front() == u'*') return EndsWith(path, pattern.substr(1));
  return path.size() > pattern.size() && EndsWith(path, pattern) &&
         path[path.size() - pattern.size() - 1] == kPathSeparator;
}

NameTest NameTestOf(std::u16string_view pattern) {
  if (pattern == u"*.*") return {};
  const bool leadingStar = !pattern.empty() && pattern.front() == u'*';
  const std::u16string_view rest = leadingStar ? pattern.substr(1) : pattern;
  const std::u16string_view lastName = FileName(rest);
  // Without a separator the pattern speaks of the last name alone. With one, the path's last
  // name is what follows the pattern's last separator, and the folders before it are for the
  // whole path to tell.
  if (lastName.size() == rest.size()) {
    return {leadingStar ? NameTest::Kind::kEndsWith : NameTest::Kind::kEquals, rest, false};
  }
  return {NameTest::Kind::kEquals, lastName, true};
}

namespace {

// Whether a and b differ by one edit: a code unit changed, added or dropped, or two neighbours
// swapped.
bool OneEditApart(std::u16string_view a, std::u16string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  size_t same = 0;
  while (same < b.size() && a[same] == b[same]) ++same;
  if (a.size() == b.size() + 1) return a.substr(same + 1) == b.substr(same);
  if (a.size() != b.size() || same == a.size()) return false;
  if (a.substr(same + 1) == b.substr(same + 1)) return true;
  return same + 1 < a.size() && a[same] == b[same + 1] && a[same + 1] == b[same] &&
         a.substr(same + 2) == b.substr(same + 2);
}

std::u16string LowerAscii(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return lower;
}

}  // namespace

PatchFileNameSlip PatchFileNameSlipOf(std::u16string_view name) {
  constexpr std::u16string_view kEnding = kPatchFilePattern.substr(1);  // ".patch"
  if (EndsWith(name, kEnding)) return PatchFileNameSlip::kNone;
  const std::u16string lower = LowerAscii(name);
  const size_t kept = lower.find_last_not_of(u". ");
  const std::u16string_view trimmed =
      std::u16string_view(lower).substr(0, kept == std::u16string::npos ? 0 : kept + 1);
  if (trimmed.size() < lower.size() && EndsWith(trimmed, kEnding)) {
    return PatchFileNameSlip::kTrailing;
  }
  if (EndsWith(lower, kEnding)) return PatchFileNameSlip::kCase;
  if (EndsWith(lower, std::u16string(kEnding) + u".txt")) return PatchFileNameSlip::kAddedExtension;
  // Only an ending of letters that starts as the real one does: "fix.batch", "notes.match" and an
  // editor's "fix.patch~" are names of their own.
  const size_t dot = lower.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return PatchFileNameSlip::kNone;
  const std::u16string_view extension = std::u16string_view(lower).substr(dot);
  const bool letters = std::all_of(extension.begin() + 1, extension.end(),
                                   [](char16_t c) { return c >= u'a' && c <= u'z'; });
  if (letters && extension.size() > 2 && extension[1] == kEnding[1] &&
      OneEditApart(extension, kEnding)) {
    return PatchFileNameSlip::kMisspelt;
  }
  return PatchFileNameSlip::kNone;
}

}  // namespace tavro
