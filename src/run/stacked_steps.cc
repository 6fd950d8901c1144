/*
 * Turns one set's keys, carried through the sets applied before it, into what the Patcher uses.
 * Carry visits each copy of the set once and runs CarryKeys over the copy's stack. From the last
 * carried set it files the steps and the failures under (patch path, copy), and collects the
 * conflicts and the recording names. UseIn gives the Patcher a lookup over those entries. The
 * lookup captures this, so the object must outlive the Patcher's use of it. ConflictLine words
 * each conflict for the console.
 */
#include "run/stacked_steps.h"

#include <set>

#include "platform/path.h"

namespace tavro {

std::u16string ConflictLine(const StackConflict& conflict) {
  const std::u16string later = u"'" + conflict.later + u"'";
  const std::u16string earlier = u"the applied '" + conflict.earlier + u"'";
  const std::u16string line = u"line " + conflict.key + u" of '" + conflict.gameFile + u"'";
  using Kind = KeyConflict::Kind;
  switch (conflict.kind) {
    case Kind::kReplaceOfReplaced:
      return u"-> " + later + u" and " + earlier + u" both replace " + line +
             u": the later one's line is kept.";
    case Kind::kReplaceOfRemoved:
      return u"-> " + later + u" replaces " + line + u", which " + earlier +
             u" removed: the line stays removed.";
    case Kind::kRemoveOfReplaced:
      return u"-> " + later + u" removes " + line + u", which " + earlier +
             u" replaced: the line is removed.";
    case Kind::kRemoveOfRemoved:
      return u"-> " + later + u" and " + earlier + u" both remove " + line +
             u": it is removed once.";
    case Kind::kInsertAtSamePlace:
      return u"-> " + later + u" and " + earlier + u" both insert lines before " + line +
             u": the later one's lines go after the earlier one's.";
    case Kind::kAppendedLineRenumbered:
      return u"-> " + later + u" and " + earlier + u" meet at " + line +
             u": one appends that line to a script the other renumbers, so where it ends up "
             u"depends on the order they are applied in.";
    case Kind::kNoKeyNamesIt:
      return u"-> " + later + u" changes " + line + u", which no key names any more once " +
             earlier + u" changed the script: that line of " + later + u" is left out.";
  }
  // Reached only for a kind none of the cases above names.
  return {};
}

bool StackedSteps::Carry(SetStack& stack, size_t place, const std::u16string& gameDirectory,
                         std::u16string* why) {
  // Kept for UseIn, which turns the Patcher's game paths back into relative copies.
  gameDirectory_ = gameDirectory;
  const SetStack::Set& set = stack.At(place);
  std::vector<std::u16string> copies;
  std::set<std::u16string> seen;
  for (const std::vector<std::u16string>& patchCopies : set.copies) {
    for (const std::u16string& copy : patchCopies) {
      // Removes duplicates and keeps the first-seen order, so a copy named by several patches is
      // carried once.
      if (seen.insert(copy).second) copies.push_back(copy);
    }
  }
  CopyStack copyStack;
  for (const std::u16string& copy : copies) {
    // A copy no set before it changed, and a set written on the game as shipped: its keys name
    // the lines they always named.
    if (!stack.Changes(copy, place) && set.writtenOnTopOf.empty()) continue;
    // A failure here ends Carry at once; entries filed for earlier copies stay.
    if (!stack.ForCopy(copy, place + 1, &copyStack, why)) return false;
    std::vector<CarriedSet> carried = CarryKeys(copyStack.shipped, copyStack.stack);
    // The set being carried is the last one of its copy's stack.
    CarriedSet& last = carried.back();
    const std::vector<size_t>& patches = copyStack.patches.back();
    const auto entry = [&](size_t patch) -> CarriedSteps& {
      // k indexes the copy's patches; patches[k] maps it to the set's own patch list for the path.
      // Using operator[] creates the entry on first use.
      return steps_[{set.patches[patches[patch]]->path, copy}];
    };
    // Bounded by both lists. A patch with no carried steps keeps a null steps pointer and only its
    // failures.
    for (size_t k = 0; k < patches.size() && k < last.patches.size(); ++k) {
      if (!last.patches[k]) continue;
      // owned_ is a deque, so the pointers stored in steps_ stay valid as more are appended.
      owned_.push_back(std::move(*last.patches[k]));
      entry(k).steps = &owned_.back();
    }
    for (const CarryFailure& failure : last.failures) {
      // Keyed by line number; emplace keeps the first failure for a repeated line.
      entry(failure.place.patch).failures.emplace(failure.place.lineNumber, failure.failure);
    }
    for (const KeyConflict& conflict : last.conflicts) {
      // earlierSet indexes copyStack.sets, which gives the earlier set's place in the stack.
      conflicts_.push_back({conflict.kind, set.name,
                            stack.At(copyStack.sets[conflict.earlierSet]).name, copy,
                            conflict.key});
    }
    recordingNames_.insert(recordingNames_.end(), last.recordingNames.begin(),
                           last.recordingNames.end());
  }
  return true;
}

void StackedSteps::UseIn(Patcher& patcher) const {
  // With nothing carried, the Patcher gets no lookup at all.
  if (steps_.empty()) return;
  patcher.SetCarriedSteps([this](const std::u16string& patchFile,
                                 const std::u16string& gameFile) -> const CarriedSteps* {
    // A null result makes the Patcher use the patch file's steps as read for that copy.
    const auto found = steps_.find({patchFile, RelativePath(gameDirectory_, gameFile)});
    return found == steps_.end() ? nullptr : &found->second;
  });
}

}  // namespace tavro
