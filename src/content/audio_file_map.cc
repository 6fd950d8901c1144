#include "content/audio_file_map.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "content/stored_text.h"

namespace tavro {

namespace {

// Room a value gets beyond its length: renumbering swaps names of about the same length, which
// then overwrite each other in place.
constexpr uint32_t kValueSlack = 4;

uint32_t Hash32(std::string_view bytes) { return static_cast<uint32_t>(HashBytes(bytes)); }

// The first eight bytes of a key as one big-endian number (zeros past its end), so most
// comparisons while sorting are one integer comparison. Bytes below 0xED are ASCII or
// characters up to U+CFFF, whose byte order is their code unit order; keys with another byte
// there are sorted by full comparison.
struct SortKey {
  uint64_t prefix;
  uint32_t position;
};

bool PrefixOf(std::string_view key, uint64_t& prefix) {
  prefix = 0;
  bool exact = true;
  for (size_t i = 0; i < 8; ++i) {
    const unsigned byte = i < key.size() ? static_cast<unsigned char>(key[i]) : 0u;
    if (byte >= 0xED) exact = false;
    prefix = (prefix << 8) | byte;
  }
  return exact;
}

}  // namespace

AudioFileMap::AudioFileMap(std::initializer_list<Entry> entries) {
  for (const Entry& entry : entries) Set(entry.first, entry.second);
}

size_t AudioFileMap::Probe(std::string_view key, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == kFree) return i;
    // The hash in the slot spares a look at the record for every key but the right one.
    if (SlotHash(slot) == hash && KeyBytes(records_[SlotRecord(slot)]) == key) return i;
  }
}

uint32_t AudioFileMap::FindRecord(std::string_view key, uint32_t hash) const {
  // Renumbering asks for the names of a script's lines one after another, in the order it
  // created their entries: the record after the last one found is tried before the table.
  const uint32_t next = lastFound_ + 1;
  if (next < Size()) {
    const Record& r = records_[next];
    if (r.hash == hash && KeyBytes(r) == key) return lastFound_ = next;
  }
  const uint64_t slot = slots_[Probe(key, hash)];
  if (slot == kFree) return kNoRecord;
  return lastFound_ = SlotRecord(slot);
}

bool AudioFileMap::Contains(std::u16string_view key) const {
  if (Empty()) return false;
  scratch_.clear();
  AppendStoredText(key, &scratch_);
  // Asked in between the names of a renumbering, whose order the guess follows: the table only.
  return slots_[Probe(scratch_, Hash32(scratch_))] != kFree;
}

bool AudioFileMap::Find(std::u16string_view key, std::u16string* value) const {
  if (Empty()) return false;
  scratch_.clear();
  AppendStoredText(key, &scratch_);
  const uint32_t record = FindRecord(scratch_, Hash32(scratch_));
  if (record == kNoRecord) return false;
  value->clear();
  AppendWideText(ValueBytes(records_[record]), value);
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
  if ((Size() + 1) * 2 > slots_.size()) Grow();
  const uint32_t hash = Hash32(key);
  // The record after the last one found, else the table; a free slot found there is where a
  // new key goes.
  uint32_t found = kNoRecord;
  size_t slot = 0;
  if (lastFound_ + 1 < Size() && records_[lastFound_ + 1].hash == hash &&
      KeyBytes(records_[lastFound_ + 1]) == key) {
    found = ++lastFound_;
  } else {
    slot = Probe(key, hash);
    if (slots_[slot] != kFree) found = lastFound_ = SlotRecord(slots_[slot]);
  }
  if (found != kNoRecord) {
    Record& r = records_[found];
    if (value.size() <= r.capacity) {
      char* data = r.held ? r.bytes : arena_.At(r.place);
      std::memcpy(data + r.keyLength, value.data(), value.size());
      r.valueLength = static_cast<uint32_t>(value.size());
    } else {
      PlaceRecord(r, key, value);
    }
    return;
  }
  Record r{};
  r.hash = hash;
  PlaceRecord(r, key, value);
  lastFound_ = static_cast<uint32_t>(Size());
  slots_[slot] = MakeSlot(hash, lastFound_);
  records_.PushBack(r);
}

void AudioFileMap::PlaceRecord(Record& r, std::string_view key, std::string_view value) {
  r.keyLength = static_cast<uint32_t>(key.size());
  r.valueLength = static_cast<uint32_t>(value.size());
  r.held = key.size() + value.size() <= kHeldBytes;
  if (r.held) {
    r.capacity = static_cast<uint32_t>(kHeldBytes - key.size());
    std::memcpy(r.bytes, key.data(), key.size());
    std::memcpy(r.bytes + key.size(), value.data(), value.size());
    return;
  }
  r.capacity = static_cast<uint32_t>(value.size() + kValueSlack);
  std::string block(key);
  block.append(value).append(kValueSlack, '\0');
  r.place = arena_.Append(block);
}

