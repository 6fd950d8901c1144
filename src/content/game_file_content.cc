#include "content/game_file_content.h"

#include <algorithm>
#include <cstring>

#include "content/split_line.h"
#include "content/stored_text.h"
#include "text/utf8.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {

namespace {

// A script this short is searched by walking its list; an index would cost more than it saves.
constexpr uint32_t kIndexedScriptSize = 16;

uint32_t Hash32(std::string_view bytes) { return static_cast<uint32_t>(HashBytes(bytes)); }

uint32_t HashOfEntry(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }

bool HashBelow(uint64_t entry, uint32_t hash) { return HashOfEntry(entry) < hash; }
bool HashAbove(uint32_t hash, uint64_t entry) { return hash < HashOfEntry(entry); }

}  // namespace

GameFileContent::GameFileContent(const std::vector<std::u16string>& lines) {
  nodes_.reserve(lines.size());
  for (const std::u16string& line : lines) {
    Node node;
    node.where = base_.size();
    if (AppendStoredText(line, &base_)) node.where |= kMayHoldSurrogate;
    node.length = static_cast<uint32_t>(base_.size() - (node.where & kOffsetMask));
    base_ += "\r\n";
    nodes_.push_back(node);
  }
  LinkLoadedNodes();
}

bool GameFileContent::Read(UTF8TextFileReader& reader) {
  Clear();
  const std::string& raw = reader.RawBytes();
  // Sized for every line at once, so a million lines never make the list grow and copy.
  nodes_.reserve(static_cast<size_t>(std::count(raw.begin(), raw.end(), '\n')) + 1);
  std::string_view line;
  while (reader.ReadLineBytes(line)) {
    // A line of 4 GiB or more does not fit a node; no game file comes near it.
    if (line.size() > UINT32_MAX || nodes_.size() >= kNone) {
      Clear();
      reader.Close();
      return false;
    }
    Node node;
    node.where = static_cast<uint64_t>(line.data() - raw.data());
    node.length = static_cast<uint32_t>(line.size());
    nodes_.push_back(node);
  }
  if (reader.ReadFailed()) {
    Clear();
    reader.Close();
    return false;
  }
  base_ = reader.TakeRawBytes();

  // The reader decodes ill-formed UTF-8 with replacement characters: such a line is kept as
  // what it decodes to, so that keys compare and the line is written as before.
  for (Node& node : nodes_) {
    const std::string_view bytes = Bytes(node);
    if (IsWellFormedUtf8(bytes)) continue;
    const std::u16string decoded = Utf8ToUtf16(bytes);
    const size_t offset = extra_.size();
    AppendStoredText(decoded, &extra_);
    node.where = offset | kInExtra;
    node.length = static_cast<uint32_t>(extra_.size() - offset);
  }
  LinkLoadedNodes();
  return true;
}

void GameFileContent::LinkLoadedNodes() {
  size_ = nodes_.size();
  if (nodes_.empty()) return;
  head_ = 0;
  tail_ = static_cast<uint32_t>(nodes_.size() - 1);
  // Neighbouring lines mostly belong to the same script, so the last script found is tried
  // first.
  uint32_t lastScript = kNone;
  for (uint32_t i = 0; i < nodes_.size(); ++i) {
    Node& node = nodes_[i];
    node.prev = i == 0 ? kNone : i - 1;
    node.next = i + 1 == nodes_.size() ? kNone : i + 1;
    const KeyTokens<char> key = SplitKeyTokens(Bytes(node));
    if (key.count == 0) continue;
    if (lastScript == kNone ||
        key.first != std::string_view(keys_).substr(scripts_[lastScript].keyOffset,
                                                    scripts_[lastScript].keyLength)) {
      lastScript = FindOrAddScript(key.first);
    }
    node.script = lastScript;
    Script& script = scripts_[lastScript];
    node.scriptPrev = script.tail;
    if (script.tail == kNone) {
      script.head = i;
    } else {
      nodes_[script.tail].scriptNext = i;
    }
    script.tail = i;
    ++script.count;
  }
}

