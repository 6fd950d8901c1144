// Trimming of patch lines. White space is a fixed table, the same on every platform and in every
// locale: U+0009-U+000D, U+0020, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000.
#pragma once

#include <string_view>

namespace tavro {

bool IsWhiteSpace(char16_t c);
std::u16string_view Trim(std::u16string_view text);

}  // namespace tavro
