#include "record/record_names.h"

#include "platform/path.h"

namespace tavro {
namespace {

// Longer names than these reach no file on any file system the game may be installed on.
constexpr size_t kLongestEntryName = 255;
constexpr size_t kLongestPath = 32767;

bool IsEitherSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// One entry name between separators.
bool IsEntryName(std::u16string_view name, std::string* why) {
  if (name.empty() || name == u"." || name == u"..") {
    *why = "the name leads out of its folder";
    return false;
  }
  if (name.size() > kLongestEntryName) {
    *why = "the name is longer than a file system holds";
    return false;
  }
  if (name.find(u'\0') != std::u16string_view::npos || !IsPlainEntryName(name)) {
    *why = "the name is not a plain file name";
    return false;
  }
  return true;
}

// "C:x" is a name on POSIX but on Windows the folder drive C: is at: refused on both, since a
// record may be settled by the other platform's program.
bool IsOnNoDrive(std::u16string_view name, std::string* why) {
  if (name.size() < 2 || name[1] != u':') return true;
  *why = "the name is on a drive of its own";
  return false;
}

}  // namespace

bool IsRecordedGameFile(std::u16string_view name, std::string* why) {
  if (name.size() > kLongestPath) {
    *why = "the name is longer than a file system holds";
    return false;
  }
  if (!name.empty() && IsEitherSeparator(name.front())) {
    *why = "the name is not below the game folder";
    return false;
  }
  if (!IsOnNoDrive(name, why)) return false;
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < name.size() && !IsEitherSeparator(name[end])) ++end;
    if (!IsEntryName(name.substr(start, end - start), why)) return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

bool IsRecordedRecording(std::u16string_view name, std::string* why) {
  for (char16_t c : name) {
    if (IsEitherSeparator(c)) {
      *why = "the name is not a plain name in the audio folder";
      return false;
    }
  }
  return IsOnNoDrive(name, why) && IsEntryName(name, why);
}

}  // namespace tavro
