// The platform's path separator, and the one place that turns a name from a patch file into
// the platform's separators; paths are otherwise built by plain concatenation.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

#ifdef _WIN32
inline constexpr char16_t kPathSeparator = u'\\';
inline constexpr std::u16string_view kSeparator = u"\\";
#else
inline constexpr char16_t kPathSeparator = u'/';
inline constexpr std::u16string_view kSeparator = u"/";
#endif

// A name written in a patch file, with the separators the platform's own calls take: Windows
// takes "/" for a separator as well as the backslash, so a name written either way reaches its
// file there. Elsewhere the backslash is an ordinary character of a name and stays one.
inline std::u16string WithNativeSeparators(std::u16string_view name) {
  std::u16string path(name);
#ifdef _WIN32
  for (char16_t& c : path) {
    if (c == u'/') c = kPathSeparator;
  }
#endif
  return path;
}

// Whether the platform takes one name of a path (no separator in it) for a plain entry of its
// folder. Windows does not for a stream (":"), a device (CON, NUL, COM1, LPT1... with any
// extension), a name ending in "." or " " (which it drops, so "..." or ".. " may climb), nor for
// characters it does not allow in names. Elsewhere every name is an entry.
inline bool IsPlainEntryName(std::u16string_view name) {
#ifdef _WIN32
  if (name.empty() || name.back() == u'.' || name.back() == u' ') return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == u':' || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' ||
        c == u'*') {
      return false;
    }
  }
  const std::u16string_view stem = name.substr(0, name.find(u'.'));
  std::u16string upper;
  for (char16_t c : stem.substr(0, stem.find_last_not_of(u' ') + 1)) {
    upper += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL" ||
      upper == u"CONIN$" || upper == u"CONOUT$") {
    return false;
  }
  if (upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
      ((upper[3] >= u'0' && upper[3] <= u'9') || upper[3] == u'\u00B9' || upper[3] == u'\u00B2' ||
       upper[3] == u'\u00B3')) {
    return false;
  }
  return true;
#else
  return !name.empty();
#endif
}

}  // namespace tavro
