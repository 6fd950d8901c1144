#include "patch/carried_keys.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "content/number_text.h"
#include "content/operation_helpers.h"
#include "content/recording_names.h"
#include "content/split_line.h"

namespace tavro {

namespace {

constexpr uint32_t kNone = UINT32_MAX;
// The node between the lines of a script and the lines appended to the file: an Insert at the
// end of a script goes before it, an Append after every node.
constexpr uint32_t kEnd = 0;

// A line's key in one reading of the file. Plain numbers (the text the number is written as) are
// held as the number alone, other second tokens as a text of the script's: a reading of a script
// is copied for every set that names it, so a key is a few bytes that copy as they are.
constexpr uint32_t kPlainText = UINT32_MAX;
struct LineKey {
  int32_t number = 0;
  uint32_t text = kPlainText;  // in Script::texts, unless the second token is the number written
  bool present = false;
  bool hasSecond = false;
};

// Whether text is the number it reads as, written anew.
bool IsPlain(std::u16string_view text, int32_t* number) {
  *number = ReadNumber(text);
  return WriteNumber(*number) == text;
}

// One script's lines in one reading of the file: the key of each node the reading holds (a node
// added since it was made, or taken out in it, is absent). Which node holds a second token
// first is found in an index built when asked and dropped when keys move: the first holder of
// each plain number, by number, and the nodes with other second tokens in order.
struct Reading {
  std::vector<LineKey> keys;
  uint32_t lineCount = 0;
  mutable std::vector<std::pair<int32_t, uint32_t>> byNumber;
  mutable std::vector<uint32_t> others;
  mutable bool indexed = false;

  bool Present(uint32_t node) const { return node < keys.size() && keys[node].present; }
  LineKey& Key(uint32_t node) {
    if (node >= keys.size()) keys.resize(node + 1);
    return keys[node];
  }
};

// Every line that ever was in one script, in one order: the shipped lines in file order, each
// inserted line before the line it went in front of on its author's reading, the appended lines
// after kEnd. Each reading holds a part of it in this order, the file's own order of the script.
struct Node {
  uint32_t prev = kNone;
  uint32_t next = kNone;
  uint32_t addedBy = kNone;  // the set whose operation added it; kNone for a shipped line
  bool appended = false;
  // On the file as the sets so far left it: the last set that replaced it, the one that removed
  // it.
  uint32_t replacedBy = kNone;
  uint32_t removedBy = kNone;
};

struct Script {
  std::u16string name;
  std::vector<Node> nodes;
  uint32_t head = kEnd;
  uint32_t tail = kEnd;
  std::vector<std::u16string> texts;  // the second tokens that are not plain numbers
  Reading shipped;
  Reading current;                     // the file as the sets so far left it
  std::vector<uint32_t> renumberedBy;  // the sets whose lines renumbered it there
  std::vector<uint32_t> appendedBy;    // the sets that appended lines to it there
  std::vector<uint32_t> changedBy;     // the sets whose lines changed it there

