// What the fuzz targets share: a check that stops the fuzzer with a message, and the plain
// UTF-8 rules the targets compare the tool against.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// FUZZ_CHECK prints the failed expression with its file and line, then aborts so the fuzzer keeps
// the input as a crash. It takes variadic arguments so that commas inside the checked expression
// don't split it. The do/while(false) wrapper lets it stand as one statement, even before an else.
// The converters below follow the standard's rules directly.
#define FUZZ_CHECK(...)                                                                    \
  do {                                                                                     \
    if (!(__VA_ARGS__)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #__VA_ARGS__); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)

namespace fuzz {

// Code points from 0x10000 become a surrogate pair: for U+1F600, 0x1F600 minus 0x10000 is 0xF600,
// whose top ten bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
inline void AppendCodePoint(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

// UTF-8 decoding by the table of well-formed byte sequences in the Unicode standard (3.9, table
// 3-7): each maximal subpart of an ill-formed sequence becomes one U+FFFD.
inline std::u16string DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    size_t length = 0;
    // Only the second byte gets a lead-specific range: E0 from A0 and F0 from 90 rule out overlong
    // forms, ED up to 9F rules out surrogates, and F4 up to 8F rules out values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      length = 3;
    } else if (lead == 0xED) {
      length = 3, high = 0x9F;
    } else if (lead == 0xF0) {
      length = 4, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    } else if (lead == 0xF4) {
      length = 4, high = 0x8F;
    }
    // Leads 0x80 to 0xC1 and 0xF5 to 0xFF leave length at 0, and each such byte becomes one U+FFFD
    // on its own.
    if (length == 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits: 5, 4 or 3 of them for 2-, 3- or 4-byte sequences.
    char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    size_t k = 1;
    for (; k < length; ++k) {
      if (i + k >= bytes.size()) break;
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) break;
      c = (c << 6) | (next & 0x3F);
    }
    // Only the bytes accepted so far are consumed, so the offending byte starts the next sequence:
    // E2 82 41 gives U+FFFD, then 'A'.
    if (k < length) {
      out.push_back(0xFFFD);
      i += k;
    } else {
      AppendCodePoint(c, out);
      i += length;
    }
  }
  return out;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Returns false on a high surrogate not followed by a low one, or on a low surrogate with no high
// one before it.
inline bool WellFormed(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace fuzz
