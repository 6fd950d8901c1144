#include "check/preview.h"

#include <map>
#include <set>
#include <vector>

#include "base/utf8.h"
#include "check/line_diff.h"
#include "platform/path.h"

namespace tavro {
namespace {

using Change = OverlayFileSystem::Change;

// The part of path below directory, with "/" between names; false when it is not below.
bool Below(const std::u16string& path, const std::u16string& directory, std::string* relative) {
  std::u16string prefix = OverlayFileSystem::Normalize(directory);
  if (prefix.empty() || prefix.back() != kPathSeparator) prefix += kPathSeparator;
  if (!path.starts_with(prefix)) return false;
  std::u16string rest = path.substr(prefix.size());
  for (char16_t& c : rest) {
    if (c == kPathSeparator) c = u'/';
  }
  *relative = Utf16ToUtf8(rest);
  return true;
}

// A name in a diff header: as it is, or in double quotes with C escapes when it holds a blank,
// a quote or a backslash, which patch(1) would otherwise cut or misread.
std::string HeaderName(std::string_view prefix, const std::string& relative) {
  const bool plain = relative.find_first_of(" \t\"\\") == std::string::npos;
  if (plain) return std::string(prefix) + relative;
  std::string quoted = "\"";
  quoted += prefix;
  for (char c : relative) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\t') {
      quoted += "\\t";
      continue;
    }
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::string Preview(OverlayFileSystem& result, ReadableFileSystem& base,
                    const std::u16string& gameDirectory, const std::u16string& patchDirectory) {
  const std::vector<Change> changes = result.Changes();
  std::string diff;
  std::string files;
  // A file that leaves for another name is renamed there, not deleted, and one that only gives
  // its bytes to another is copied.
  std::set<std::u16string> changed;
  for (const Change& change : changes) changed.insert(change.path);
  std::set<std::u16string> movedAway;
  for (const Change& change : changes) {
    if (change.kind == Change::Kind::kSameAs && changed.count(change.source) != 0) {
      movedAway.insert(change.source);
    }
  }

  for (const Change& change : changes) {
    std::string relative;
    if (!Below(change.path, gameDirectory, &relative)) continue;
    switch (change.kind) {
      case Change::Kind::kWritten: {
        std::string before;
        const bool existed = base.ReadWholeFile(change.path, &before) == ReadStatus::kOk;
        std::string after;
        result.ReadWholeFile(change.path, &after);
        AppendUnifiedDiff(before, after, existed ? HeaderName("a/", relative) : "/dev/null",
                          HeaderName("b/", relative), &diff);
        break;
      }
      case Change::Kind::kSameAs: {
        std::string source;
        if (Below(change.source, gameDirectory, &source)) {
          files += (movedAway.count(change.source) != 0 ? "rename " : "copy ") + source + " to " +
                   relative + "\n";
        } else if (Below(change.source, patchDirectory, &source)) {
          files += "new " + relative + " from " + source + " in the patch folder\n";
        } else {
          files += "new " + relative + " from " + Utf16ToUtf8(change.source) + "\n";
        }
        break;
      }
      case Change::Kind::kDeleted:
        if (movedAway.count(change.path) == 0) files += "delete " + relative + "\n";
        break;
    }
  }
  if (!files.empty()) {
    diff += "== recordings and other files (every name as it was before the run) ==\n";
    diff += files;
  }
  return diff;
}

}  // namespace tavro