  uint32_t NewNode(uint32_t set, bool appended) {
    Node node;
    node.addedBy = set;
    node.appended = appended;
    nodes.push_back(node);
    return static_cast<uint32_t>(nodes.size() - 1);
  }
  void LinkBefore(uint32_t node, uint32_t before) {
    Node& n = nodes[node];
    n.next = before;
    n.prev = nodes[before].prev;
    if (n.prev == kNone) {
      head = node;
    } else {
      nodes[n.prev].next = node;
    }
    nodes[before].prev = node;
  }
  void LinkAtTail(uint32_t node) {
    nodes[node].prev = tail;
    nodes[tail].next = node;
    tail = node;
  }
  std::u16string SecondText(const LineKey& key) const {
    return key.text == kPlainText ? WriteNumber(key.number) : texts[key.text];
  }
  void SetKey(LineKey& key, bool hasSecond, std::u16string_view second) {
    key.present = true;
    key.hasSecond = hasSecond;
    key.text = kPlainText;
    key.number = 0;
    if (hasSecond && !IsPlain(second, &key.number)) {
      key.text = static_cast<uint32_t>(texts.size());
      texts.emplace_back(second);
    }
  }
};

void BuildIndex(const Script& script, const Reading& reading) {
  reading.byNumber.clear();
  reading.others.clear();
  for (uint32_t n = script.head; n != kNone; n = script.nodes[n].next) {
    if (!reading.Present(n) || !reading.keys[n].hasSecond) continue;
    const LineKey& key = reading.keys[n];
    if (key.text == kPlainText) {
      reading.byNumber.emplace_back(key.number, n);
    } else {
      reading.others.push_back(n);
    }
  }
  // Mostly numbered in the file's order already. Otherwise sorted keeping the file's order among
  // the lines of one number, so the first of them is kept.
  const auto ascending = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::adjacent_find(reading.byNumber.begin(), reading.byNumber.end(),
                         [](const auto& a, const auto& b) { return a.first >= b.first; }) ==
      reading.byNumber.end()) {
    reading.indexed = true;
    return;
  }
  std::stable_sort(reading.byNumber.begin(), reading.byNumber.end(), ascending);
  reading.byNumber.erase(
      std::unique(reading.byNumber.begin(), reading.byNumber.end(),
                  [](const auto& a, const auto& b) { return a.first == b.first; }),
      reading.byNumber.end());
  reading.indexed = true;
}

std::vector<std::pair<int32_t, uint32_t>>::iterator NumberSlot(const Reading& reading,
                                                               int32_t number) {
  return std::lower_bound(reading.byNumber.begin(), reading.byNumber.end(), number,
                          [](const auto& entry, int32_t n) { return entry.first < n; });
}

// The first line whose second token is number written.
uint32_t FindNumber(const Script& script, const Reading& reading, int32_t number) {
  if (!reading.indexed) BuildIndex(script, reading);
  const auto slot = NumberSlot(reading, number);
  return slot != reading.byNumber.end() && slot->first == number ? slot->second : kNone;
}

// The first line whose second token is text.
uint32_t FindBySequence(const Script& script, const Reading& reading, std::u16string_view text) {
  int32_t number = 0;
  if (IsPlain(text, &number)) return FindNumber(script, reading, number);
  if (!reading.indexed) BuildIndex(script, reading);
  for (const uint32_t n : reading.others) {
    if (script.texts[reading.keys[n].text] == text) return n;
  }
  return kNone;
}

// The line a one-token key finds: the first with two tokens.
uint32_t FindFirstWithSecond(const Script& script, const Reading& reading) {
  for (uint32_t n = script.head; n != kNone; n = script.nodes[n].next) {
    if (reading.Present(n) && reading.keys[n].hasSecond) return n;
  }
  return kNone;
}

// The nearest node before (or after) node that the reading holds.
uint32_t PresentBefore(const Script& script, const Reading& reading, uint32_t node) {
  for (uint32_t n = script.nodes[node].prev; n != kNone; n = script.nodes[n].prev) {
    if (reading.Present(n)) return n;
  }
  return kNone;
}
uint32_t PresentAfter(const Script& script, const Reading& reading, uint32_t node) {
  for (uint32_t n = script.nodes[node].next; n != kNone; n = script.nodes[n].next) {
    if (reading.Present(n)) return n;
  }
  return kNone;
}

// What an operation line finds on a reading, as the operation looks it up.
struct Located {
  enum class What : uint8_t {
    kPassedOver,  // it changes nothing
    kFailed,
    kReplaced,        // node
    kRemoved,         // node
    kInsertedBefore,  // node: the line holding the key
    kInsertedAfter,   // node: the line holding the number before
    kAppended,        // an Append, or an Insert of a free one-token key
  } what = What::kPassedOver;
  uint32_t node = kNone;
  LineFailure failure = LineFailure::kUnexpectedKeyTokenCount;
};

Located Failed(LineFailure failure) { return {Located::What::kFailed, kNone, failure}; }

Located Locate(const Script* script, const Reading* reading, PatchOperation operation,
               int32_t keyTokenCount, const KeyTokens<char16_t>& key, bool shorterThanKey) {
  using What = Located::What;
  if (operation == PatchOperation::kAppend) return {What::kAppended};
  if (shorterThanKey || operation == PatchOperation::kNone) return {What::kPassedOver};
  if (keyTokenCount != 1 && keyTokenCount != 2) {
    return Failed(LineFailure::kUnexpectedKeyTokenCount);
  }
  const bool byFirst = keyTokenCount == 1;
  switch (operation) {
    case PatchOperation::kReplace:
    case PatchOperation::kRemove: {
      const uint32_t found = byFirst ? FindFirstWithSecond(*script, *reading)
                                     : FindBySequence(*script, *reading, key.second);
      if (found != kNone) {
        return {operation == PatchOperation::kReplace ? What::kReplaced : What::kRemoved, found};
      }
      if (byFirst && operation == PatchOperation::kRemove) {
        return Failed(LineFailure::kKeyNotInUse);
      }
      return {What::kPassedOver};
    }
    case PatchOperation::kInsert: {
      if (byFirst) {
        return reading->lineCount > 0 ? Failed(LineFailure::kKeyInUse) : Located{What::kAppended};
      }
      if (reading->lineCount == 0) return Failed(LineFailure::kNoScript);
      const uint32_t inUse = FindBySequence(*script, *reading, key.second);
      if (inUse != kNone) return {What::kInsertedBefore, inUse};
      const uint32_t before = FindNumber(*script, *reading, WrapAdd(ReadNumber(key.second), -1));
      if (before == kNone) return Failed(LineFailure::kNoSequence);
      return {What::kInsertedAfter, before};
    }
    default:
      return {What::kPassedOver};
  }
}

// Renumbers the reading's lines around number as Insert (up) or Remove does, telling moved(node)
// of each line it moves.
template <typename Moved>
void Renumber(Reading& reading, int32_t number, bool up, Moved moved) {
  for (uint32_t n = 0; n < reading.keys.size(); ++n) {
    LineKey& key = reading.keys[n];
    if (!key.present || !key.hasSecond) continue;
    if (up ? key.number < number : key.number <= number) continue;
    key.number = WrapAdd(key.number, up ? 1 : -1);
    key.text = kPlainText;
    moved(n);
  }
  reading.indexed = false;
}

// Applies what an operation line located to the script's reading; node is the line an Insert or
// Append adds, and hasSecond and second are the key the operation's line has.
template <typename Moved>
void Commit(Script& script, Reading& reading, const Located& located, uint32_t node,
            int32_t keyTokenCount, bool hasSecond, std::u16string_view second, Moved moved) {
  using What = Located::What;
  switch (located.what) {
    case What::kReplaced: {
      LineKey& key = reading.Key(located.node);
      if (key.hasSecond != hasSecond || (hasSecond && script.SecondText(key) != second)) {
        script.SetKey(key, hasSecond, second);
        reading.indexed = false;
      }
      return;
    }
    case What::kRemoved: {
      LineKey& key = reading.Key(located.node);
      if (keyTokenCount == 2) Renumber(reading, key.number, false, moved);
      key.present = false;
      --reading.lineCount;
      reading.indexed = false;
      return;
    }
    case What::kInsertedBefore:
      Renumber(reading, ReadNumber(second), true, moved);
      script.SetKey(reading.Key(node), hasSecond, second);
      ++reading.lineCount;
      return;
    case What::kInsertedAfter:
    case What::kAppended: {
      LineKey& key = reading.Key(node);
      script.SetKey(key, hasSecond, second);
      ++reading.lineCount;
      // A free key, or a line after every other: an earlier holder stays the first.
      if (!reading.indexed || !hasSecond) return;
      if (key.text != kPlainText) {
        reading.others.push_back(node);
        return;
      }
      const auto slot = NumberSlot(reading, key.number);
      if (slot == reading.byNumber.end() || slot->first != key.number) {
        reading.byNumber.insert(slot, {key.number, node});
      }
      return;
    }
    default:
      return;
  }
}

// What a set's operation line means, on its author's reading: the line it changes, or the line
// it adds, and the key its line was written with.
struct Intent {
  uint32_t script = kNone;
  PatchOperation operation = PatchOperation::kNone;
  int32_t keyTokenCount = 0;
  uint32_t node = kNone;
  bool afterPredecessor = false;  // an Insert whose key was free: it went after the line before
  bool hasSecond = false;
  std::u16string second;
};

// How an intent is named on a reading: the operation, the second token its line gets and what it
// finds there. False when no key names it there.
struct Named {
  PatchOperation operation = PatchOperation::kNone;
  std::u16string second;
  Located located;
};

bool NameOnReading(const Script& script, const Reading& reading, const Intent& intent,
                   Named* named) {
  using What = Located::What;
  named->operation = intent.operation;
  named->second = intent.second;
  const bool byFirst = intent.keyTokenCount == 1;
  switch (intent.operation) {
    case PatchOperation::kAppend:
      named->located = {What::kAppended};
      return true;
    case PatchOperation::kReplace:
    case PatchOperation::kRemove: {
      const uint32_t line = intent.node;
      if (!reading.Present(line)) return false;
      if (byFirst) {
        if (FindFirstWithSecond(script, reading) != line) return false;
      } else {
        std::u16string text = script.SecondText(reading.keys[line]);
        if (FindBySequence(script, reading, text) != line) return false;
        named->second = std::move(text);
      }
      named->located = {
          intent.operation == PatchOperation::kReplace ? What::kReplaced : What::kRemoved, line};
      return true;
    }
    case PatchOperation::kInsert:
      break;
    default:
      return false;
  }
  if (byFirst) {
    // A one-token key another set took already: the line goes in after that set's line.
    if (reading.lineCount > 0) named->operation = PatchOperation::kAppend;
    named->located = {What::kAppended};
    return true;
  }
  if (reading.lineCount == 0) return false;
  const uint32_t before = PresentBefore(script, reading, intent.node);
  const uint32_t after = PresentAfter(script, reading, intent.node);
  const auto inFront = [&] {
    if (after == kNone || !reading.keys[after].hasSecond) return false;
    std::u16string text = script.SecondText(reading.keys[after]);
    if (FindBySequence(script, reading, text) != after) return false;
    named->second = std::move(text);
    named->located = {What::kInsertedBefore, after};
    return true;
  };
  const auto behind = [&] {
    if (before == kNone || !reading.keys[before].hasSecond) return false;
    const auto freeAfter = [&](std::u16string_view text) {
      return FindBySequence(script, reading, text) == kNone &&
             FindNumber(script, reading, WrapAdd(ReadNumber(text), -1)) == before;
    };
    if (freeAfter(intent.second)) {
      named->second = intent.second;
    } else {
      std::u16string next = WriteNumber(WrapAdd(reading.keys[before].number, 1));
      if (!freeAfter(next)) return false;
      named->second = std::move(next);
    }
    named->located = {What::kInsertedAfter, before};
    return true;
  };
  return intent.afterPredecessor ? behind() || inFront() : inFront() || behind();
}

struct StepDecision {
  bool changed = false;
  bool dropped = false;
  PatchOperation operation = PatchOperation::kNone;
  std::u16string text;
};

class Carrier {
 public:
  Carrier(const KeyedLines& shipped, const std::vector<SetOnFile>& stack)
      : shipped_(shipped), stack_(stack), intents_(stack.size()) {}

