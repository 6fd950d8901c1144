// Small helpers on UTF-16 strings that several layers share.
#pragma once

#include <string_view>

namespace tavro {

inline bool EndsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An ASCII letter in upper case; every other code unit as it is.
inline char16_t UpperAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace tavro
