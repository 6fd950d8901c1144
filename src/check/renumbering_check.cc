#include "check/renumbering_check.h"

#include "content/number_text.h"
#include "content/split_line.h"
#include "patch/keywords.h"

namespace tavro {
namespace {

// Every number a key can have (ReadNumber reads 32 bits): the places of a script start at the
// lowest, so that a number's place is its distance from it.
constexpr int64_t kLowest = INT32_MIN;
constexpr int64_t kNumbers = int64_t{1} << 32;

// The script and number of a two-field key written as a plain number, as the run writes its
// numbers; false for another key, whose number the check does not follow.
bool NumberedKey(std::u16string_view line, std::u16string_view* script, int32_t* number) {
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  if (key.count != 2) return false;
  *script = key.first;
  *number = ReadNumber(key.second);
  return WriteNumber(*number) == key.second;
}

std::u16string KeyText(std::u16string_view script, int64_t number) {
  return Quoted(std::u16string(script) + u";" + WriteNumber(static_cast<int32_t>(number)));
}

}  // namespace

uint32_t RenumberingCheck::NewNode(int64_t first, int64_t length) {
  // xorshift: the priorities only need to look random to keep the tree balanced.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  nodes_.push_back(Node{.first = first, .length = length, .size = length, .priority = seed_});
  return static_cast<uint32_t>(nodes_.size() - 1);
}

void RenumberingCheck::Mark(uint32_t node, uint32_t mover) {
  if (node == kNone) return;
  nodes_[node].mover = mover;
  nodes_[node].movedBy = mover;
}

void RenumberingCheck::HandDown(uint32_t node) {
  const uint32_t mover = nodes_[node].movedBy;
  if (mover == kNone) return;
  Mark(nodes_[node].left, mover);
  Mark(nodes_[node].right, mover);
  nodes_[node].movedBy = kNone;
}

void RenumberingCheck::Update(uint32_t node) {
  Node& n = nodes_[node];
  n.size = n.length + (n.left == kNone ? 0 : nodes_[n.left].size) +
           (n.right == kNone ? 0 : nodes_[n.right].size);
}

void RenumberingCheck::Split(uint32_t node, int64_t count, uint32_t* left, uint32_t* right) {
  if (node == kNone) {
    *left = *right = kNone;
    return;
  }
  HandDown(node);
  const int64_t leftSize = nodes_[node].left == kNone ? 0 : nodes_[nodes_[node].left].size;
  const int64_t length = nodes_[node].length;
  uint32_t part = kNone;
  if (count <= leftSize) {
    Split(nodes_[node].left, count, left, &part);
    nodes_[node].left = part;
    Update(node);
    *right = node;
  } else if (count < leftSize + length) {
    // Inside the node's run (a line the set put in is one place, never split): its tail becomes
    // a node of its own, moved by the same line.
    const int64_t kept = count - leftSize;
    const uint32_t tail = NewNode(nodes_[node].first + kept, length - kept);
    nodes_[tail].mover = nodes_[node].mover;
    const uint32_t oldRight = nodes_[node].right;
    nodes_[node].right = kNone;
    nodes_[node].length = kept;
    Update(node);
    *left = node;
    *right = Merge(tail, oldRight);
  } else {
    Split(nodes_[node].right, count - leftSize - length, &part, right);
    nodes_[node].right = part;
    Update(node);
    *left = node;
  }
}

uint32_t RenumberingCheck::Merge(uint32_t left, uint32_t right) {
  if (left == kNone) return right;
  if (right == kNone) return left;
  if (nodes_[left].priority > nodes_[right].priority) {
    HandDown(left);
    const uint32_t merged = Merge(nodes_[left].right, right);
    nodes_[left].right = merged;
    Update(left);
    return left;
  }
  HandDown(right);
  const uint32_t merged = Merge(left, nodes_[right].left);
  nodes_[right].left = merged;
  Update(right);
  return right;
}

RenumberingCheck::Place RenumberingCheck::At(uint32_t root, int64_t number) {
  int64_t index = number - kLowest;
  uint32_t node = root;
  if (index < 0 || node == kNone || index >= nodes_[node].size) return {number, kNone};
  while (node != kNone) {
    HandDown(node);
    const Node& n = nodes_[node];
    const int64_t leftSize = n.left == kNone ? 0 : nodes_[n.left].size;
    if (index < leftSize) {
      node = n.left;
      continue;
    }
    index -= leftSize;
    if (index < n.length) return {n.first == kAdded ? kAdded : n.first + index, n.mover};
    index -= n.length;
    node = n.right;
  }
  return {number, kNone};
}

uint32_t* RenumberingCheck::RootOf(std::u16string_view gameFile, std::u16string_view script,
                                   bool add) {
  key_.assign(gameFile);
  key_ += u'\0';
  key_ += script;
  const auto found = roots_.find(key_);
  if (found != roots_.end()) return &found->second;
  if (!add) return nullptr;
  // Before the set, every number is its own place.
  const uint32_t root = NewNode(kLowest, kNumbers);
  return &roots_.emplace(key_, root).first->second;
}

void RenumberingCheck::Check(const std::u16string& patchFile, uint32_t lineNumber,
                             std::u16string_view gameFile, PatchOperation operation,
                             std::u16string_view line, uint32_t keyColumn, Diagnostics* out) {
  if (roots_.empty() || !FindsLineByKey(operation)) return;
  std::u16string_view script;
  int32_t number = 0;
  if (!NumberedKey(line, &script, &number)) return;
  const uint32_t* const root = RootOf(gameFile, script, false);
  if (root == nullptr) return;
  const bool insert = operation == PatchOperation::kInsert;
  const int64_t wanted = insert ? int64_t{number} - 1 : int64_t{number};
  const Place place = At(*root, wanted);
  if (place.mover == kNone || place.before == kAdded || place.before == wanted) return;
  const Mover& mover = movers_[place.mover];
  const std::u16string by = std::u16string(SectionName(mover.operation)) + u" at " +
                            patchFiles_[mover.patchFile] + u":" + NumberText(mover.lineNumber);
  if (insert) {
    out->Add(Rule::kKeyRenumbered, patchFile, lineNumber, keyColumn,
             u"the line goes after the one that was " + KeyText(script, place.before) +
                 u" before the patch set, not after " + KeyText(script, wanted) + u": the " + by +
                 u" renumbered it");
    return;
  }
  out->Add(Rule::kKeyRenumbered, patchFile, lineNumber, keyColumn,
           u"the key " + KeyText(script, wanted) + u" names the line that was " +
               KeyText(script, place.before) + u" before the patch set: the " + by +
               u" renumbered it");
}

void RenumberingCheck::Applied(const std::u16string& patchFile, uint32_t lineNumber,
                               std::u16string_view gameFile, PatchOperation operation,
                               std::u16string_view line, bool renumbered) {
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  if (key.count != 2) return;
  // The numbers as the run reads them, plain or not.
  const int64_t index = int64_t{ReadNumber(key.second)} - kLowest;
  uint32_t mover = kNone;
  if (renumbered) {
    if (patchFiles_.empty() || patchFiles_.back() != patchFile) patchFiles_.push_back(patchFile);
    mover = static_cast<uint32_t>(movers_.size());
    movers_.push_back({static_cast<uint32_t>(patchFiles_.size() - 1), lineNumber, operation});
  }
  uint32_t& root = *RootOf(gameFile, key.first, true);
  uint32_t before = kNone;
  uint32_t after = kNone;
  Split(root, index, &before, &after);
  if (operation == PatchOperation::kInsert && renumbered) {
    // The new line takes the number; the lines from it on move up one.
    Mark(after, mover);
    root = Merge(Merge(before, NewNode(kAdded, 1)), after);
    return;
  }
  // The number's place goes: with the removed line (the lines after it move down one), or to a
  // line the set brings where no line had the number (nothing moves).
  uint32_t place = kNone;
  uint32_t rest = kNone;
  Split(after, 1, &place, &rest);
  if (renumbered) {
    Mark(rest, mover);
    root = Merge(before, rest);
    return;
  }
  root = Merge(Merge(before, NewNode(kAdded, 1)), rest);
}

}  // namespace tavro
