#include "record/record_names.h"

#include <limits>

#include "audio/audio_staging.h"
#include "base/utf8.h"
#include "platform/path.h"
#include "search/file_search.h"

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

// The audio folder's name in the game folder, as the staging's own path gives it.
std::u16string AudioFolderName() {
  const std::u16string path = AudioDirectory(std::u16string());
  return std::u16string(FileName(path));
}

}  // namespace

std::u16string RecordFolderOf(std::u16string_view gameDirectory) {
  return JoinPath(gameDirectory, kRecordFolderName);
}

std::u16string SetFolderName(uint32_t number) { return Utf8ToUtf16(std::to_string(number)); }

bool SetNumberOf(std::u16string_view name, uint32_t* number) {
  if (name.empty() || name.size() > 10 || (name.size() > 1 && name.front() == u'0')) {
    return false;
  }
  uint64_t value = 0;
  for (char16_t c : name) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
  }
  if (value > std::numeric_limits<uint32_t>::max()) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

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

bool IsRecordedRestoreSource(std::u16string_view name, std::string* why) {
  if (!IsRecordedGameFile(name, why)) return false;
  // The first folder ends where the platform's calls end it ("/", and "\" on Windows): a
  // backslash on POSIX is a part of a name, which leaves the whole name at the top of the game
  // folder (refused below).
  size_t separator = 0;
  while (separator < name.size() && name[separator] != u'/' && name[separator] != kPathSeparator) {
    ++separator;
  }
  const std::u16string_view top = name.substr(0, separator);
  // IsRecordedGameFile refused an empty name after a separator: below the record folder there
  // is one, and any path below it is the tool's own.
  if (separator < name.size() && top == kRecordFolderName) return true;
  if (separator < name.size() && top == AudioFolderName()) {
    return IsRecordedRecording(name.substr(separator + 1), why);
  }
  *why = "the name is not below the record folder or in the audio folder";
  return false;
}

}  // namespace tavro
