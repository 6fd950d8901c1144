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
    const size_t offset = base_.size();
    const bool mayHoldSurrogate = AppendStoredText(line, &base_);
    nodes_.PushBack(Node{});
    Place(static_cast<uint32_t>(nodes_.Size() - 1), static_cast<uint32_t>(offset),
          mayHoldSurrogate ? kMayHoldSurrogate : 0, base_.size() - offset);
    base_ += "\r\n";
  }
  LinkLoadedNodes();
}

void GameFileContent::Place(uint32_t n, uint32_t where, uint32_t flags, size_t length) {
  Node& node = nodes_[n];
  node.where = where;
  if (length >= kLongLine) {
    longLengths_[n] = length;
    node.bits = (node.bits & kLinkBits) | flags | kLongLine;
  } else {
    if ((node.bits & kLongLine) == kLongLine) longLengths_.erase(n);
    node.bits = (node.bits & kLinkBits) | flags | static_cast<uint32_t>(length);
  }
}

char* GameFileContent::MutableBytes(uint32_t n) {
  const Node& node = nodes_[n];
  return (node.bits & kInExtra) ? extra_.At(node.where) : base_.data() + node.where;
}

bool GameFileContent::HoldsSequence(uint32_t n, uint32_t key, std::string_view token) const {
  return nodes_[n].sequenceKey == key &&
         (IsWholeToken(key) || SplitKeyTokens(Bytes(n)).second == token);
}

void GameFileContent::SetNext(uint32_t n, uint32_t next) {
  Node& node = nodes_[n];
  if (next == (n + 1 < loaded_ ? n + 1 : kNone)) {
    node.bits &= ~kNextStored;
  } else {
    node.bits |= kNextStored;
    nexts_.Set(n, next);
  }
}

void GameFileContent::SetScriptNext(uint32_t n, uint32_t next) {
  uint32_t state = kScriptNextStored;
  if (next == kNone) {
    state = kScriptNextNone;
  } else if (next == n + 1) {
    state = kScriptNextFollows;
  } else {
    scriptNexts_.Set(n, next);
  }
  nodes_[n].bits = (nodes_[n].bits & ~kScriptNextMask) | state;
}

uint32_t GameFileContent::Prev(uint32_t n) const {
  const auto found = prevs_.find(n);
  if (found != prevs_.end()) return found->second;
  return n == 0 ? kNone : n - 1;
}

void GameFileContent::SetPrev(uint32_t n, uint32_t prev) {
  if (n < loaded_ && prev == (n == 0 ? kNone : n - 1)) {
    prevs_.erase(n);
  } else {
    prevs_[n] = prev;
  }
}

uint32_t GameFileContent::ScriptPrev(uint32_t n, uint32_t script) const {
  // Mostly the line before in file order: only the line before in the script links to n.
  const uint32_t before = Prev(n);
  if (before != kNone && ScriptNext(before) == n) return before;
  uint32_t prev = kNone;
  for (uint32_t m = scripts_[script].head; m != n; m = ScriptNext(m)) prev = m;
  return prev;
}

uint32_t GameFileContent::ScriptOf(uint32_t n) const {
  const KeyTokens<char> key = SplitKeyTokens(Bytes(n));
  return key.count == 0 ? kNone : ScriptOfKey(key.first);
}

uint32_t GameFileContent::ScriptOfKey(std::string_view first) const {
  // Changes come a script at a time (renumbering one walks all its lines): the script found
  // last is tried first.
  if (lastScript_ != kNone) {
    const Script& last = scripts_[lastScript_];
    if (std::string_view(keys_).substr(last.keyOffset, last.keyLength) == first) {
      return lastScript_;
    }
  }
  lastScript_ = FindScript(first, Hash32(first));
  return lastScript_;
}

// ---------------------------------------------------------------------------------------------
// Changes

uint32_t GameFileContent::AppendLine(std::string& line) {
  // The line end that writing adds goes along, so the line leaves in one piece.
  line += "\r\n";
  const uint32_t place = extra_.Append(line);
  line.resize(line.size() - 2);
  return place;
}

