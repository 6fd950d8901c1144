// The script table (each first token once, by hash) and the key lookups built on it.
#include <algorithm>
#include <cstring>

#include "content/content_keys.h"
#include "content/game_file_content.h"
#include "content/split_line.h"
#include "content/stored_text.h"

namespace tavro {

using namespace content_keys;

// ---------------------------------------------------------------------------------------------
// Scripts

uint32_t GameFileContent::FindScript(std::string_view key, uint32_t hash) const {
  if (scriptSlots_.empty()) return kNone;
  const size_t mask = scriptSlots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t s = scriptSlots_[i];
    if (s == kNone) return kNone;
    const Script& script = scripts_[s];
    if (script.hash == hash &&
        std::string_view(keys_).substr(script.keyOffset, script.keyLength) == key) {
      return s;
    }
  }
}

uint32_t GameFileContent::FindOrAddScript(std::string_view key) {
  const uint32_t hash = Hash32(key);
  const uint32_t found = FindScript(key, hash);
  if (found != kNone) return found;
  if ((scripts_.size() + 1) * 2 > scriptSlots_.size()) GrowScriptTable();
  Script script;
  script.keyOffset = keys_.size();
  script.keyLength = static_cast<uint32_t>(key.size());
  script.hash = hash;
  keys_.append(key);
  const uint32_t s = static_cast<uint32_t>(scripts_.size());
  scripts_.push_back(script);
  const size_t mask = scriptSlots_.size() - 1;
  size_t i = hash & mask;
  while (scriptSlots_[i] != kNone) i = (i + 1) & mask;
  scriptSlots_[i] = s;
  return s;
}

void GameFileContent::GrowScriptTable() {
  const size_t size = std::max<size_t>(64, scriptSlots_.size() * 2);
  scriptSlots_.assign(size, kNone);
  const size_t mask = size - 1;
  for (uint32_t s = 0; s < scripts_.size(); ++s) {
    size_t i = scripts_[s].hash & mask;
    while (scriptSlots_[i] != kNone) i = (i + 1) & mask;
    scriptSlots_[i] = s;
  }
}

// ---------------------------------------------------------------------------------------------
// Lookups

std::vector<KeyedLines::LineId> GameFileContent::FindLinesWithScript(
    std::u16string_view script) const {
  std::vector<LineId> found;
  query_.clear();
  AppendStoredText(script, &query_);
  const uint32_t s = FindScript(query_, Hash32(query_));
  if (s == kNone) return found;
  found.reserve(scripts_[s].count);
  for (uint32_t n = scripts_[s].head; n != kNone; n = ScriptNext(n)) found.push_back(n);
  return found;
}

KeyedLines::LineId GameFileContent::FindLineByFirstToken(std::u16string_view key) const {
  query_.clear();
  AppendStoredText(key, &query_);
  const uint32_t s = FindScript(query_, Hash32(query_));
  if (s == kNone) return kNoLine;
  if (const SequenceIndex* index = IndexOf(s)) {
    return index->firstWithTwoTokens == kNone ? kNoLine : index->firstWithTwoTokens;
  }
  for (uint32_t n = scripts_[s].head; n != kNone; n = ScriptNext(n)) {
    if (nodes_[n].sequenceKey != 0) return n;
  }
  return kNoLine;
}

KeyedLines::LineId GameFileContent::FindLineBySequence(std::u16string_view script,
                                                       std::u16string_view sequence) const {
  query_.clear();
  AppendStoredText(script, &query_);
  const uint32_t s = FindScript(query_, Hash32(query_));
  if (s == kNone) return kNoLine;
  query2_.clear();
  AppendStoredText(sequence, &query2_);
  const std::string_view wanted = query2_;
  // A token is never empty: no line holds an empty one.
  if (wanted.empty()) return kNoLine;
  KeyTokens<char> asKey;
  asKey.count = 2;
  asKey.second = wanted;
  const uint32_t key = SequenceKey(asKey);

  if (const SequenceIndex* index = IndexOf(s)) {
    const uint32_t found = FindInIndex(*index, key, wanted);
    return found == kNone ? kNoLine : found;
  }
  for (uint32_t n = scripts_[s].head; n != kNone; n = ScriptNext(n)) {
    if (HoldsSequence(n, key, wanted)) return n;
  }
  return kNoLine;
}

bool GameFileContent::PlainSecondNumber(LineId line, int32_t* number) const {
  // The node's key is the number plus one for exactly such tokens (content_keys.h).
  const uint32_t key = nodes_[NodeId(line)].sequenceKey;
  if (key == 0 || !IsWholeToken(key)) return false;
  *number = static_cast<int32_t>(key - 1);
  return true;
}

bool GameFileContent::SecondToken(LineId line, std::u16string& token) const {
  if (nodes_[NodeId(line)].sequenceKey == 0) return false;
  token.clear();
  AppendWideText(SplitKeyTokens(Bytes(NodeId(line))).second, &token);
  return true;
}

}  // namespace tavro
