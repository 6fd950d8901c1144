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

}  // namespace tavro
