#include "content/audio_file_map.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "content/stored_text.h"

namespace tavro {

namespace {

// Arena chunks are reserved at this size and never grow past it, so appending never moves
// what is stored; a longer entry gets a chunk of its own.
constexpr size_t kChunkSize = size_t{1} << 20;
// Room a value gets beyond its length: renumbering swaps names of about the same length, which
// then overwrite each other in place.
constexpr uint32_t kValueSlack = 4;

uint32_t Hash32(std::string_view bytes) { return static_cast<uint32_t>(HashBytes(bytes)); }

// script + "-" + sequence + tail
std::u16string KeyedName(std::u16string_view script, std::u16string_view sequence,
                         std::initializer_list<std::u16string_view> tail) {
  std::u16string name;
  size_t size = script.size() + 1 + sequence.size();
  for (std::u16string_view piece : tail) size += piece.size();
  name.reserve(size);
  name.append(script).append(u"-").append(sequence);
  for (std::u16string_view piece : tail) name.append(piece);
  return name;
}

// The first sixteen bytes of a key as two big-endian numbers, so most comparisons while sorting
// are two integer comparisons. Bytes below 0xED are ASCII or characters up to U+CFFF, whose
// byte order is their code unit order; a key with any other byte there is compared in full.
struct SortKey {
  uint64_t high = 0;
  uint64_t low = 0;
  uint32_t position = 0;
  bool exact = true;  // whether the prefix may decide the order
};

SortKey MakeSortKey(std::string_view key, uint32_t position) {
  SortKey sortKey;
  sortKey.position = position;
  for (size_t i = 0; i < 16; ++i) {
    const unsigned byte = i < key.size() ? static_cast<unsigned char>(key[i]) : 0u;
    if (byte >= 0xED) sortKey.exact = false;
    uint64_t& half = i < 8 ? sortKey.high : sortKey.low;
    half = (half << 8) | byte;
  }
  return sortKey;
}

}  // namespace

AudioFileMap::AudioFileMap(std::initializer_list<Entry> entries) {
  for (const Entry& entry : entries) Set(entry.first, entry.second);
}

std::string_view AudioFileMap::KeyBytes(const Record& r) const {
  return std::string_view(chunks_[r.chunk]).substr(r.offset, r.keyLength);
}

std::string_view AudioFileMap::ValueBytes(const Record& r) const {
  return std::string_view(chunks_[r.chunk]).substr(r.offset + r.keyLength, r.valueLength);
}

size_t AudioFileMap::Probe(std::string_view key, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t index = slots_[i];
    if (index == kEmpty) return i;
    const Record& r = records_[index];
    if (r.hash == hash && KeyBytes(r) == key) return i;
  }
}

bool AudioFileMap::Contains(std::u16string_view key) const {
  if (records_.empty()) return false;
  scratch_.clear();
  AppendStoredText(key, &scratch_);
  return slots_[Probe(scratch_, Hash32(scratch_))] != kEmpty;
}

bool AudioFileMap::Find(std::u16string_view key, std::u16string& value) const {
  if (records_.empty()) return false;
  scratch_.clear();
  AppendStoredText(key, &scratch_);
  const uint32_t index = slots_[Probe(scratch_, Hash32(scratch_))];
  if (index == kEmpty) return false;
  value.clear();
  AppendWideText(ValueBytes(records_[index]), &value);
  return true;
}

void AudioFileMap::Set(std::u16string_view key, std::u16string_view value) {
  scratch_.clear();
  AppendStoredText(key, &scratch_);
  const size_t keyLength = scratch_.size();
  AppendStoredText(value, &scratch_);
  SetStored(std::string_view(scratch_).substr(0, keyLength),
            std::string_view(scratch_).substr(keyLength));
}

void AudioFileMap::SetStored(std::string_view key, std::string_view value) {
  if ((records_.size() + 1) * 2 > slots_.size()) Grow();
  const uint32_t hash = Hash32(key);
  const size_t slot = Probe(key, hash);
  if (slots_[slot] != kEmpty) {
    Record& r = records_[slots_[slot]];
    if (value.size() <= r.capacity) {
      std::memcpy(chunks_[r.chunk].data() + r.offset + r.keyLength, value.data(), value.size());
      r.valueLength = static_cast<uint32_t>(value.size());
    } else {
      PlaceRecord(r, key, value);
    }
    return;
  }
  Record r{};
  r.hash = hash;
  PlaceRecord(r, key, value);
  slots_[slot] = static_cast<uint32_t>(records_.size());
  records_.push_back(r);
}