void AudioFileMap::Grow() {
  const size_t size = std::max<size_t>(16, slots_.size() * 2);
  slots_.assign(size, kFree);
  const size_t mask = size - 1;
  for (uint32_t index = 0; index < Size(); ++index) {
    size_t i = records_[index].hash & mask;
    while (slots_[i] != kFree) i = (i + 1) & mask;
    slots_[i] = MakeSlot(records_[index].hash, index);
  }
}

void AudioFileMap::Erase(std::u16string_view key) {
  if (Empty()) return;
  scratch_.clear();
  AppendStoredText(key, &scratch_);
  size_t hole = Probe(scratch_, Hash32(scratch_));
  if (slots_[hole] == kFree) return;
  const uint32_t erased = SlotRecord(slots_[hole]);

  // Linear probing without tombstones: later entries of the run move back into the hole unless
  // their home slot lies between the hole and where they stand.
  const size_t mask = slots_.size() - 1;
  slots_[hole] = kFree;
  for (size_t j = (hole + 1) & mask; slots_[j] != kFree; j = (j + 1) & mask) {
    const size_t home = SlotHash(slots_[j]) & mask;
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    slots_[j] = kFree;
    hole = j;
  }

  // The last record fills the gap, so the records stay dense.
  const uint32_t last = static_cast<uint32_t>(Size() - 1);
  if (erased != last) {
    records_[erased] = records_[last];
    for (size_t i = records_[erased].hash & mask;; i = (i + 1) & mask) {
      if (slots_[i] != kFree && SlotRecord(slots_[i]) == last) {
        slots_[i] = MakeSlot(records_[erased].hash, erased);
        break;
      }
    }
  }
  records_.PopBack();
}

void AudioFileMap::Clear() {
  AudioFileMap empty;
  std::swap(*this, empty);
}

std::vector<uint32_t> AudioFileMap::KeyOrder() const {
  std::vector<uint32_t> positions(Size());
  for (uint32_t i = 0; i < Size(); ++i) positions[i] = i;
  return InKeyOrder(positions);
}

std::vector<uint32_t> AudioFileMap::InKeyOrder(const std::vector<uint32_t>& positions) const {
  std::vector<SortKey> keys(positions.size());
  bool allExact = true;
  for (size_t i = 0; i < positions.size(); ++i) {
    keys[i].position = positions[i];
    allExact = PrefixOf(KeyBytes(records_[positions[i]]), keys[i].prefix) && allExact;
  }
  const auto byKey = [this](const SortKey& a, const SortKey& b) {
    return CompareAsWide(KeyBytes(records_[a.position]), KeyBytes(records_[b.position])) < 0;
  };
  if (allExact) {
    std::sort(keys.begin(), keys.end(),
              [](const SortKey& a, const SortKey& b) { return a.prefix < b.prefix; });
    // Keys that share their first eight bytes are put in order among themselves.
    for (size_t start = 0; start < keys.size();) {
      size_t end = start + 1;
      while (end < keys.size() && keys[end].prefix == keys[start].prefix) ++end;
      if (end - start > 1) std::sort(keys.begin() + start, keys.begin() + end, byKey);
      start = end;
    }
  } else {
    std::sort(keys.begin(), keys.end(), byKey);
  }
  std::vector<uint32_t> order;
  order.reserve(keys.size());
  for (const SortKey& key : keys) order.push_back(key.position);
  return order;
}

void AudioFileMap::EntryAt(uint32_t position, std::u16string* key, std::u16string* value) const {
  key->clear();
  value->clear();
  AppendWideText(KeyBytes(records_[position]), key);
  AppendWideText(ValueBytes(records_[position]), value);
}

std::vector<std::pair<std::u16string, std::u16string>> AudioFileMap::Entries() const {
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  for (uint32_t position : KeyOrder()) {
    entries.emplace_back();
    EntryAt(position, &entries.back().first, &entries.back().second);
  }
  return entries;
}

bool operator==(const AudioFileMap& a, const AudioFileMap& b) {
  if (a.Size() != b.Size()) return false;
  for (uint32_t i = 0; i < a.Size(); ++i) {
    const AudioFileMap::Record& r = a.records_[i];
    const uint64_t slot = b.slots_[b.Probe(a.KeyBytes(r), r.hash)];
    if (slot == AudioFileMap::kFree ||
        b.ValueBytes(b.records_[AudioFileMap::SlotRecord(slot)]) != a.ValueBytes(r)) {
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

}  // namespace tavro
