#include "content/stored_text.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace tavro {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Reads the code units that a stored form stands for, one at a time.
class UnitReader {
 public:
  explicit UnitReader(std::string_view stored, size_t pos = 0)
      : p_(reinterpret_cast<const unsigned char*>(stored.data()) + pos),
        end_(reinterpret_cast<const unsigned char*>(stored.data()) + stored.size()) {}

  bool Next(char16_t& unit) {
    if (hasPending_) {
      hasPending_ = false;
      unit = units_[1];
      return true;
    }
    if (p_ >= end_) return false;
    hasPending_ = DecodeUtf8Character<Utf8Form::kSurrogatesKept>(&p_, end_, units_) == 2;
    unit = units_[0];
    return true;
  }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  char16_t units_[2] = {};
  bool hasPending_ = false;
};

}  // namespace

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