  std::vector<CarriedSet> Run() {
    std::vector<CarriedSet> results(stack_.size());
    for (size_t set = 0; set < stack_.size(); ++set) {
      CarrySet(static_cast<uint32_t>(set), &results[set]);
    }
    return results;
  }

 private:
  Script& ScriptNamed(std::u16string_view name) {
    const auto found = scriptIndex_.find(std::u16string(name));
    if (found != scriptIndex_.end()) return scripts_[found->second];
    scriptIndex_.emplace(std::u16string(name), static_cast<uint32_t>(scripts_.size()));
    Script& script = scripts_.emplace_back();
    script.name = name;
    script.nodes.emplace_back();  // kEnd
    std::u16string second;
    const std::vector<KeyedLines::LineId> lines = shipped_.FindLinesWithScript(name);
    script.nodes.reserve(lines.size() + 1);
    script.shipped.keys.reserve(lines.size() + 1);
    for (const KeyedLines::LineId line : lines) {
      const uint32_t node = script.NewNode(kNone, false);
      script.LinkBefore(node, kEnd);
      LineKey& key = script.shipped.Key(node);
      // Most lines' numbers are read without their text.
      if (shipped_.PlainSecondNumber(line, &key.number)) {
        key.present = true;
        key.hasSecond = true;
      } else {
        const bool hasSecond = shipped_.SecondToken(line, second);
        script.SetKey(key, hasSecond, second);
      }
      ++script.shipped.lineCount;
    }
    // Built once here, the index comes with every copy of the shipped reading.
    BuildIndex(script, script.shipped);
    script.current = script.shipped;
    return script;
  }
  uint32_t IndexOf(const Script& script) const {
    return static_cast<uint32_t>(&script - scripts_.data());
  }

