// Small helpers shared by the unit tests.
#pragma once

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace tavro::testing {

// UTF-16 literal to UTF-8, for comparing console output (UTF-8 on POSIX).
inline std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// A path below a test root, built with the platform's separator from "/"-separated parts.
std::u16string P(std::u16string_view slashPath);

}  // namespace tavro::testing
