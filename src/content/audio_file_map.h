// The run-wide map of recording renames (target name -> the file that supplies it), ordered by
// UTF-16 code units, and the builders of recording names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

  size_t Size() const { return records_.size(); }
  bool Empty() const { return records_.empty(); }
  bool Contains(std::u16string_view key) const;
  // Copies the value of key into value; false, with value untouched, when key has no entry.
  bool Find(std::u16string_view key, std::u16string& value) const;
  // Sets the entry of key to value, replacing the value it had.
  void Set(std::u16string_view key, std::u16string_view value);
  void Erase(std::u16string_view key);
  void Clear();

  // Entry positions in key order: ordinal by UTF-16 code units, as the audio staging walks
  // them. Valid until the map changes.
  std::vector<uint32_t> KeyOrder() const;
  // The entry at a position from KeyOrder.
  void EntryAt(uint32_t position, std::u16string& key, std::u16string& value) const;
  // Every entry in key order.
  std::vector<std::pair<std::u16string, std::u16string>> Entries() const;

  friend bool operator==(const AudioFileMap& a, const AudioFileMap& b);

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  // Key and value lie side by side in one chunk of the arena, the value with room to grow.
  struct Record {
    uint32_t chunk;
    uint32_t offset;
    uint32_t keyLength;
    uint32_t valueLength;
    uint32_t capacity;  // bytes the value may take in place
    uint32_t hash;
  };

  std::string_view KeyBytes(const Record& r) const;
  std::string_view ValueBytes(const Record& r) const;
  // The slot holding key (stored form), or the empty slot where it would go.
  size_t Probe(std::string_view key, uint32_t hash) const;
  void PlaceRecord(Record& r, std::string_view key, std::string_view value);
  void Grow();
  void SetStored(std::string_view key, std::string_view value);

  std::vector<std::string> chunks_;
  std::vector<Record> records_;
  std::vector<uint32_t> slots_;  // record index or kEmpty; linear probing
  mutable std::string scratch_;  // stored forms of the arguments
};

// Prints the entries in key order, for test failure messages.
void PrintTo(const AudioFileMap& map, std::ostream* os);

// script + "-" + sequence + ".wav"
std::u16string AudioFileName(std::u16string_view script, std::u16string_view sequence);
// script + "-" + sequence + "." + fixId + "@Add.wav"
std::u16string AddedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                  std::u16string_view fixId);
// script + "-" + sequence + "." + fixId + "@Remove.wav"
std::u16string RemovedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                    std::u16string_view fixId);

}  // namespace tavro