  // The sets the set's author read the file as leaving it: those it names, and theirs.
  std::set<uint32_t> BaseOf(uint32_t set) const {
    std::set<uint32_t> base;
    std::vector<size_t> todo = stack_[set].writtenOnTopOf;
    while (!todo.empty()) {
      const size_t named = todo.back();
      todo.pop_back();
      if (named >= set || !base.insert(static_cast<uint32_t>(named)).second) continue;
      todo.insert(todo.end(), stack_[named].writtenOnTopOf.begin(),
                  stack_[named].writtenOnTopOf.end());
    }
    return base;
  }
  bool Sees(uint32_t other) const { return other == set_ || base_.count(other) != 0; }

  // The set's author's reading of the script: as shipped, or as the sets of its base left it.
  Reading& AuthorReading(Script& script) {
    const uint32_t index = IndexOf(script);
    const auto found = readings_.find(index);
    if (found != readings_.end()) return found->second;
    Reading& reading = readings_.emplace(index, script.shipped).first->second;
    for (const uint32_t set : base_) {
      for (const Intent& intent : intents_[set]) {
        if (intent.script != index) continue;
        Named named;
        if (!NameOnReading(script, reading, intent, &named)) continue;
        Commit(script, reading, named.located, intent.node, intent.keyTokenCount, intent.hasSecond,
               named.second, [](uint32_t) {});
      }
    }
    return reading;
  }

