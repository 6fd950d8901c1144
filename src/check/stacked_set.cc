#include "check/stacked_set.h"

#include <unordered_map>
#include <utility>

#include "check/diagnostics.h"
#include "content/split_line.h"
#include "platform/path.h"
#include "record/set_stack.h"

namespace tavro {
namespace {

// A line's key as the findings quote it: "script;number", or the one token of a one-token key.
std::u16string KeyText(std::u16string_view line, int32_t keyTokenCount) {
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  std::u16string text(key.first);
  if (keyTokenCount == 2 && key.count >= 2) {
    text += u';';
    text += key.second;
  }
  return text;
}

// The key of each operation line of steps, by its line number.
std::unordered_map<uint32_t, std::u16string> KeysByLine(const PatchSteps& steps,
                                                        int32_t keyTokenCount) {
  std::unordered_map<uint32_t, std::u16string> keys;
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    if (step.kind == PatchStep::Kind::kOperationLine) {
      keys.emplace(step.lineNumber, KeyText(step.text, keyTokenCount));
    }
  }
  return keys;
}

// The first operation line of authored whose carried key differs between the two readings: the
// line it changes in the game differs (a line left out changes none).
std::optional<OtherReading> FirstOtherReading(const PatchSteps& authored,
                                              const PatchSteps& asShipped, const PatchSteps& onTop,
                                              int32_t keyTokenCount) {
  const std::unordered_map<uint32_t, std::u16string> shipped = KeysByLine(asShipped, keyTokenCount);
  const std::unordered_map<uint32_t, std::u16string> top = KeysByLine(onTop, keyTokenCount);
  const auto keyAt = [](const std::unordered_map<uint32_t, std::u16string>& keys, uint32_t line) {
    const auto found = keys.find(line);
    return found == keys.end() ? std::u16string() : found->second;
  };
  for (size_t i = 0; i < authored.Size(); ++i) {
    const PatchStep step = authored.At(i);
    if (step.kind != PatchStep::Kind::kOperationLine) continue;
    std::u16string a = keyAt(shipped, step.lineNumber);
    std::u16string b = keyAt(top, step.lineNumber);
    if (a != b) {
      return OtherReading{step.lineNumber, KeyText(step.text, keyTokenCount), std::move(a),
                          std::move(b)};
    }
  }
  return std::nullopt;
}

// "'A'", "'A' and 'B'", "'A', 'B' and 'C'".
std::u16string Listed(const std::vector<std::u16string>& texts) {
  std::u16string listed;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) listed += i + 1 == texts.size() ? u" and " : u", ";
    listed += Quoted(texts[i]);
  }
  return listed;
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
  for (const PreparedPatch& patch : prepared) {
    for (const std::u16string& gameFile : patch.gameFiles) {
      const std::u16string relative = RelativePath(gameDirectory, gameFile);
      if (copies_.count(gameFile) != 0 || !stack.Changes(relative, applied)) continue;
      CopyStack copyStack;
      if (!stack.ForCopy(relative, stack.Size(), &copyStack, why)) {
        copies_.clear();
        return false;
      }
      std::vector<CarriedSet> carried = CarryKeys(copyStack.shipped, copyStack.stack);
      Copy& copy = copies_[gameFile];
      copy.carried = std::move(carried.back());
      copy.patches = copyStack.patches.back();
      for (const CarriedRecordingName& names : copy.carried.recordingNames) {
        copy.authoredNames.emplace(names.carried, names.authored);
      }
      for (const size_t place : copyStack.sets) copy.setNames.push_back(stack.At(place).name);
      // Read on the game as shipped: the same set read on top of every set that changed the
      // copy, to tell where that names other lines.
      SetOnFile& last = copyStack.stack.back();
      std::vector<CarriedSet> onTop;
      if (last.writtenOnTopOf.empty()) {
        for (size_t i = 0; i + 1 < copyStack.stack.size(); ++i) {
          if (!copyStack.stack[i].applied) continue;
          last.writtenOnTopOf.push_back(i);
          copy.changedBy.push_back(copy.setNames[i]);
        }
        onTop = CarryKeys(copyStack.shipped, copyStack.stack);
      }
      for (size_t k = 0; k < copy.patches.size(); ++k) {
        const PreparedPatch& own = prepared[copy.patches[k]];
        std::optional<PatchSteps>& carriedSteps = copy.carried.patches[k];
        std::optional<OtherReading>& other = copy.otherReadings.emplace_back();
        if (!onTop.empty()) {
          const std::optional<PatchSteps>& top = onTop.back().patches[k];
          other = FirstOtherReading(own.steps, carriedSteps ? *carriedSteps : own.steps,
                                    top ? *top : own.steps, own.header.keyTokenCount);
        }
        CarriedSteps& steps = copy.steps.emplace_back();
        if (carriedSteps) {
          steps.steps = &copy.owned.emplace_back(std::move(*carriedSteps));
          carriedSteps.reset();
        }
      }
      for (const CarryFailure& failure : copy.carried.failures) {
        copy.steps[failure.place.patch].failures.emplace(failure.place.lineNumber, failure.failure);
      }
    }
  }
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

std::u16string ReadAsShippedText(std::u16string_view gameFile,
                                 const std::vector<std::u16string>& appliedFrom,
                                 const OtherReading& example) {
  const bool one = appliedFrom.size() == 1;
  const std::u16string those = one ? u"that patch" : u"those patches";
  std::vector<std::u16string> lines;
  for (const std::u16string& folder : appliedFrom) {
    lines.push_back(std::u16string(kWrittenOnTopOf) + u" " + SetStack::DeclaredName(folder));
  }
  const auto changes = [](const std::u16string& key) {
    return key.empty() ? std::u16string(u"no line") : u"the line " + Quoted(key);
  };
  return u"the keys of this patch file name lines of " + Quoted(gameFile) + u" as shipped, not " +
         u"as " + (one ? u"the patch" : u"the patches") + u" applied from " + Listed(appliedFrom) +
         u" left it: the key " + Quoted(example.authored) + u" at line " +
         NumberText(example.lineNumber) + u" changes " + changes(example.asShipped) +
         u" of this game, and would change " + changes(example.onTop) + u" read on top of " +
         those + u"; if the keys count on the lines as " + those + u" left them, add " +
         (one ? u"the line " : u"the lines ") + Listed(lines) + u" before '[FileToPatch]'";
}

}  // namespace tavro
