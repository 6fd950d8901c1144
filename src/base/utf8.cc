#include "base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavro {

namespace {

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
  AppendDecodedUtf8<Utf8Form::kStandard>(bytes, out);
}

template <Utf8Form form>
void AppendDecodedUtf8(std::string_view bytes, std::u16string* out) {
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
    dst += DecodeUtf8Character<form>(&p, end, dst);
  }
  out->resize(static_cast<size_t>(dst - begin));
}

template void AppendDecodedUtf8<Utf8Form::kStandard>(std::string_view, std::u16string*);
template void AppendDecodedUtf8<Utf8Form::kSurrogatesKept>(std::string_view, std::u16string*);

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf16ToUtf8(text, &out);
  return out;
}

void AppendUtf16ToUtf8(std::u16string_view text, std::string* out) {
  AppendEncodedUtf8<Utf8Form::kStandard>(text, out);
}

template <Utf8Form form>
bool AppendEncodedUtf8(std::u16string_view text, std::string* out) {
  // A unit gives at most three bytes (a pair gives four for two units), which bounds the output.
  const size_t base = out->size();
  out->resize(base + text.size() * 3);
  char* const begin = out->data();
  char* dst = begin + base;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  bool loneSurrogate = false;
  const auto three = [&dst](uint32_t c) {
    *dst++ = static_cast<char>(0xE0 | (c >> 12));
    *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (c & 0x3F));
  };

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
      loneSurrogate = true;
      // Standard UTF-8 has no form for it: U+FFFD keeps the output well-formed.
      three(form == Utf8Form::kStandard ? 0xFFFD : c);
    } else {
      three(c);
    }
  }
  out->resize(static_cast<size_t>(dst - begin));
  return loneSurrogate;
}

template bool AppendEncodedUtf8<Utf8Form::kStandard>(std::u16string_view, std::string*);
template bool AppendEncodedUtf8<Utf8Form::kSurrogatesKept>(std::u16string_view, std::string*);

}  // namespace tavro
