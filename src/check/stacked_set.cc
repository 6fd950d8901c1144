#include "check/stacked_set.h"

#include <set>
#include <utility>

#include "check/diagnostics.h"
#include "platform/path.h"
#include "record/set_stack.h"

namespace tavro {
namespace {

// steps without the operation lines at lines.
PatchSteps Without(const PatchSteps& steps, const std::set<uint32_t>& lines) {
  PatchSteps kept;
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    if (step.kind == PatchStep::Kind::kFixStart) {
      kept.AddFixStart(step.fixId, step.text, step.operation, step.lineNumber);
    } else if (lines.count(step.lineNumber) == 0) {
      kept.AddStoredOperationLine(steps.StoredText(i), step.operation, step.lineNumber);
    }
  }
  return kept;
}

}  // namespace

bool StackedSet::Carry(FileSystem& fs, const std::u16string& gameDirectory,
                       const std::vector<AppliedPatchSet>& history, const std::u16string& name,
                       const std::vector<PreparedPatch>& prepared, std::u16string* why) {
  copies_.clear();
  SetStack stack(fs, gameDirectory);
  if (!stack.AddApplied(history, why)) return false;
  const size_t applied = stack.Size();
  if (applied == 0) return true;
  stack.AddRead(name, prepared);
  std::map<std::u16string, Copy> copies;
  for (const PreparedPatch& patch : prepared) {
    for (const std::u16string& gameFile : patch.gameFiles) {
      const std::u16string relative = RelativePath(gameDirectory, gameFile);
      if (copies.count(gameFile) != 0 || !stack.Changes(relative, applied)) continue;
      CopyStack copyStack;
      if (!stack.ForCopy(relative, stack.Size(), &copyStack, why)) return false;
      std::vector<CarriedSet> carried = CarryKeys(copyStack.shipped, copyStack.stack);
      Copy& copy = copies[gameFile];
      copy.carried = std::move(carried.back());
      copy.patches = copyStack.patches.back();
      for (const CarriedRecordingName& names : copy.carried.recordingNames) {
        copy.authoredNames.emplace(names.carried, names.authored);
      }
      for (const size_t place : copyStack.sets) copy.setNames.push_back(stack.At(place).name);
      for (size_t k = 0; k < copy.patches.size(); ++k) {
        std::set<uint32_t> failing;
        for (const CarryFailure& failure : copy.carried.failures) {
          if (failure.place.patch == k) failing.insert(failure.place.lineNumber);
        }
        std::optional<PatchSteps>& carriedSteps = copy.carried.patches[k];
        if (failing.empty()) {
          copy.steps.push_back(std::move(carriedSteps));
        } else {
          copy.steps.emplace_back(
              Without(carriedSteps ? *carriedSteps : prepared[copy.patches[k]].steps, failing));
        }
        carriedSteps.reset();
      }
    }
  }
  copies_ = std::move(copies);
  return true;
}

const StackedSet::Copy* StackedSet::Of(const std::u16string& copy) const {
  const auto found = copies_.find(copy);
  return found == copies_.end() ? nullptr : &found->second;
}

std::optional<size_t> StackedSet::PlaceOf(const Copy& copy, size_t patch) {
  for (size_t k = 0; k < copy.patches.size(); ++k) {
    if (copy.patches[k] == patch) return k;
  }
  return std::nullopt;
}

std::vector<CarriedRecordingName> StackedSet::RecordingNames() const {
  std::vector<CarriedRecordingName> names;
  for (const auto& [gameFile, copy] : copies_) {
    names.insert(names.end(), copy.carried.recordingNames.begin(),
                 copy.carried.recordingNames.end());
  }
  return names;
}

std::u16string ConflictText(const KeyConflict& conflict, std::u16string_view gameFile,
                            std::u16string_view appliedFrom) {
  std::u16string_view what;
  switch (conflict.kind) {
    case KeyConflict::Kind::kReplaceOfReplaced:
      what =
          u"which replaced the same line: the player's run puts this line in place of that "
          u"patch's";
      break;
    case KeyConflict::Kind::kReplaceOfRemoved:
    case KeyConflict::Kind::kRemoveOfRemoved:
      what =
          u"which removed the same line: the player's run leaves it removed, and this line "
          u"changes nothing";
      break;
    case KeyConflict::Kind::kRemoveOfReplaced:
      what = u"which replaced the same line: the player's run removes that patch's line";
      break;
    case KeyConflict::Kind::kInsertAtSamePlace:
      what =
          u"which inserted lines at the same place: the player's run puts this line after "
          u"them";
      break;
    case KeyConflict::Kind::kAppendedLineRenumbered:
      what =
          u"where one of the two appends a line to the script and the other renumbers it: an "
          u"appended line keeps the number it was written with, so the game depends on the "
          u"order the two are applied in";
      break;
    case KeyConflict::Kind::kNoKeyNamesIt:
      what =
          u"after which no key names the line or the place it means (the lines around it "
          u"removed, or a line before it holding the same key): the player's run passes "
          u"this line over";
      break;
  }
  return u"the key " + Quoted(conflict.key) + u" of " + Quoted(gameFile) +
         u" conflicts with the patch applied from " + Quoted(appliedFrom) + u", " +
         std::u16string(what);
}

}  // namespace tavro
