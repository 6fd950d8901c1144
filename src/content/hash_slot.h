// The slots of the content's open-addressing hash tables: one 64-bit word holds an entry's hash
// in its upper half and the entry's number plus one in its lower half, so a probe compares
// hashes without touching the entries, and 0 is a free slot.
#pragma once

#include <cstdint>

namespace tavro::hash_slot {

inline constexpr uint64_t kFree = 0;

inline uint64_t Make(uint32_t hash, uint32_t entry) {
  return (uint64_t{hash} << 32) | (uint64_t{entry} + 1);
}
inline uint32_t Hash(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
inline uint32_t Entry(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

}  // namespace tavro::hash_slot
