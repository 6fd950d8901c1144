#include "content/stored_text.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace tavro {
namespace {

// Game text is mostly ASCII: testing eight bytes (or four code units) at a time keeps the
// common case close to a plain copy.
constexpr uint64_t kHighBitOfEachByte = 0x8080808080808080ull;
constexpr uint64_t kNonAsciiBitsOfEachUnit = 0xFF80FF80FF80FF80ull;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Reads the code units that a stored form stands for, one at a time.
class UnitReader {
 public:
  explicit UnitReader(std::string_view stored, size_t pos = 0) : s_(stored), pos_(pos) {}

  bool Next(char16_t& unit) {
    if (hasPending_) {
      hasPending_ = false;
      unit = pending_;
      return true;
    }
    if (pos_ >= s_.size()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s_.data()) + pos_;
    const size_t avail = s_.size() - pos_;
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
      unit = static_cast<char16_t>(b0);
      pos_ += 1;
    } else if (b0 >= 0xC0 && b0 < 0xE0 && avail >= 2) {
      unit = static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
      pos_ += 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && avail >= 3) {
      unit = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      pos_ += 3;
    } else if (b0 >= 0xF0 && avail >= 4) {
      const uint32_t cp =
          ((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      const uint32_t v = cp - 0x10000;
      unit = static_cast<char16_t>(0xD800 + ((v >> 10) & 0x3FF));
      pending_ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      hasPending_ = true;
      pos_ += 4;
    } else {
      // Not a stored form the content wrote; never read past the end of it.
      unit = 0xFFFD;
      pos_ += 1;
    }
    return true;
  }

  bool HasPending() const { return hasPending_; }
  size_t Position() const { return pos_; }

 private:
  std::string_view s_;
  size_t pos_;
  char16_t pending_ = 0;
  bool hasPending_ = false;
};

}  // namespace

bool AppendStoredText(std::u16string_view text, std::string* out) {
  // A unit takes at most three bytes (a pair takes four for two units), which bounds the output.
  const size_t base = out->size();
  out->resize(base + text.size() * 3);
  char* const begin = out->data();
  char* dst = begin + base;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  bool loneSurrogate = false;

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
    } else if (IsHighSurrogate(c) && p < end && IsLowSurrogate(*p)) {
      const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
      *dst++ = static_cast<char>(0xF0 | (cp >> 18));
      *dst++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Any other unit, an unpaired surrogate included, takes its three-byte form.
      loneSurrogate = loneSurrogate || (c >= 0xD800 && c <= 0xDFFF);
      *dst++ = static_cast<char>(0xE0 | (c >> 12));
      *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out->resize(static_cast<size_t>(dst - begin));
  return loneSurrogate;
}

void AppendWideText(std::string_view stored, std::u16string* out) {
  // Every unit comes from at least one byte, so the byte count bounds the output.
  const size_t base = out->size();
  out->resize(base + stored.size());
  char16_t* const begin = out->data();
  char16_t* dst = begin + base;
  const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
  const auto* const end = p + stored.size();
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
    if (*p < 0x80) {
      *dst++ = *p++;
      continue;
    }
    // The rare non-ASCII character goes through the general reader.
    const auto* const start = reinterpret_cast<const unsigned char*>(stored.data());
    UnitReader reader(stored, static_cast<size_t>(p - start));
    char16_t unit = 0;
    do {
      reader.Next(unit);
      *dst++ = unit;
    } while (reader.HasPending());
    p = start + reader.Position();
  }
  out->resize(static_cast<size_t>(dst - begin));
}

std::u16string WideText(std::string_view stored) {
  std::u16string text;
  AppendWideText(stored, &text);
  return text;
}