  void CarrySet(uint32_t set, CarriedSet* result) {
    set_ = set;
    base_ = BaseOf(set);
    readings_.clear();
    result_ = result;
    const SetOnFile& onFile = stack_[set];
    result->patches.resize(onFile.patches.size());
    for (size_t patch = 0; patch < onFile.patches.size(); ++patch) {
      const PatchOnFile& patchOnFile = onFile.patches[patch];
      if (patchOnFile.steps == nullptr) continue;
      const PatchSteps& steps = *patchOnFile.steps;
      std::vector<StepDecision> decisions(steps.Size());
      bool anyChanged = false;
      for (size_t index = 0; index < steps.Size(); ++index) {
        const PatchStep step = steps.At(index);
        if (step.kind != PatchStep::Kind::kOperationLine) continue;
        place_ = {patch, index, step.lineNumber};
        decisions[index] = CarryStep(step, patchOnFile.keyTokenCount);
        anyChanged = anyChanged || decisions[index].changed;
      }
      if (anyChanged) result->patches[patch] = Rewritten(steps, decisions);
    }
  }

  static PatchSteps Rewritten(const PatchSteps& steps, const std::vector<StepDecision>& decisions) {
    PatchSteps rewritten;
    for (size_t index = 0; index < steps.Size(); ++index) {
      const PatchStep step = steps.At(index);
      const StepDecision& decision = decisions[index];
      if (step.kind == PatchStep::Kind::kFixStart) {
        rewritten.AddFixStart(step.fixId, step.text, step.operation, step.lineNumber);
      } else if (!decision.changed) {
        rewritten.AddStoredOperationLine(steps.StoredText(index), step.operation, step.lineNumber);
      } else if (!decision.dropped) {
        rewritten.AddOperationLine(decision.text, decision.operation, step.lineNumber);
      }
    }
    return rewritten;
  }