uint32_t GameFileContent::SetTextFromScratch(uint32_t n, bool mayHoldSurrogate) {
  const uint32_t surrogate = mayHoldSurrogate ? kMayHoldSurrogate : 0;
  if (!offered_.empty() && std::string_view(scratch_) == offered_ &&
      static_cast<size_t>(offered_.data() - shared_->data()) <= UINT32_MAX) {
    Place(n, static_cast<uint32_t>(offered_.data() - shared_->data()), kInShared | surrogate,
          scratch_.size());
  } else {
    Place(n, AppendLine(scratch_), kInExtra | surrogate, scratch_.size());
  }
  const KeyTokens<char> key = SplitKeyTokens(std::string_view(scratch_));
  nodes_[n].sequenceKey = SequenceKey(key);
  return key.count > 0 ? FindOrAddScript(key.first) : kNone;
}

uint32_t GameFileContent::NewNodeFromScratch(bool mayHoldSurrogate, uint32_t* script) {
  nodes_.PushBack(Node{});
  const uint32_t n = static_cast<uint32_t>(nodes_.Size() - 1);
  *script = SetTextFromScratch(n, mayHoldSurrogate);
  ++size_;
  return n;
}

void GameFileContent::LinkAfter(uint32_t n, uint32_t prev) {
  SetPrev(n, prev);
  const uint32_t next = prev == kNone ? head_ : Next(prev);
  SetNext(n, next);
  if (next == kNone) {
    tail_ = n;
  } else {
    SetPrev(next, n);
  }
  if (prev == kNone) {
    head_ = n;
  } else {
    SetNext(prev, n);
  }
}

void GameFileContent::LinkBefore(uint32_t n, uint32_t next) {
  LinkAfter(n, next == kNone ? tail_ : Prev(next));
}

void GameFileContent::Unlink(uint32_t n) {
  const uint32_t prev = Prev(n);
  const uint32_t next = Next(n);
  if (prev == kNone) {
    head_ = next;
  } else {
    SetNext(prev, next);
  }
  if (next == kNone) {
    tail_ = prev;
  } else {
    SetPrev(next, prev);
  }
  // An unlinked node is never asked for its neighbours again.
  prevs_.erase(n);
}

void GameFileContent::ChainAfter(uint32_t n, uint32_t prev, uint32_t s) {
  Script& script = scripts_[s];
  const uint32_t next = prev == kNone ? script.head : ScriptNext(prev);
  SetScriptNext(n, next);
  if (next == kNone) script.tail = n;
  if (prev == kNone) {
    script.head = n;
  } else {
    SetScriptNext(prev, n);
  }
  ++script.count;
}

void GameFileContent::ChainBefore(uint32_t n, uint32_t next, uint32_t script) {
  ChainAfter(n, ScriptPrev(next, script), script);
}

void GameFileContent::ChainByPosition(uint32_t n, uint32_t script) {
  // The operations always put a line next to one of its own script or at the end, which never
  // comes here; a line whose first token changed, or one put among other scripts, does.
  uint32_t before = Prev(n);
  while (before != kNone && ScriptOf(before) != script) before = Prev(before);
  ChainAfter(n, before, script);
}

void GameFileContent::Unchain(uint32_t n, uint32_t s) {
  if (s == kNone) return;
  Script& script = scripts_[s];
  const uint32_t prev = ScriptPrev(n, s);
  const uint32_t next = ScriptNext(n);
  if (prev == kNone) {
    script.head = next;
  } else {
    SetScriptNext(prev, next);
  }
  if (next == kNone) script.tail = prev;
  SetScriptNext(n, kNone);
  --script.count;
}

void GameFileContent::Append(std::u16string_view text) {
  scratch_.clear();
  uint32_t script;
  const uint32_t n = NewNodeFromScratch(AppendStoredText(text, &scratch_), &script);
  LinkAfter(n, tail_);
  if (script == kNone) return;
  ChainAfter(n, scripts_[script].tail, script);
  IndexAppended(n, script);
}

void GameFileContent::InsertBefore(LineId line, std::u16string_view text) {
  const uint32_t next = NodeId(line);
  scratch_.clear();
  uint32_t script;
  const uint32_t n = NewNodeFromScratch(AppendStoredText(text, &scratch_), &script);
  LinkBefore(n, next);
  if (script == kNone) return;
  DropIndex(script);
  if (ScriptOf(next) == script) {
    ChainBefore(n, next, script);
  } else {
    ChainByPosition(n, script);
  }
}

