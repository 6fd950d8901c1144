// The per-script index of lines by second token, built by the lookups when a script is first
// searched and dropped when its keys change.
#include "content/content_keys.h"
#include "content/game_file_content.h"
#include "content/split_line.h"

namespace tavro {

using namespace content_keys;

// ---------------------------------------------------------------------------------------------
// Sequence indexes

size_t GameFileContent::FindSlot(const SequenceIndex& index, uint32_t key,
                                 std::string_view token) const {
  const size_t capacity = index.slots.size();
  for (size_t i = Home(HashOfKey(key), capacity);; i = i + 1 == capacity ? 0 : i + 1) {
    const uint32_t slot = index.slots[i];
    if (slot == 0 || HoldsSequence(slot - 1, key, token)) return i;
  }
}

uint32_t GameFileContent::FindInIndex(const SequenceIndex& index, uint32_t key,
                                      std::string_view token) const {
  if (index.dense) {
    // Keys of plain numbers are the numbers themselves: any other token is on no line here.
    const uint32_t offset = key - index.firstKey;
    return IsWholeToken(key) && offset < index.used ? index.firstWithTwoTokens + offset : kNone;
  }
  const uint32_t slot = index.slots[FindSlot(index, key, token)];
  return slot == 0 ? kNone : slot - 1;
}

bool GameFileContent::AddToIndex(SequenceIndex& index, uint32_t n) const {
  const uint32_t key = nodes_[n].sequenceKey;
  if (index.dense) {
    // Only the next node with the next number keeps it dense.
    if (key == 0 || key != index.firstKey + index.used || !IsWholeToken(key) ||
        n != index.firstWithTwoTokens + index.used) {
      return false;
    }
    ++index.used;
    return true;
  }
  if (key == 0) return true;
  if (index.firstWithTwoTokens == kNone) index.firstWithTwoTokens = n;
  // Room for half as many lines again as were indexed keeps the probes short; a fuller table
  // is built anew.
  if ((index.used + 1) * 3 > index.slots.size() * 2) return false;
  const std::string_view token =
      IsWholeToken(key) ? std::string_view() : SplitKeyTokens(Bytes(n)).second;
  const size_t slot = FindSlot(index, key, token);
  // A line met later with the same token is never the first holding it.
  if (index.slots[slot] != 0) return true;
  index.slots[slot] = n + 1;
  ++index.used;
  return true;
}

const GameFileContent::SequenceIndex* GameFileContent::IndexOf(uint32_t s) const {
  const Script& script = scripts_[s];
  if (script.count <= kIndexedScriptSize) return nullptr;
  if (script.index != kNone) return &indexes_[script.index];

  uint32_t slot;
  if (freeIndexes_.empty()) {
    slot = static_cast<uint32_t>(indexes_.size());
    indexes_.emplace_back();
  } else {
    slot = freeIndexes_.back();
    freeIndexes_.pop_back();
  }
  SequenceIndex& index = indexes_[slot];
  index.used = 0;
  index.firstWithTwoTokens = kNone;
  // Dense when every line, from the first on, is the node after the one before it and holds
  // the number after the one before it.
  const uint32_t firstKey = nodes_[script.head].sequenceKey;
  index.dense = firstKey != 0 && IsWholeToken(firstKey);
  if (index.dense) {
    index.firstWithTwoTokens = script.head;
    index.firstKey = firstKey;
    for (uint32_t n = script.head; n != kNone; n = ScriptNext(n)) {
      if (!AddToIndex(index, n)) {
        index.dense = false;
        break;
      }
    }
  }
  if (!index.dense) {
    index.used = 0;
    index.firstWithTwoTokens = kNone;
    index.slots.assign(script.count + script.count / 2 + 8, 0);
    // In file order, so each token's entry is the first line that holds it.
    for (uint32_t n = script.head; n != kNone; n = ScriptNext(n)) AddToIndex(index, n);
  }
  script.index = slot;
  return &index;
}

void GameFileContent::DropIndex(uint32_t s) {
  if (s == kNone) return;
  Script& script = scripts_[s];
  if (script.index == kNone) return;
  indexes_[script.index].slots = std::vector<uint32_t>();
  indexes_[script.index].dense = false;
  freeIndexes_.push_back(script.index);
  script.index = kNone;
}

void GameFileContent::IndexAppended(uint32_t n, uint32_t s) {
  if (scripts_[s].index == kNone) return;
  // The last line of its script is first for its token only when no other line holds it.
  if (!AddToIndex(indexes_[scripts_[s].index], n)) DropIndex(s);
}

void GameFileContent::IndexErased(uint32_t n, uint32_t s) {
  const uint32_t key = nodes_[n].sequenceKey;
  if (scripts_[s].index == kNone || key == 0) return;
  const SequenceIndex& index = indexes_[scripts_[s].index];
  // A dense index holds every line: one gone breaks the row.
  if (index.dense) {
    DropIndex(s);
    return;
  }
  const std::string_view token =
      IsWholeToken(key) ? std::string_view() : SplitKeyTokens(Bytes(n)).second;
  // Only a line that is first for its token, or first of all, leaves a gap another line fills.
  const uint32_t slot = index.slots[FindSlot(index, key, token)];
  if ((slot != 0 && slot - 1 == n) || index.firstWithTwoTokens == n) DropIndex(s);
}

}  // namespace tavro