  void Conflict(KeyConflict::Kind kind, uint32_t earlierSet, const KeyTokens<char16_t>& key,
                int32_t keyTokenCount) {
    std::u16string keyText(key.first);
    if (keyTokenCount == 2) keyText.append(u";").append(key.second);
    for (const KeyConflict& known : result_->conflicts) {
      if (known.kind == kind && known.earlierSet == earlierSet &&
          known.place.patch == place_.patch && known.place.step == place_.step) {
        return;
      }
    }
    result_->conflicts.push_back({kind, place_, std::move(keyText), earlierSet});
  }

  // The set to name for a line that no key names: the one that added the line holding its key,
  // or the last that renumbered the script.
  uint32_t Blamed(const Script& script, uint32_t holder) const {
    if (holder != kNone && script.nodes[holder].addedBy != kNone) {
      return script.nodes[holder].addedBy;
    }
    for (auto it = script.renumberedBy.rbegin(); it != script.renumberedBy.rend(); ++it) {
      if (*it != set_) return *it;
    }
    return set_ == 0 ? 0 : set_ - 1;
  }

  StepDecision CarryStep(const PatchStep& step, int32_t keyTokenCount) {
    StepDecision unchanged;
    const KeyTokens<char16_t> key = SplitKeyTokens(step.text);
    const bool shorter = IsShorterThanKey(step.text, keyTokenCount);
    Script* script = key.count >= 1 ? &ScriptNamed(key.first) : nullptr;
    if (script == nullptr) {
      // A line without tokens: an Append adds it to no script, the others pass it over.
      if (step.operation != PatchOperation::kAppend && !shorter) {
        result_->failures.push_back({place_, LineFailure::kUnexpectedKeyTokenCount});
      }
      return unchanged;
    }
    const bool readsTheFile = ReadsTheFile(*script);
    Reading& authors = readsTheFile ? script->current : AuthorReading(*script);
    const Located located = Locate(script, &authors, step.operation, keyTokenCount, key, shorter);
    using What = Located::What;
    if (located.what == What::kFailed) {
      result_->failures.push_back({place_, located.failure});
      return unchanged;
    }
    if (located.what == What::kPassedOver) {
      // It changes nothing on its author's reading; where its key finds a line on the file, it
      // is left out.
      const Located there =
          Locate(script, &script->current, step.operation, keyTokenCount, key, shorter);
      if (there.what == What::kPassedOver || there.what == What::kFailed) return unchanged;
      return {true, true, step.operation, {}};
    }

    Intent intent;
    intent.script = IndexOf(*script);
    intent.operation = step.operation;
    intent.keyTokenCount = keyTokenCount;
    intent.node = located.node;
    intent.afterPredecessor = located.what == What::kInsertedAfter;
    intent.hasSecond = key.count >= 2;
    intent.second = key.second;
    if (located.what == What::kAppended || located.what == What::kInsertedBefore ||
        located.what == What::kInsertedAfter) {
      intent.node = PlaceNewNode(*script, authors, located);
    }
    Commit(*script, authors, located, intent.node, keyTokenCount, intent.hasSecond, key.second,
           [](uint32_t) {});
    intents_[set_].push_back(intent);
    if (readsTheFile) NoteChange(*script, located, intent.node, keyTokenCount, false);
    if (readsTheFile || !stack_[set_].applied) return unchanged;
    return CarryIntent(*script, authors, intent, step, key);
  }

  // Adds the node of a line the operation adds: at the end for an Append, else in front of the
  // line that follows it on its author's reading (after every line of the earlier sets there).
  uint32_t PlaceNewNode(Script& script, const Reading& authors, const Located& located) {
    using What = Located::What;
    const uint32_t node = script.NewNode(set_, located.what == What::kAppended);
    if (located.what == What::kAppended) {
      script.LinkAtTail(node);
      return node;
    }
    uint32_t next = located.node;
    if (located.what == What::kInsertedAfter) {
      next = script.nodes[located.node].next;
      while (next != kNone && next != kEnd && !authors.Present(next)) {
        next = script.nodes[next].next;
      }
    }
    if (next == kNone) {
      script.LinkAtTail(node);
    } else {
      script.LinkBefore(node, next);
    }
    return node;
  }

