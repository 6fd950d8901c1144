// How the game file content turns keys into numbers and places in its hash tables: shared by
// the files that implement GameFileContent, not used elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/split_line.h"
#include "content/stored_text.h"

namespace tavro::content_keys {

// A script this short is searched by walking its list; an index would cost more than it saves.
inline constexpr uint32_t kIndexedScriptSize = 16;

inline uint32_t Hash32(std::string_view bytes) { return static_cast<uint32_t>(HashBytes(bytes)); }

// Marks a key that is a hash of its token rather than the token itself.
inline constexpr uint32_t kHashedKey = uint32_t{1} << 31;

// A token as one number, never 0. A plain decimal number (ASCII digits, no leading zero but in
// "0" itself) below 2^31 - 1 is kept as its value plus one, so equal keys mean equal tokens and
// a script numbered one line after another is found by arithmetic; any other token is kept as a
// hash with kHashedKey set, which a match must confirm on the line itself.
inline uint32_t TokenKey(std::string_view token) {
  if (!token.empty() && token.size() <= 10 && (token[0] != '0' || token.size() == 1)) {
    uint64_t value = 0;
    bool digits = true;
    for (const char c : token) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits && value + 1 < kHashedKey) return static_cast<uint32_t>(value + 1);
  }
  return kHashedKey | (static_cast<uint32_t>(HashBytes(token)) & (kHashedKey - 1));
}

// The second token's key (TokenKey), 0 when the line has fewer than two tokens.
inline uint32_t SequenceKey(const KeyTokens<char>& key) {
  return key.count < 2 ? 0 : TokenKey(key.second);
}

inline bool IsWholeToken(uint32_t key) { return (key & kHashedKey) == 0; }

inline uint32_t HashOfKey(uint32_t key) {
  return static_cast<uint32_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32);
}

// Where a probe for hash starts in a table of capacity slots.
inline size_t Home(uint32_t hash, size_t capacity) {
  return static_cast<size_t>((uint64_t{hash} * capacity) >> 32);
}

}  // namespace tavro::content_keys