void AppendWrittenForm(std::string_view stored, std::string* out) {
  size_t start = 0;
  for (;;) {
    const size_t lead = stored.find('\xED', start);
    if (lead == std::string_view::npos || lead + 2 >= stored.size()) break;
    // ED A0..BF begins the form of a surrogate; ED 80..9F is an ordinary character.
    if (static_cast<unsigned char>(stored[lead + 1]) >= 0xA0) {
      out->append(stored.substr(start, lead - start));
      out->append("\xEF\xBF\xBD");
      start = lead + 3;
    } else {
      out->append(stored.substr(start, lead + 3 - start));
      start = lead + 3;
    }
  }
  out->append(stored.substr(start));
}

namespace {

// UTF-8 well-formedness as a table-driven automaton: the state is a bit offset into the table
// row of the next byte, which holds the following state for every state at once. A step is one
// load and one shift, with no branch on the kind of byte.
enum : unsigned {
  kError = 0,
  kAccept = 6,
  kOneMore = 12,
  kTwoMore = 18,
  kThreeMore = 24,
  kAfterE0 = 30,  // the second byte must be A0..BF (no overlong form)
  kAfterED = 36,  // 80..9F (no surrogate)
  kAfterF0 = 42,  // 90..BF (no overlong form)
  kAfterF4 = 48,  // 80..8F (nothing above U+10FFFF)
};

constexpr uint64_t Row(unsigned byte) {
  const auto to = [](unsigned from, unsigned next) { return uint64_t{next} << from; };
  uint64_t row = 0;
  if (byte < 0x80) row |= to(kAccept, kAccept);
  if (byte >= 0xC2 && byte <= 0xDF) row |= to(kAccept, kOneMore);
  if (byte == 0xE0) row |= to(kAccept, kAfterE0);
  if ((byte >= 0xE1 && byte <= 0xEC) || byte == 0xEE || byte == 0xEF) {
    row |= to(kAccept, kTwoMore);
  }
  if (byte == 0xED) row |= to(kAccept, kAfterED);
  if (byte == 0xF0) row |= to(kAccept, kAfterF0);
  if (byte >= 0xF1 && byte <= 0xF3) row |= to(kAccept, kThreeMore);
  if (byte == 0xF4) row |= to(kAccept, kAfterF4);
  if (byte >= 0x80 && byte <= 0xBF) {
    row |= to(kOneMore, kAccept) | to(kTwoMore, kOneMore) | to(kThreeMore, kTwoMore);
  }
  if (byte >= 0xA0 && byte <= 0xBF) row |= to(kAfterE0, kOneMore);
  if (byte >= 0x80 && byte <= 0x9F) row |= to(kAfterED, kOneMore);
  if (byte >= 0x90 && byte <= 0xBF) row |= to(kAfterF0, kTwoMore);
  if (byte >= 0x80 && byte <= 0x8F) row |= to(kAfterF4, kTwoMore);
  return row;
}

struct Utf8Table {
  uint64_t rows[256];
  constexpr Utf8Table() : rows() {
    for (unsigned byte = 0; byte < 256; ++byte) rows[byte] = Row(byte);
  }
};
constexpr Utf8Table kUtf8Table;

}  // namespace

namespace {

constexpr uint64_t kEachByte(unsigned byte) { return 0x0101010101010101ull * byte; }

// Bit 7 of every byte of v that is zero.
uint64_t ZeroBytes(uint64_t v) { return (v - kEachByte(0x01)) & ~v & kEachByte(0x80); }

// Whether the 8 bytes hold a lead byte that needs more than the structure test: C0 and C1
// (always overlong), E0, ED, F0 and F4 (limits on the next byte), F5 to FF (never valid). All
// but C0, C1 and E0 are the bytes from ED up.
bool HoldsSpecialLead(uint64_t word, uint64_t high) {
  const uint64_t fromED = ((word & kEachByte(0x7F)) + kEachByte(0x13)) & high;
  return (fromED | ZeroBytes((word & kEachByte(0xFE)) ^ kEachByte(0xC0)) |
          ZeroBytes(word ^ kEachByte(0xE0))) != 0;
}

// Reads 8 bytes as a number whose lowest byte is the first.
uint64_t LoadLittleEndian(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((word >> (8 * i)) & 0xFF);
    word = swapped;
  }
  return word;
}