  // The conflicts of the intent with the earlier sets, seen before it is applied to the file.
  void NoteConflicts(Script& script, const Reading& authors, const Intent& intent,
                     const KeyTokens<char16_t>& key) {
    using Kind = KeyConflict::Kind;
    const Reading& current = script.current;
    const bool replace = intent.operation == PatchOperation::kReplace;
    switch (intent.operation) {
      case PatchOperation::kReplace:
      case PatchOperation::kRemove: {
        const Node& line = script.nodes[intent.node];
        if (!current.Present(intent.node)) {
          // Removed by a set its author did not read, or added by one that is not applied.
          const uint32_t by = line.removedBy != kNone ? line.removedBy : line.addedBy;
          if (by != kNone && (line.removedBy == kNone || !Sees(by))) {
            Conflict(replace ? Kind::kReplaceOfRemoved : Kind::kRemoveOfRemoved, by, key,
                     intent.keyTokenCount);
          }
        } else if (line.replacedBy != kNone && !Sees(line.replacedBy)) {
          Conflict(replace ? Kind::kReplaceOfReplaced : Kind::kRemoveOfReplaced, line.replacedBy,
                   key, intent.keyTokenCount);
        }
        return;
      }
      case PatchOperation::kInsert:
        // The lines of earlier sets between this one and the line before it on its author's
        // reading went in at the same place.
        for (uint32_t n = script.nodes[intent.node].prev; n != kNone; n = script.nodes[n].prev) {
          if (authors.Present(n)) break;
          const uint32_t addedBy = script.nodes[n].addedBy;
          if (current.Present(n) && addedBy != kNone && !Sees(addedBy)) {
            Conflict(Kind::kInsertAtSamePlace, addedBy, key, intent.keyTokenCount);
          }
        }
        return;
      case PatchOperation::kAppend:
        for (const uint32_t set : script.renumberedBy) {
          if (!Sees(set)) Conflict(Kind::kAppendedLineRenumbered, set, key, intent.keyTokenCount);
        }
        // Lines appended to one script by two sets follow each other in the order applied.
        for (const uint32_t set : script.appendedBy) {
          if (!Sees(set)) Conflict(Kind::kInsertAtSamePlace, set, key, intent.keyTokenCount);
        }
        return;
      default:
        return;
    }
  }

  // Notes on the file's lines and script what the set's line did there, for the later sets'
  // conflicts.
  void NoteChange(Script& script, const Located& located, uint32_t node, int32_t keyTokenCount,
                  bool renumbered) {
    using What = Located::What;
    if (script.changedBy.empty() || script.changedBy.back() != set_) {
      script.changedBy.push_back(set_);
    }
    if (located.what == What::kAppended &&
        (script.appendedBy.empty() || script.appendedBy.back() != set_)) {
      script.appendedBy.push_back(set_);
    }
    if (located.what == What::kReplaced) script.nodes[node].replacedBy = set_;
    if (located.what == What::kRemoved) script.nodes[node].removedBy = set_;
    const bool renumbers = located.what == What::kInsertedBefore ||
                           (located.what == What::kRemoved && keyTokenCount == 2);
    if ((renumbers || renumbered) &&
        (script.renumberedBy.empty() || script.renumberedBy.back() != set_)) {
      script.renumberedBy.push_back(set_);
    }
  }

  // Whether the set's author read the script as the file holds it: read on the game as shipped,
  // in a script that only the set itself changed so far. Its lines then stay as written, and
  // are applied to the file's reading alone.
  bool ReadsTheFile(const Script& script) const {
    return base_.empty() && stack_[set_].applied &&
           std::all_of(script.changedBy.begin(), script.changedBy.end(),
                       [&](uint32_t set) { return set == set_; });
  }

