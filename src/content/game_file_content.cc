#include "content/game_file_content.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/side_task.h"
#include "base/utf8.h"
#include "content/split_line.h"
#include "content/stored_text.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {

namespace {

// A script this short is searched by walking its list; an index would cost more than it saves.
constexpr uint32_t kIndexedScriptSize = 16;

uint32_t Hash32(std::string_view bytes) { return static_cast<uint32_t>(HashBytes(bytes)); }

// A second token as one number, never 0. Up to seven bytes are kept whole, with their count,
// so equal numbers mean equal tokens; a longer token is kept as a hash (marked by a count of
// 0xFF), which a match must confirm on the line itself.
uint64_t SequenceKey(const KeyTokens<char>& key) {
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

bool IsWholeToken(uint64_t key) { return (key >> 56) != 0xFF; }

uint32_t HashOfKey(uint64_t key) {
  const uint64_t mixed = (key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(mixed >> 32);
}

// Where a probe for hash starts in a table of capacity slots.
size_t Home(uint32_t hash, size_t capacity) {
  return static_cast<size_t>((uint64_t{hash} * capacity) >> 32);
}

uint64_t MakeSlot(uint32_t hash, uint32_t node) {
  return (uint64_t{hash} << 32) | (uint64_t{node} + 1);
}
uint32_t SlotNode(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

}  // namespace

GameFileContent::GameFileContent(const std::vector<std::u16string>& lines) {
  for (const std::u16string& line : lines) {
    Node node;
    node.where = base_.size();
    if (AppendStoredText(line, &base_)) node.where |= kMayHoldSurrogate;
    node.length = static_cast<uint32_t>(base_.size() - (node.where & kOffsetMask));
    base_ += "\r\n";
    nodes_.PushBack(node);
  }
  LinkLoadedNodes();
}

bool GameFileContent::Read(UTF8TextFileReader& reader) {
  Clear();
  if (reader.ReadFailed()) {
    reader.Close();
    return false;
  }
  const size_t begin = reader.UnreadBegin();
  const size_t end = reader.UnreadEnd();
  base_ = reader.TakeRawBytes();

  // Lines are cut at ASCII bytes, so when the text they come from is well-formed UTF-8, so is
  // each of them: one check of the whole text mostly decides for all. The check costs as much
  // as cutting the text into lines and linking them, so it runs beside that, assuming the
  // common outcome; ill-formed text is linked again afterwards.
  const std::string_view text = std::string_view(base_).substr(begin, end - begin);
  bool wellFormed = true;
  SideTask check([text, &wellFormed] { wellFormed = IsWellFormedUtf8(text); });

  size_t position = begin;
  std::string_view line;
  while (CutLine(base_, position, end, line)) {
    // A line of 4 GiB or more does not fit a node; no game file comes near it.
    if (line.size() > UINT32_MAX || nodes_.Size() >= kNone) {
      check.Wait();
      Clear();
      return false;
    }
    Node node;
    node.where = static_cast<uint64_t>(line.data() - base_.data());
    node.length = static_cast<uint32_t>(line.size());
    nodes_.PushBack(node);
  }
  LinkLoadedNodes();
  check.Wait();
  if (!wellFormed) {
    UnlinkLoadedNodes();
    StoreIllFormedLinesDecoded();
    LinkLoadedNodes();
  }
  return true;
}

void GameFileContent::UnlinkLoadedNodes() {
  for (size_t i = 0; i < nodes_.Size(); ++i) {
    const Node& node = nodes_[i];
    nodes_[i] = Node{node.where, node.length};
  }
  keys_.clear();
  scripts_.clear();
  scriptSlots_.clear();
}

void GameFileContent::StoreIllFormedLinesDecoded() {
  // The reader decodes ill-formed UTF-8 with replacement characters: such a line is kept as
  // what it decodes to, so that keys compare and the line is written as before.
  for (size_t i = 0; i < nodes_.Size(); ++i) {
    Node& node = nodes_[i];
    const std::string_view bytes = Bytes(node);
    if (IsWellFormedUtf8(bytes)) continue;
    scratch_.clear();
    AppendStoredText(Utf8ToUtf16(bytes), &scratch_);
    node.where = AppendLine(scratch_) | kInExtra;
    node.length = static_cast<uint32_t>(scratch_.size());
  }
}

void GameFileContent::LinkLoadedNodes() {
  size_ = nodes_.Size();
  if (size_ == 0) return;
  head_ = 0;
  tail_ = static_cast<uint32_t>(size_ - 1);
  // Neighbouring lines mostly belong to the same script, so the last script found is tried
  // first.
  uint32_t lastScript = kNone;
  std::string_view lastKey;
  for (uint32_t i = 0; i < size_; ++i) {
    Node& node = nodes_[i];
    node.prev = i == 0 ? kNone : i - 1;
    node.next = i + 1 == size_ ? kNone : i + 1;
    const KeyTokens<char> key = SplitKeyTokens(Bytes(node));
    if (key.count == 0) continue;
    node.sequenceKey = SequenceKey(key);
    if (lastScript == kNone || key.first != lastKey) {
      lastScript = FindOrAddScript(key.first);
      lastKey = key.first;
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
  const uint64_t offset = node.where & kOffsetMask;
  const char* data = (node.where & kInExtra) ? extra_.At(offset) : base_.data() + offset;
  return std::string_view(data, node.length);
}

bool GameFileContent::HoldsSequence(uint32_t n, uint64_t key, std::string_view token) const {
  return nodes_[n].sequenceKey == key &&
         (IsWholeToken(key) || SplitKeyTokens(Bytes(n)).second == token);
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

size_t GameFileContent::FindSlot(const SequenceIndex& index, uint64_t key,
                                 std::string_view token) const {
  const uint32_t hash = HashOfKey(key);
  const size_t capacity = index.slots.size();
  for (size_t i = Home(hash, capacity);; i = i + 1 == capacity ? 0 : i + 1) {
    const uint64_t slot = index.slots[i];
    if (slot == 0) return i;
    if (static_cast<uint32_t>(slot >> 32) == hash && HoldsSequence(SlotNode(slot), key, token)) {
      return i;
    }
  }
}

bool GameFileContent::AddToIndex(SequenceIndex& index, uint32_t n) const {
  const uint64_t key = nodes_[n].sequenceKey;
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
  index.slots[slot] = MakeSlot(HashOfKey(key), n);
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
  index.slots.assign(script.count + script.count / 2 + 8, 0);
  index.used = 0;
  index.firstWithTwoTokens = kNone;
  // In file order, so each token's entry is the first line that holds it.
  for (uint32_t n = script.head; n != kNone; n = nodes_[n].scriptNext) AddToIndex(index, n);
  script.index = slot;
  return &index;
}

void GameFileContent::DropIndex(uint32_t s) {
  if (s == kNone) return;
  Script& script = scripts_[s];
  if (script.index == kNone) return;
  indexes_[script.index].slots = std::vector<uint64_t>();
  freeIndexes_.push_back(script.index);
  script.index = kNone;
}

void GameFileContent::IndexAppended(uint32_t n) {
  const uint32_t s = nodes_[n].script;
  if (scripts_[s].index == kNone) return;
  // The last line of its script is first for its token only when no other line holds it.
  if (!AddToIndex(indexes_[scripts_[s].index], n)) DropIndex(s);
}

void GameFileContent::IndexErased(uint32_t n) {
  const uint32_t s = nodes_[n].script;
  const uint64_t key = nodes_[n].sequenceKey;
  if (scripts_[s].index == kNone || key == 0) return;
  const SequenceIndex& index = indexes_[scripts_[s].index];
  const std::string_view token =
      IsWholeToken(key) ? std::string_view() : SplitKeyTokens(Bytes(n)).second;
  // Only a line that is first for its token, or first of all, leaves a gap another line fills.
  const uint64_t slot = index.slots[FindSlot(index, key, token)];
  if ((slot != 0 && SlotNode(slot) == n) || index.firstWithTwoTokens == n) DropIndex(s);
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
  const uint64_t key = SequenceKey(asKey);

  if (const SequenceIndex* index = IndexOf(s)) {
    const uint64_t slot = index->slots[FindSlot(*index, key, wanted)];
    return slot == 0 ? kNoLine : SlotNode(slot);
  }
  for (uint32_t n = scripts_[s].head; n != kNone; n = nodes_[n].scriptNext) {
    if (HoldsSequence(n, key, wanted)) return n;
  }
  return kNoLine;
}

bool GameFileContent::SecondToken(LineId line, std::u16string& token) const {
  if (nodes_[NodeId(line)].sequenceKey == 0) return false;
  token.clear();
  AppendWideText(SplitKeyTokens(Bytes(NodeId(line))).second, &token);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Changes

uint64_t GameFileContent::AppendLine(std::string& line) {
  // The line end that writing adds goes along, so the line leaves in one piece.
  line += "\r\n";
  const uint64_t place = extra_.Append(line);
  line.resize(line.size() - 2);
  return place;
}

void GameFileContent::SetTextFromScratch(Node& node, bool mayHoldSurrogate) {
  node.where = AppendLine(scratch_) | kInExtra | (mayHoldSurrogate ? kMayHoldSurrogate : 0);
  node.length = static_cast<uint32_t>(scratch_.size());
  const KeyTokens<char> key = SplitKeyTokens(std::string_view(scratch_));
  node.sequenceKey = SequenceKey(key);
  node.script = key.count > 0 ? FindOrAddScript(key.first) : kNone;
}

uint32_t GameFileContent::NewNodeFromScratch(bool mayHoldSurrogate) {
  Node node;
  SetTextFromScratch(node, mayHoldSurrogate);
  nodes_.PushBack(node);
  ++size_;
  return static_cast<uint32_t>(nodes_.Size() - 1);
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
  const uint32_t oldScript = nodes_[n].script;
  const uint64_t oldKey = nodes_[n].sequenceKey;
  // A long token's key is a hash: whether it stays the same is read off the line.
  const bool oldTokenWhole = IsWholeToken(oldKey);
  const std::string oldToken =
      oldTokenWhole ? std::string() : std::string(SplitKeyTokens(Bytes(n)).second);
  SetTextFromScratch(nodes_[n], mayHoldSurrogate);
  const Node& node = nodes_[n];
  // The index holds the second tokens: it stays right while they do.
  if (node.script == oldScript && node.sequenceKey == oldKey &&
      (oldTokenWhole || SplitKeyTokens(Bytes(n)).second == oldToken)) {
    return;
  }
  DropIndex(oldScript);
  if (node.script == oldScript) return;
  DropIndex(node.script);
  // The line now belongs to another script (or none): it leaves the old script's list.
  const uint32_t newScript = node.script;
  nodes_[n].script = oldScript;
  Unchain(n);
  nodes_[n].script = newScript;
  if (newScript != kNone) ChainByPosition(n);
}

void GameFileContent::ReplaceSecondToken(LineId line, std::u16string_view text) {
  const uint32_t n = NodeId(line);
  Node& node = nodes_[n];
  if (node.sequenceKey == 0) return;
  scratch_.clear();
  const bool mayHoldSurrogate = AppendStoredText(text, &scratch_);
  const std::string_view bytes = Bytes(node);
  const KeyTokens<char> key = SplitKeyTokens(bytes);
  DropIndex(node.script);

  if (scratch_.size() == key.second.size()) {
    // Mostly the number keeps its length (41 becomes 42): the digits change where they stand.
    const uint64_t offset = node.where & kOffsetMask;
    char* data = (node.where & kInExtra) ? extra_.At(offset) : base_.data() + offset;
    std::memcpy(data + key.secondOffset, scratch_.data(), scratch_.size());
    if (mayHoldSurrogate) node.where |= kMayHoldSurrogate;
    node.sequenceKey = SequenceKey(SplitKeyTokens(Bytes(node)));
    return;
  }
  std::string renumbered;
  renumbered.reserve(bytes.size() - key.second.size() + scratch_.size());
  renumbered.append(bytes.substr(0, key.secondOffset))
      .append(scratch_)
      .append(bytes.substr(key.secondOffset + key.second.size()));
  scratch_ = std::move(renumbered);
  SetTextFromScratch(node, mayHoldSurrogate || (node.where & kMayHoldSurrogate) != 0);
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
  // one block of the file's bytes, with the CR LF after the last of them when the file has it
  // there. Lines written since carry a CR LF after them.
  constexpr std::string_view kLineEnd = "\r\n";
  const std::string_view base = base_;
  size_t runStart = 0;
  size_t runEnd = 0;
  bool inRun = false;
  auto flushRun = [&] {
    if (!inRun) return;
    if (base.substr(runEnd, kLineEnd.size()) == kLineEnd) {
      writer.WriteBytes(base.substr(runStart, runEnd + kLineEnd.size() - runStart));
    } else {
      writer.WriteBytes(base.substr(runStart, runEnd - runStart));
      writer.WriteBytes(kLineEnd);
    }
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
      converted += kLineEnd;
      writer.WriteBytes(converted);
    } else {
      writer.WriteBytes(std::string_view(Bytes(node).data(), node.length + kLineEnd.size()));
    }
  }
  flushRun();
}

void GameFileContent::Clear() {
  // Swapped with an empty content, which takes the memory along: an empty string assigned over
  // the file's bytes would keep their buffer.
  GameFileContent empty;
  std::swap(*this, empty);
}

}  // namespace tavro