// The lead byte of the character that continues at p: the last byte before p that is not a
// continuation byte.
const unsigned char* LeadBefore(const unsigned char* p) {
  do {
    --p;
  } while ((*p & 0xC0) == 0x80);
  return p;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
  // Eight bytes at a step. Bit 7 of each byte marks where a continuation byte (10xxxxxx) is and
  // where one must be: after a lead of two bytes or more, the second after a lead of three or
  // more, the third after a lead of four. Well-formed text has them in the same places; what
  // the structure cannot tell (overlong forms, surrogates, values past U+10FFFF) only comes with
  // rare lead bytes, and eight bytes holding one are checked byte by byte.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  uint64_t owed = 0;  // continuations the last eight bytes' leads expect in the next eight
  while (end - p >= 8) {
    // No shortcut for ASCII: game text mixes it with other scripts too often for a branch on
    // it to be guessed right.
    const uint64_t word = LoadLittleEndian(p);
    const uint64_t high = word & kEachByte(0x80);
    if (HoldsSpecialLead(word, high)) {
      // Back to the start of the character the eight bytes begin in, then byte by byte to the
      // first character boundary past them.
      const auto* const stop = p + 8;
      if (owed != 0) p = LeadBefore(p);
      uint64_t state = kAccept;
      while (p < end && (p < stop || state != kAccept)) {
        state = (kUtf8Table.rows[*p++] >> state) & 63;
        if (state == kError) return false;
      }
      owed = 0;
      continue;
    }
    const uint64_t bit6 = (word << 1) & kEachByte(0x80);
    const uint64_t continuation = high & ~bit6;
    const uint64_t lead2 = high & bit6;
    const uint64_t lead3 = lead2 & (word << 2);
    const uint64_t lead4 = lead3 & (word << 3);
    const uint64_t expected = (lead2 << 8) | (lead3 << 16) | (lead4 << 24) | owed;
    if (continuation != expected) return false;
    owed = (lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40);
    p += 8;
  }
  // The last bytes, from the start of the character they begin in.
  if (owed != 0) p = LeadBefore(p);
  uint64_t state = kAccept;
  while (p < end) {
    state = (kUtf8Table.rows[*p++] >> state) & 63;
  }
  return state == kAccept;
}

bool StoredEquals(std::string_view stored, std::u16string_view text) {
  // A character never takes more units than bytes.
  if (text.size() > stored.size()) return false;
  size_t at = 0;
  UnitReader reader(stored);
  char16_t unit = 0;
  while (reader.Next(unit)) {
    if (at == text.size() || text[at] != unit) return false;
    ++at;
  }
  return at == text.size();
}

int CompareAsWide(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  size_t i = static_cast<size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()).first -
      a.begin());
  if (i == common) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  const auto x = static_cast<unsigned char>(a[i]);
  const auto y = static_cast<unsigned char>(b[i]);
  // Where both differ in an ASCII character, byte order is code unit order.
  if (x < 0x80 && y < 0x80) return x < y ? -1 : 1;
  // Otherwise compare unit by unit from the start of the character that differs (the same
  // position in both, as everything before it is equal): a character above U+FFFF comes as a
  // surrogate pair, which sorts below U+E000..U+FFFF although its bytes sort above.
  while (i > 0 && IsContinuation(static_cast<unsigned char>(a[i]))) --i;
  UnitReader ra(a, i);
  UnitReader rb(b, i);
  for (;;) {
    char16_t ua;
    char16_t ub;
    const bool hasA = ra.Next(ua);
    const bool hasB = rb.Next(ub);
    if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? 1 : -1);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
}

uint64_t HashBytes(std::string_view bytes) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t h = 0x243F6A8885A308D3ull ^ (bytes.size() * kMultiplier);
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h;
}

}  // namespace tavro