std::string_view GameFileContent::Bytes(const Node& node) const {
  const std::string& arena = (node.where & kInExtra) ? extra_ : base_;
  return std::string_view(arena).substr(node.where & kOffsetMask, node.length);
}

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
// Sequence indexes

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
  index.firstWithTwoTokens = kNone;
  index.entries.clear();
  for (uint32_t n = script.head; n != kNone; n = nodes_[n].scriptNext) {
    const KeyTokens<char> key = SplitKeyTokens(Bytes(n));
    if (key.count < 2) continue;
    if (index.firstWithTwoTokens == kNone) index.firstWithTwoTokens = n;
    index.entries.push_back((uint64_t{Hash32(key.second)} << 32) | n);
  }
  // Stable, so lines with the same hash stay in file order: a lookup takes the first that
  // matches.
  std::stable_sort(index.entries.begin(), index.entries.end(),
                   [](uint64_t a, uint64_t b) { return HashOfEntry(a) < HashOfEntry(b); });
  script.index = slot;
  return &index;
}

void GameFileContent::DropIndex(uint32_t s) {
  if (s == kNone) return;
  Script& script = scripts_[s];
  if (script.index == kNone) return;
  indexes_[script.index].entries.clear();
  freeIndexes_.push_back(script.index);
  script.index = kNone;
}

void GameFileContent::IndexAppended(uint32_t n) {
  const Script& script = scripts_[nodes_[n].script];
  if (script.index == kNone) return;
  const KeyTokens<char> key = SplitKeyTokens(Bytes(n));
  if (key.count < 2) return;
  SequenceIndex& index = indexes_[script.index];
  // The last line of the script comes last among the lines with its hash.
  const uint32_t hash = Hash32(key.second);
  const auto at = std::upper_bound(index.entries.begin(), index.entries.end(), hash, HashAbove);
  index.entries.insert(at, (uint64_t{hash} << 32) | n);
  if (index.firstWithTwoTokens == kNone) index.firstWithTwoTokens = n;
}

