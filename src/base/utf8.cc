#include "base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavro {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Game files are mostly ASCII; testing eight bytes (or four code units) per step keeps the common
// case close to a plain widening copy.
constexpr uint64_t kHighBitOfEachByte = 0x8080808080808080ull;
constexpr uint64_t kNonAsciiBitsOfEachUnit = 0xFF80FF80FF80FF80ull;

}  // namespace

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  AppendUtf8ToUtf16(bytes, &out);
  return out;
}

void AppendUtf8ToUtf16(std::string_view bytes, std::u16string* out) {
  // Every decoded unit consumes at least one byte (a 4-byte sequence gives two units), so the
  // byte count bounds the output and the loop can write through a raw pointer.
  const size_t base = out->size();
  out->resize(base + bytes.size());
  char16_t* const begin = out->data();
  char16_t* dst = begin + base;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();

  while (p < end) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (word & kHighBitOfEachByte) break;
      for (int i = 0; i < 8; ++i) dst[i] = p[i];
      p += 8;
      dst += 8;
    }
    if (p == end) break;

    const unsigned b0 = *p;
    const std::ptrdiff_t avail = end - p;
    if (b0 < 0x80) {
      *dst++ = static_cast<char16_t>(b0);
      p += 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (avail >= 2 && (p[1] & 0xC0) == 0x80) {
        *dst++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
      } else {
        *dst++ = kReplacement;
        p += 1;
      }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      // The second byte's range excludes overlong forms (E0) and surrogates (ED); a byte out of
      // range ends the maximal subpart there, so each bad prefix gives exactly one U+FFFD.
      const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
      if (avail < 2 || p[1] < lo || p[1] > hi) {
        *dst++ = kReplacement;
        p += 1;
      } else if (avail < 3 || (p[2] & 0xC0) != 0x80) {
        *dst++ = kReplacement;
        p += 2;
      } else {
        *dst++ = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        p += 3;
      }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      // F0 excludes overlong forms, F4 anything above U+10FFFF.
      const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
      const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
      if (avail < 2 || p[1] < lo || p[1] > hi) {
        *dst++ = kReplacement;
        p += 1;
      } else if (avail < 3 || (p[2] & 0xC0) != 0x80) {
        *dst++ = kReplacement;
        p += 2;
      } else if (avail < 4 || (p[3] & 0xC0) != 0x80) {
        *dst++ = kReplacement;
        p += 3;
      } else {
        const uint32_t cp =
            ((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        const uint32_t v = cp - 0x10000;
        *dst++ = static_cast<char16_t>(0xD800 + (v >> 10));
        *dst++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        p += 4;
      }
    } else {
      // A continuation byte without a lead, C0/C1 (always overlong) or F5..FF.
      *dst++ = kReplacement;
      p += 1;
    }
  }
  out->resize(static_cast<size_t>(dst - begin));
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf16ToUtf8(text, &out);
  return out;
}

void AppendUtf16ToUtf8(std::u16string_view text, std::string* out) {
  // A unit gives at most three bytes (a pair gives four for two units), which bounds the output.
  const size_t base = out->size();
  out->resize(base + text.size() * 3);
  char* const begin = out->data();
  char* dst = begin + base;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();

  while (p < end) {
    while (end - p >= 4) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (word & kNonAsciiBitsOfEachUnit) break;
      for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>(p[i]);
      p += 4;
      dst += 4;
    }
    if (p == end) break;

    const uint32_t c = *p++;
    if (c < 0x80) {
      *dst++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *dst++ = static_cast<char>(0xC0 | (c >> 6));
      *dst++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
      *dst++ = static_cast<char>(0xF0 | (cp >> 18));
      *dst++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // An unpaired surrogate has no UTF-8 form; U+FFFD keeps the output well-formed.
      *dst++ = static_cast<char>(0xEF);
      *dst++ = static_cast<char>(0xBF);
      *dst++ = static_cast<char>(0xBD);
    } else {
      *dst++ = static_cast<char>(0xE0 | (c >> 12));
      *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out->resize(static_cast<size_t>(dst - begin));
}

}  // namespace tavro
