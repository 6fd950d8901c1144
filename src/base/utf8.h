// UTF-8 <-> UTF-16 conversion, the same on every platform. One codec serves two forms of UTF-8:
// the standard one, for the bytes the tool reads and writes, and one extended so that an
// unpaired surrogate has a form of its own, which keeps any UTF-16 text exactly (the content's
// stored text, content/stored_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

enum class Utf8Form : uint8_t {
  // Standard UTF-8. Decoding turns every maximal subpart of an ill-formed sequence into one
  // U+FFFD; encoding turns an unpaired surrogate into U+FFFD (EF BF BD).
  kStandard,
  // An unpaired surrogate is written as the three bytes its code unit would take as a character.
  // Decoding trusts the bytes to be in this form, as the tool wrote them: continuation bytes are
  // not checked, and only a byte that cannot lead a character, or a character cut short by the
  // end, becomes U+FFFD (one a byte), so nothing past the end is read.
  kSurrogatesKept,
};

// Decodes UTF-8; every maximal subpart of an ill-formed sequence becomes one U+FFFD. NUL bytes
// are kept as U+0000. Never fails.
std::u16string Utf8ToUtf16(std::string_view bytes);
void AppendUtf8ToUtf16(std::string_view bytes, std::u16string* out);

// Encodes UTF-16; an unpaired surrogate becomes U+FFFD (EF BF BD). Never fails.
std::string Utf16ToUtf8(std::u16string_view text);
void AppendUtf16ToUtf8(std::u16string_view text, std::string* out);

// Appends the code units that bytes in form stand for.
template <Utf8Form form>
void AppendDecodedUtf8(std::string_view bytes, std::u16string* out);
// Appends text in form; returns whether text holds an unpaired surrogate.
template <Utf8Form form>
bool AppendEncodedUtf8(std::u16string_view text, std::string* out);

// Decodes the character that starts at *at (before end) into units, one code unit or a
// surrogate pair, and moves *at past it; returns how many units it wrote. For a reader that
// takes a text one unit at a time; AppendDecodedUtf8 does the same over a whole text, with a
// shortcut for runs of ASCII.
template <Utf8Form form>
inline size_t DecodeUtf8Character(const unsigned char** at, const unsigned char* end,
                                  char16_t* units) {
  constexpr char16_t kReplacement = 0xFFFD;
  const unsigned char* const p = *at;
  const std::ptrdiff_t avail = end - p;
  const unsigned b0 = p[0];
  const auto one = [&](std::ptrdiff_t bytes, unsigned unit) -> size_t {
    *at = p + bytes;
    units[0] = static_cast<char16_t>(unit);
    return 1;
  };
  const auto two = [&] { return one(2, ((b0 & 0x1F) << 6) | (p[1] & 0x3F)); };
  const auto three = [&] {
    return one(3, ((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  };
  const auto pair = [&]() -> size_t {
    const uint32_t cp =
        ((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    // Masked, as bytes trusted unchecked can stand for more than the pair can hold.
    const uint32_t v = cp - 0x10000;
    *at = p + 4;
    units[0] = static_cast<char16_t>(0xD800 + ((v >> 10) & 0x3FF));
    units[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    return 2;
  };
  const auto continues = [](unsigned byte) { return (byte & 0xC0) == 0x80; };

  if (b0 < 0x80) return one(1, b0);
  if constexpr (form == Utf8Form::kSurrogatesKept) {
    if (b0 >= 0xC0 && b0 < 0xE0 && avail >= 2) return two();
    if (b0 >= 0xE0 && b0 < 0xF0 && avail >= 3) return three();
    if (b0 >= 0xF0 && avail >= 4) return pair();
    return one(1, kReplacement);
  } else {
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      return avail >= 2 && continues(p[1]) ? two() : one(1, kReplacement);
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      // The second byte's range excludes overlong forms (E0) and surrogates (ED); a byte out of
      // range ends the maximal subpart there, so each bad prefix gives exactly one U+FFFD.
      const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
      if (avail < 2 || p[1] < lo || p[1] > hi) return one(1, kReplacement);
      if (avail < 3 || !continues(p[2])) return one(2, kReplacement);
      return three();
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      // F0 excludes overlong forms, F4 anything above U+10FFFF.
      const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
      const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
      if (avail < 2 || p[1] < lo || p[1] > hi) return one(1, kReplacement);
      if (avail < 3 || !continues(p[2])) return one(2, kReplacement);
      if (avail < 4 || !continues(p[3])) return one(3, kReplacement);
      return pair();
    }
    // A continuation byte without a lead, C0/C1 (always overlong) or F5..FF.
    return one(1, kReplacement);
  }
}

}  // namespace tavro