void GameFileContent::IndexErased(uint32_t n) {
  const Script& script = scripts_[nodes_[n].script];
  if (script.index == kNone) return;
  const KeyTokens<char> key = SplitKeyTokens(Bytes(n));
  if (key.count < 2) return;
  SequenceIndex& index = indexes_[script.index];
  const uint32_t hash = Hash32(key.second);
  auto at = std::lower_bound(index.entries.begin(), index.entries.end(), hash, HashBelow);
  while (at != index.entries.end() && static_cast<uint32_t>(*at) != n) ++at;
  if (at != index.entries.end()) index.entries.erase(at);
  if (index.firstWithTwoTokens == n) {
    index.firstWithTwoTokens = kNone;
    for (uint32_t m = nodes_[n].scriptNext; m != kNone; m = nodes_[m].scriptNext) {
      if (SplitKeyTokens(Bytes(m)).count >= 2) {
        index.firstWithTwoTokens = m;
        break;
      }
    }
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
  for (uint32_t n = scripts_[s].head; n != kNone; n = nodes_[n].scriptNext) found.push_back(n);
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
  for (uint32_t n = scripts_[s].head; n != kNone; n = nodes_[n].scriptNext) {
    if (SplitKeyTokens(Bytes(n)).count >= 2) return n;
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

  const SequenceIndex* index = IndexOf(s);
  if (index == nullptr) {
    for (uint32_t n = scripts_[s].head; n != kNone; n = nodes_[n].scriptNext) {
      const KeyTokens<char> key = SplitKeyTokens(Bytes(n));
      if (key.count >= 2 && key.second == wanted) return n;
    }
    return kNoLine;
  }
  const uint32_t hash = Hash32(wanted);
  for (auto at = std::lower_bound(index->entries.begin(), index->entries.end(), hash, HashBelow);
       at != index->entries.end() && HashOfEntry(*at) == hash; ++at) {
    const uint32_t n = static_cast<uint32_t>(*at);
    if (SplitKeyTokens(Bytes(n)).second == wanted) return n;
  }
  return kNoLine;
}

bool GameFileContent::SecondToken(LineId line, std::u16string& token) const {
  const KeyTokens<char> key = SplitKeyTokens(Bytes(NodeId(line)));
  if (key.count < 2) return false;
  token.clear();
  AppendWideText(key.second, &token);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Changes

uint32_t GameFileContent::NewNodeFromScratch(bool mayHoldSurrogate) {
  Node node;
  node.where = extra_.size() | kInExtra | (mayHoldSurrogate ? kMayHoldSurrogate : 0);
  node.length = static_cast<uint32_t>(scratch_.size());
  const KeyTokens<char> key = SplitKeyTokens(std::string_view(scratch_));
  if (key.count > 0) node.script = FindOrAddScript(key.first);
  extra_.append(scratch_);
  nodes_.push_back(node);
  ++size_;
  return static_cast<uint32_t>(nodes_.size() - 1);
}

void GameFileContent::LinkAfter(uint32_t n, uint32_t prev) {
  Node& node = nodes_[n];
  node.prev = prev;
  node.next = prev == kNone ? head_ : nodes_[prev].next;
  if (node.next == kNone) {
    tail_ = n;
  } else {
    nodes_[node.next].prev = n;
  }
  if (prev == kNone) {
    head_ = n;
  } else {
    nodes_[prev].next = n;
  }
}

void GameFileContent::LinkBefore(uint32_t n, uint32_t next) {
  LinkAfter(n, next == kNone ? tail_ : nodes_[next].prev);
}

void GameFileContent::Unlink(uint32_t n) {
  Node& node = nodes_[n];
  if (node.prev == kNone) {
    head_ = node.next;
  } else {
    nodes_[node.prev].next = node.next;
  }
  if (node.next == kNone) {
    tail_ = node.prev;
  } else {
    nodes_[node.next].prev = node.prev;
  }
  node.prev = node.next = kNone;
}

void GameFileContent::ChainAfter(uint32_t n, uint32_t prev) {
  Node& node = nodes_[n];
  Script& script = scripts_[node.script];
  node.scriptPrev = prev;
  node.scriptNext = prev == kNone ? script.head : nodes_[prev].scriptNext;
  if (node.scriptNext == kNone) {
    script.tail = n;
  } else {
    nodes_[node.scriptNext].scriptPrev = n;
  }
  if (prev == kNone) {
    script.head = n;
  } else {
    nodes_[prev].scriptNext = n;
  }
  ++script.count;
}

void GameFileContent::ChainBefore(uint32_t n, uint32_t next) {
  ChainAfter(n, nodes_[next].scriptPrev);
}

void GameFileContent::ChainByPosition(uint32_t n) {
  // The operations always put a line next to one of its own script or at the end, which never
  // comes here; a line whose first token changed, or one put among other scripts, does.
  const uint32_t script = nodes_[n].script;
  uint32_t before = nodes_[n].prev;
  while (before != kNone && nodes_[before].script != script) before = nodes_[before].prev;
  ChainAfter(n, before);
}

void GameFileContent::Unchain(uint32_t n) {
  Node& node = nodes_[n];
  if (node.script == kNone) return;
  Script& script = scripts_[node.script];
  if (node.scriptPrev == kNone) {
    script.head = node.scriptNext;
  } else {
    nodes_[node.scriptPrev].scriptNext = node.scriptNext;
  }
  if (node.scriptNext == kNone) {
    script.tail = node.scriptPrev;
  } else {
    nodes_[node.scriptNext].scriptPrev = node.scriptPrev;
  }
  node.scriptPrev = node.scriptNext = kNone;
  --script.count;
}

void GameFileContent::Append(std::u16string_view text) {
  scratch_.clear();
  const uint32_t n = NewNodeFromScratch(AppendStoredText(text, &scratch_));
  LinkAfter(n, tail_);
  if (nodes_[n].script == kNone) return;
  ChainAfter(n, scripts_[nodes_[n].script].tail);
  IndexAppended(n);
}

void GameFileContent::InsertBefore(LineId line, std::u16string_view text) {
  const uint32_t next = NodeId(line);
  scratch_.clear();
  const uint32_t n = NewNodeFromScratch(AppendStoredText(text, &scratch_));
  LinkBefore(n, next);
  const uint32_t script = nodes_[n].script;
  if (script == kNone) return;
  DropIndex(script);
  if (nodes_[next].script == script) {
    ChainBefore(n, next);
  } else {
    ChainByPosition(n);
  }
}

void GameFileContent::InsertAfter(LineId line, std::u16string_view text) {
  const uint32_t prev = NodeId(line);
  scratch_.clear();
  const uint32_t n = NewNodeFromScratch(AppendStoredText(text, &scratch_));
  LinkAfter(n, prev);
  const uint32_t script = nodes_[n].script;
  if (script == kNone) return;
  DropIndex(script);
  if (nodes_[prev].script == script) {
    ChainAfter(n, prev);
  } else {
    ChainByPosition(n);
  }
}

void GameFileContent::Replace(LineId line, std::u16string_view text) {
  const uint32_t n = NodeId(line);
  scratch_.clear();
  const bool mayHoldSurrogate = AppendStoredText(text, &scratch_);
  const KeyTokens<char> oldKey = SplitKeyTokens(Bytes(n));
  const KeyTokens<char> newKey = SplitKeyTokens(std::string_view(scratch_));
  const uint32_t oldScript = nodes_[n].script;
  const uint32_t newScript = newKey.count == 0 ? kNone : FindOrAddScript(newKey.first);
  // The index holds the second tokens: it stays right while they do.
  const bool keysKept = newScript == oldScript && (oldKey.count >= 2) == (newKey.count >= 2) &&
                        oldKey.second == newKey.second;

  Node& node = nodes_[n];
  node.where = extra_.size() | kInExtra | (mayHoldSurrogate ? kMayHoldSurrogate : 0);
  node.length = static_cast<uint32_t>(scratch_.size());
  extra_.append(scratch_);
  if (keysKept) return;

  DropIndex(oldScript);
  if (newScript == oldScript) return;
  DropIndex(newScript);
  Unchain(n);
  nodes_[n].script = newScript;
  if (newScript != kNone) ChainByPosition(n);
}

void GameFileContent::ReplaceSecondToken(LineId line, std::u16string_view text) {
  const uint32_t n = NodeId(line);
  Node& node = nodes_[n];
  scratch_.clear();
  const bool mayHoldSurrogate = AppendStoredText(text, &scratch_);
  const std::string_view bytes = Bytes(node);
  const KeyTokens<char> key = SplitKeyTokens(bytes);
  if (key.count < 2) return;
  DropIndex(node.script);
  if (mayHoldSurrogate) node.where |= kMayHoldSurrogate;

  if (scratch_.size() == key.second.size()) {
    // Mostly the number keeps its length (41 becomes 42): the digits change where they stand.
    std::string& arena = (node.where & kInExtra) ? extra_ : base_;
    std::memcpy(arena.data() + (node.where & kOffsetMask) + key.secondOffset, scratch_.data(),
                scratch_.size());
    return;
  }
  // Built apart first: appending to extra_ may move the bytes the old line lies in.
  std::string renumbered;
  renumbered.reserve(bytes.size() - key.second.size() + scratch_.size());
  renumbered.append(bytes.substr(0, key.secondOffset))
      .append(scratch_)
      .append(bytes.substr(key.secondOffset + key.second.size()));
  node.where = extra_.size() | kInExtra | (node.where & kMayHoldSurrogate);
  node.length = static_cast<uint32_t>(renumbered.size());
  extra_.append(renumbered);
}

void GameFileContent::Erase(LineId line) {
  const uint32_t n = NodeId(line);
  if (nodes_[n].script != kNone) {
    IndexErased(n);
    Unchain(n);
  }
  Unlink(n);
  nodes_[n].script = kNone;
  nodes_[n].length = 0;
  --size_;
}

// ---------------------------------------------------------------------------------------------
// Output

std::u16string GameFileContent::Line(LineId line) const { return WideText(Bytes(NodeId(line))); }

std::vector<std::u16string> GameFileContent::Lines() const {
  std::vector<std::u16string> lines;
  lines.reserve(size_);
  for (uint32_t n = head_; n != kNone; n = nodes_[n].next) lines.push_back(Line(n));
  return lines;
}

void GameFileContent::WriteTo(UTF8TextFileWriter& writer) const {
  // Lines still where the file had them, one after another with CR LF between them, go out as
  // one block of the file's bytes.
  constexpr std::string_view kLineEnd = "\r\n";
  const std::string_view base = base_;
  size_t runStart = 0;
  size_t runEnd = 0;
  bool inRun = false;
  auto flushRun = [&] {
    if (!inRun) return;
    writer.WriteBytes(base.substr(runStart, runEnd - runStart));
    writer.WriteBytes(kLineEnd);
    inRun = false;
  };
  std::string converted;
  for (uint32_t n = head_; n != kNone; n = nodes_[n].next) {
    const Node& node = nodes_[n];
    if ((node.where & (kInExtra | kMayHoldSurrogate)) == 0) {
      const size_t offset = node.where;
      if (inRun && offset == runEnd + kLineEnd.size() &&
          base.substr(runEnd, kLineEnd.size()) == kLineEnd) {
        runEnd = offset + node.length;
        continue;
      }
      flushRun();
      runStart = offset;
      runEnd = offset + node.length;
      inRun = true;
      continue;
    }
    flushRun();
    if (node.where & kMayHoldSurrogate) {
      converted.clear();
      AppendWrittenForm(Bytes(node), &converted);
      writer.WriteBytes(converted);
    } else {
      writer.WriteBytes(Bytes(node));
    }
    writer.WriteBytes(kLineEnd);
  }
  flushRun();
}

void GameFileContent::Clear() { *this = GameFileContent(); }

}  // namespace tavro
