// How the game file content turns keys into numbers and places in its hash tables: shared by
// the files that implement GameFileContent, not used elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/hash_slot.h"
#include "content/split_line.h"
#include "content/stored_text.h"

namespace tavro::content_keys {

// A script this short is searched by walking its list; an index would cost more than it saves.
inline constexpr uint32_t kIndexedScriptSize = 16;

inline uint32_t Hash32(std::string_view bytes) { return static_cast<uint32_t>(HashBytes(bytes)); }

// A second token as one number, never 0. Up to seven bytes are kept whole, with their count,
// so equal numbers mean equal tokens; a longer token is kept as a hash (marked by a count of
// 0xFF), which a match must confirm on the line itself.
inline uint64_t SequenceKey(const KeyTokens<char>& key) {
  if (key.count < 2) return 0;
  const std::string_view token = key.second;
  if (token.size() >= 8) {
    return (uint64_t{0xFF} << 56) | (HashBytes(token) & ((uint64_t{1} << 56) - 1));
  }
  uint64_t packed = uint64_t{token.size()} << 56;
  for (size_t i = 0; i < token.size(); ++i) {
    packed |= uint64_t{static_cast<unsigned char>(token[i])} << (8 * i);
  }
  return packed;
}

inline bool IsWholeToken(uint64_t key) { return (key >> 56) != 0xFF; }

inline uint32_t HashOfKey(uint64_t key) {
  const uint64_t mixed = (key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(mixed >> 32);
}

// Where a probe for hash starts in a table of capacity slots.
inline size_t Home(uint32_t hash, size_t capacity) {
  return static_cast<size_t>((uint64_t{hash} * capacity) >> 32);
}

inline uint64_t MakeSlot(uint32_t hash, uint32_t node) { return hash_slot::Make(hash, node); }
inline uint32_t SlotNode(uint64_t slot) { return hash_slot::Entry(slot); }

}  // namespace tavro::content_keys