void AudioFileMap::PlaceRecord(Record& r, std::string_view key, std::string_view value) {
  const size_t capacity = value.size() + kValueSlack;
  const size_t need = key.size() + capacity;
  if (chunks_.empty() || chunks_.back().size() + need > std::max(kChunkSize, need)) {
    chunks_.emplace_back();
    chunks_.back().reserve(std::max(kChunkSize, need));
  }
  std::string& chunk = chunks_.back();
  r.chunk = static_cast<uint32_t>(chunks_.size() - 1);
  r.offset = static_cast<uint32_t>(chunk.size());
  r.keyLength = static_cast<uint32_t>(key.size());
  r.valueLength = static_cast<uint32_t>(value.size());
  r.capacity = static_cast<uint32_t>(capacity);
  chunk.append(key).append(value).append(kValueSlack, '\0');
}

void AudioFileMap::Grow() {
  const size_t size = std::max<size_t>(16, slots_.size() * 2);
  slots_.assign(size, kEmpty);
  const size_t mask = size - 1;
  for (uint32_t index = 0; index < records_.size(); ++index) {
    size_t i = records_[index].hash & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = index;
  }
}

void AudioFileMap::Erase(std::u16string_view key) {
  if (records_.empty()) return;
  scratch_.clear();
  AppendStoredText(key, &scratch_);
  size_t hole = Probe(scratch_, Hash32(scratch_));
  const uint32_t erased = slots_[hole];
  if (erased == kEmpty) return;

  // Linear probing without tombstones: later entries of the run move back into the hole unless
  // their home slot lies between the hole and where they stand.
  const size_t mask = slots_.size() - 1;
  slots_[hole] = kEmpty;
  for (size_t j = (hole + 1) & mask; slots_[j] != kEmpty; j = (j + 1) & mask) {
    const size_t home = records_[slots_[j]].hash & mask;
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    slots_[j] = kEmpty;
    hole = j;
  }

  // The last record fills the gap, so the records stay dense.
  const uint32_t last = static_cast<uint32_t>(records_.size() - 1);
  if (erased != last) {
    records_[erased] = records_[last];
    for (size_t i = records_[erased].hash & mask;; i = (i + 1) & mask) {
      if (slots_[i] == last) {
        slots_[i] = erased;
        break;
      }
    }
  }
  records_.pop_back();
}

void AudioFileMap::Clear() { *this = AudioFileMap(); }

std::vector<uint32_t> AudioFileMap::KeyOrder() const {
  std::vector<SortKey> keys;
  keys.reserve(records_.size());
  for (uint32_t i = 0; i < records_.size(); ++i) {
    keys.push_back(MakeSortKey(KeyBytes(records_[i]), i));
  }
  std::sort(keys.begin(), keys.end(), [this](const SortKey& a, const SortKey& b) {
    if (a.exact && b.exact && (a.high != b.high || a.low != b.low)) {
      return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
    return CompareAsWide(KeyBytes(records_[a.position]), KeyBytes(records_[b.position])) < 0;
  });
  std::vector<uint32_t> order;
  order.reserve(keys.size());
  for (const SortKey& key : keys) order.push_back(key.position);
  return order;
}

void AudioFileMap::EntryAt(uint32_t position, std::u16string& key, std::u16string& value) const {
  key.clear();
  value.clear();
  AppendWideText(KeyBytes(records_[position]), &key);
  AppendWideText(ValueBytes(records_[position]), &value);
}

std::vector<std::pair<std::u16string, std::u16string>> AudioFileMap::Entries() const {
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  for (uint32_t position : KeyOrder()) {
    entries.emplace_back();
    EntryAt(position, entries.back().first, entries.back().second);
  }
  return entries;
}

bool operator==(const AudioFileMap& a, const AudioFileMap& b) {
  if (a.Size() != b.Size()) return false;
  for (const AudioFileMap::Record& r : a.records_) {
    const uint32_t index = b.slots_[b.Probe(a.KeyBytes(r), r.hash)];
    if (index == AudioFileMap::kEmpty || b.ValueBytes(b.records_[index]) != a.ValueBytes(r)) {
      return false;
    }
  }
  return true;
}

void PrintTo(const AudioFileMap& map, std::ostream* os) {
  *os << "{";
  const char* separator = " ";
  for (const auto& [key, value] : map.Entries()) {
    std::string k;
    std::string v;
    AppendStoredText(key, &k);
    AppendStoredText(value, &v);
    *os << separator << '"' << k << "\" -> \"" << v << '"';
    separator = ", ";
  }
  *os << " }";
}

std::u16string AudioFileName(std::u16string_view script, std::u16string_view sequence) {
  return KeyedName(script, sequence, {u".wav"});
}

std::u16string AddedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                  std::u16string_view fixId) {
  return KeyedName(script, sequence, {u".", fixId, u"@Add.wav"});
}

std::u16string RemovedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                    std::u16string_view fixId) {
  return KeyedName(script, sequence, {u".", fixId, u"@Remove.wav"});
}

}  // namespace tavro