  StepDecision CarryIntent(Script& script, const Reading& authors, const Intent& intent,
                           const PatchStep& step, const KeyTokens<char16_t>& key) {
    using Kind = KeyConflict::Kind;
    NoteConflicts(script, authors, intent, key);
    Reading& current = script.current;
    Named named;
    if (!NameOnReading(script, current, intent, &named)) {
      if (intent.operation == PatchOperation::kInsert ||
          current.Present(intent.node)) {  // a removed line is told as a conflict already
        const uint32_t holder =
            intent.keyTokenCount == 2 && current.Present(intent.node)
                ? FindBySequence(script, current, script.SecondText(current.keys[intent.node]))
                : kNone;
        Conflict(Kind::kNoKeyNamesIt, Blamed(script, holder), key, intent.keyTokenCount);
      }
      return {true, true, step.operation, {}};
    }
    bool renumbered = false;
    Commit(script, current, named.located, intent.node, intent.keyTokenCount, intent.hasSecond,
           named.second, [&](uint32_t moved) {
             renumbered = true;
             const Node& node = script.nodes[moved];
             if (node.appended && node.addedBy != kNone && !Sees(node.addedBy)) {
               Conflict(Kind::kAppendedLineRenumbered, node.addedBy, key, intent.keyTokenCount);
             }
           });
    NoteChange(script, named.located, intent.node, intent.keyTokenCount, renumbered);

    StepDecision decision;
    decision.operation = named.operation;
    const bool rekeyed = intent.keyTokenCount == 2 && named.second != key.second;
    if (!rekeyed && named.operation == step.operation) return decision;
    decision.changed = true;
    decision.text = step.text;
    if (rekeyed) {
      decision.text.replace(key.secondOffset, key.second.size(), named.second);
      NoteRecordingNames(script.name, named, key.second, step.fixId);
    }
    return decision;
  }

  void NoteRecordingNames(std::u16string_view script, const Named& named,
                          std::u16string_view authored, std::u16string_view fixId) {
    if (WantsNewRecording(named.operation)) {
      result_->recordingNames.push_back({AddedAudioFileName(script, named.second, fixId),
                                         AddedAudioFileName(script, authored, fixId)});
    }
    if (named.operation == PatchOperation::kReplace || named.operation == PatchOperation::kRemove) {
      result_->recordingNames.push_back({RemovedAudioFileName(script, named.second, fixId),
                                         RemovedAudioFileName(script, authored, fixId)});
    }
  }

  const KeyedLines& shipped_;
  const std::vector<SetOnFile>& stack_;
  std::vector<Script> scripts_;
  std::unordered_map<std::u16string, uint32_t> scriptIndex_;
  std::vector<std::vector<Intent>> intents_;  // of each set carried so far
  // The set in hand: its place, its base, its author's readings of the scripts, its result and
  // the step in hand.
  uint32_t set_ = 0;
  std::set<uint32_t> base_;
  std::unordered_map<uint32_t, Reading> readings_;
  CarriedSet* result_ = nullptr;
  StepPlace place_;
};

}  // namespace

std::vector<CarriedSet> CarryKeys(const KeyedLines& shipped, const std::vector<SetOnFile>& stack) {
  return Carrier(shipped, stack).Run();
}

void UseAuthoredRecordingNames(const std::vector<CarriedRecordingName>& names,
                               AudioFileMap* audioFileMap) {
  if (names.empty()) return;
  std::unordered_map<std::u16string, std::u16string> authored;
  for (const CarriedRecordingName& name : names) authored.emplace(name.carried, name.authored);
  const auto rename = [&](std::u16string& name, bool wanted) {
    if (!wanted) return;
    const auto found = authored.find(name);
    if (found != authored.end()) name = found->second;
  };
  std::vector<std::pair<std::u16string, std::u16string>> entries = audioFileMap->Entries();
  audioFileMap->Clear();
  for (auto& [key, value] : entries) {
    rename(key, IsRemovalName(key));
    rename(value, IsNewRecordingName(value));
    audioFileMap->Set(key, value);
  }
}

}  // namespace tavro