void GameFileContent::InsertAfter(LineId line, std::u16string_view text) {
  const uint32_t prev = NodeId(line);
  scratch_.clear();
  uint32_t script;
  const uint32_t n = NewNodeFromScratch(AppendStoredText(text, &scratch_), &script);
  LinkAfter(n, prev);
  if (script == kNone) return;
  DropIndex(script);
  if (ScriptOf(prev) == script) {
    ChainAfter(n, prev, script);
  } else {
    ChainByPosition(n, script);
  }
}

void GameFileContent::Replace(LineId line, std::u16string_view text) {
  const uint32_t n = NodeId(line);
  scratch_.clear();
  const bool mayHoldSurrogate = AppendStoredText(text, &scratch_);
  const uint32_t oldScript = ScriptOf(n);
  const uint32_t oldKey = nodes_[n].sequenceKey;
  // A long token's key is a hash: whether it stays the same is read off the line.
  const bool oldTokenWhole = IsWholeToken(oldKey);
  const std::string oldToken =
      oldTokenWhole ? std::string() : std::string(SplitKeyTokens(Bytes(n)).second);
  const uint32_t newScript = SetTextFromScratch(n, mayHoldSurrogate);
  const Node& node = nodes_[n];
  // The index holds the second tokens: it stays right while they do.
  if (newScript == oldScript && node.sequenceKey == oldKey &&
      (oldTokenWhole || SplitKeyTokens(Bytes(n)).second == oldToken)) {
    return;
  }
  DropIndex(oldScript);
  if (newScript == oldScript) return;
  DropIndex(newScript);
  // The line now belongs to another script (or none): it leaves the old script's list.
  Unchain(n, oldScript);
  if (newScript != kNone) ChainByPosition(n, newScript);
}

void GameFileContent::ReplaceSecondToken(LineId line, std::u16string_view text) {
  const uint32_t n = NodeId(line);
  Node& node = nodes_[n];
  if (node.sequenceKey == 0) return;
  scratch_.clear();
  const bool mayHoldSurrogate = AppendStoredText(text, &scratch_);
  const std::string_view bytes = Bytes(n);
  const KeyTokens<char> key = SplitKeyTokens(bytes);
  DropIndex(ScriptOfKey(key.first));

  // Mostly the number keeps its length (41 becomes 42): the digits change where they stand,
  // unless they are a patch line's own text, which other copies of the game file still read.
  if (scratch_.size() == key.second.size() && (node.bits & kInShared) == 0) {
    std::memcpy(MutableBytes(n) + key.secondOffset, scratch_.data(), scratch_.size());
    if (mayHoldSurrogate) node.bits |= kMayHoldSurrogate;
    // A text without a separator is the new second token as it stands.
    node.sequenceKey = scratch_.find(';') == std::string::npos
                           ? TokenKey(scratch_)
                           : SequenceKey(SplitKeyTokens(Bytes(n)));
    return;
  }
  std::string renumbered;
  renumbered.reserve(bytes.size() - key.second.size() + scratch_.size());
  renumbered.append(bytes.substr(0, key.secondOffset))
      .append(scratch_)
      .append(bytes.substr(key.secondOffset + key.second.size()));
  scratch_ = std::move(renumbered);
  SetTextFromScratch(n, mayHoldSurrogate || (node.bits & kMayHoldSurrogate) != 0);
}

void GameFileContent::Erase(LineId line) {
  const uint32_t n = NodeId(line);
  const uint32_t script = ScriptOf(n);
  if (script != kNone) {
    IndexErased(n, script);
    Unchain(n, script);
  }
  Unlink(n);
  Place(n, 0, 0, 0);
  --size_;
}

std::u16string GameFileContent::Line(LineId line) const { return WideText(Bytes(NodeId(line))); }

bool GameFileContent::LineEquals(LineId line, std::u16string_view text) const {
  return StoredEquals(Bytes(NodeId(line)), text);
}

std::vector<std::u16string> GameFileContent::Lines() const {
  std::vector<std::u16string> lines;
  lines.reserve(size_);
  for (uint32_t n = head_; n != kNone; n = Next(n)) lines.push_back(Line(n));
  return lines;
}

void GameFileContent::Clear() {
  // Swapped with an empty content, which takes the memory along: an empty string assigned over
  // the file's bytes would keep their buffer.
  GameFileContent empty;
  std::swap(*this, empty);
}

}  // namespace tavro
