// The line list and the changes to it; see game_file_content.h for the layout.
#include "content/game_file_content.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "content/content_keys.h"
#include "content/split_line.h"
#include "content/stored_text.h"

namespace tavro {

using namespace content_keys;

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

std::string_view GameFileContent::Bytes(const Node& node) const {
  const uint64_t offset = node.where & kOffsetMask;
  const char* data = (node.where & kInExtra) ? extra_.At(offset) : base_.data() + offset;
  return std::string_view(data, node.length);
}

bool GameFileContent::HoldsSequence(uint32_t n, uint32_t key, std::string_view token) const {
  return nodes_[n].sequenceKey == key &&
         (IsWholeToken(key) || SplitKeyTokens(Bytes(n)).second == token);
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
  const uint32_t oldKey = nodes_[n].sequenceKey;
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

std::u16string GameFileContent::Line(LineId line) const { return WideText(Bytes(NodeId(line))); }

bool GameFileContent::LineEquals(LineId line, std::u16string_view text) const {
  return StoredEquals(Bytes(NodeId(line)), text);
}

std::vector<std::u16string> GameFileContent::Lines() const {
  std::vector<std::u16string> lines;
  lines.reserve(size_);
  for (uint32_t n = head_; n != kNone; n = nodes_[n].next) lines.push_back(Line(n));
  return lines;
}

void GameFileContent::Clear() {
  // Swapped with an empty content, which takes the memory along: an empty string assigned over
  // the file's bytes would keep their buffer.
  GameFileContent empty;
  std::swap(*this, empty);
}

}  // namespace tavro
