// The run-wide map of recording renames (target name -> the file that supplies it), ordered by
// UTF-16 code units. Its keys and values are the names of content/recording_names.h, included
// here for every user of the map.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/block_storage.h"
#include "content/hash_slot.h"
#include "content/recording_names.h"

namespace tavro {

// A patch that inserts or removes lines early in long scripts renames the recording of every
// line after them, so the map can reach a million entries: it is a hash table over one byte
// arena rather than a tree of strings, and gives its key order on request.
class AudioFileMap {
 public:
  using Entry = std::pair<std::u16string_view, std::u16string_view>;

  AudioFileMap() = default;
  // Later entries replace earlier ones with the same key.
  AudioFileMap(std::initializer_list<Entry> entries);

  size_t Size() const { return records_.Size(); }
  bool Empty() const { return records_.Size() == 0; }
  bool Contains(std::u16string_view key) const;
  // Copies the value of key into value; false, with value untouched, when key has no entry.
  bool Find(std::u16string_view key, std::u16string* value) const;
  // Sets the entry of key to value, replacing the value it had.
  void Set(std::u16string_view key, std::u16string_view value);
  void Erase(std::u16string_view key);
  void Clear();

  // Entry positions in key order: ordinal by UTF-16 code units, as the audio staging walks
  // them. Valid until the map changes.
  std::vector<uint32_t> KeyOrder() const;
  // The positions of the entries whose value, in its stored form (content/stored_text.h),
  // wanted(value) accepts, in key order: one look at each value, and a sort of those taken
  // only. The staging takes the few entries whose recordings exist out of a big map so.
  template <typename Wanted>
  std::vector<uint32_t> KeyOrderWhere(Wanted wanted) const {
    std::vector<uint32_t> positions;
    for (uint32_t i = 0; i < Size(); ++i) {
      if (wanted(ValueBytes(records_[i]))) positions.push_back(i);
    }
    return InKeyOrder(positions);
  }
  // The entry at a position from KeyOrder.
  void EntryAt(uint32_t position, std::u16string* key, std::u16string* value) const;
  // Every entry in key order.
  std::vector<std::pair<std::u16string, std::u16string>> Entries() const;

  friend bool operator==(const AudioFileMap& a, const AudioFileMap& b);

 private:
  // Key and value lie side by side, the value with room to grow: in the record itself when they
  // fit (most recording names do, which spares a lookup a visit elsewhere), else in the arena.
  static constexpr size_t kHeldBytes = 31;  // with the fields before it, 56 bytes a record
  struct Record {
    uint32_t hash;
    uint32_t keyLength;
    uint32_t valueLength;
    uint32_t capacity;  // bytes the value may take where it is
    uint64_t place;     // in the arena, unless held
    bool held;
    char bytes[kHeldBytes];
  };
  static_assert(sizeof(Record) <= 56, "a million records should not take more than 56 MB");

  // Slots of hash_slot.h, numbering records.
  static constexpr uint64_t kFree = hash_slot::kFree;
  static uint64_t MakeSlot(uint32_t hash, uint32_t record) { return hash_slot::Make(hash, record); }
  static uint32_t SlotHash(uint64_t slot) { return hash_slot::Hash(slot); }
  static uint32_t SlotRecord(uint64_t slot) { return hash_slot::Entry(slot); }

  const char* Data(const Record& r) const { return r.held ? r.bytes : arena_.At(r.place); }
  std::string_view KeyBytes(const Record& r) const { return {Data(r), r.keyLength}; }
  std::string_view ValueBytes(const Record& r) const {
    return {Data(r) + r.keyLength, r.valueLength};
  }
  // The slot holding key (stored form), or the free slot where it would go.
  size_t Probe(std::string_view key, uint32_t hash) const;
  static constexpr uint32_t kNoRecord = UINT32_MAX;
  // The record of key, or kNoRecord.
  uint32_t FindRecord(std::string_view key, uint32_t hash) const;
  void PlaceRecord(Record& r, std::string_view key, std::string_view value);
  void Grow();
  void SetStored(std::string_view key, std::string_view value);
  std::vector<uint32_t> InKeyOrder(const std::vector<uint32_t>& positions) const;

  ByteBlocks arena_;
  BlockVector<Record, 12> records_;
  std::vector<uint64_t> slots_;             // linear probing
  mutable std::string scratch_;             // stored forms of the arguments
  mutable uint32_t lastFound_ = kNoRecord;  // the record last found or added
};

// Prints the entries in key order, for test failure messages.
void PrintTo(const AudioFileMap& map, std::ostream* os);

}  // namespace tavro
