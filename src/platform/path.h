// The platform's path separator; paths are otherwise built by plain concatenation.
#pragma once

#include <string_view>

namespace tavro {

#ifdef _WIN32
inline constexpr char16_t kPathSeparator = u'\\';
inline constexpr std::u16string_view kSeparator = u"\\";
#else
inline constexpr char16_t kPathSeparator = u'/';
inline constexpr std::u16string_view kSeparator = u"/";
#endif

}  // namespace tavro
