// UTF-8 <-> UTF-16 conversion, the same on every platform.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Decodes UTF-8; every maximal subpart of an ill-formed sequence becomes one U+FFFD. NUL bytes
// are kept as U+0000. Never fails.
std::u16string Utf8ToUtf16(std::string_view bytes);
void AppendUtf8ToUtf16(std::string_view bytes, std::u16string* out);

// Encodes UTF-16; an unpaired surrogate becomes U+FFFD (EF BF BD). Never fails.
std::string Utf16ToUtf8(std::u16string_view text);
void AppendUtf16ToUtf8(std::u16string_view text, std::string* out);

}  // namespace tavro
