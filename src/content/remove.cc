#include <utility>
#include <vector>

#include "content/line_operations.h"
#include "content/number_text.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

namespace {

// Sets the rename of target to the file that supplies name at present (name itself when no
// entry does). Unless that supplier is itself a key of the map, the entry for name goes at
// once, and the later lookups of this Remove no longer see it. source is scratch space.
template <typename AddRename>
void CarryRecording(AudioFileMap& audioFileMap, const std::u16string& name, std::u16string& source,
                    AddRename addRename) {
  if (!audioFileMap.Find(name, &source)) {
    addRename(name);
    return;
  }
  if (!audioFileMap.Contains(source)) audioFileMap.Erase(name);
  addRename(source);
}

bool RemoveByFirstToken(OperationContext& context, std::u16string_view key, LineFailure* failure) {
  const KeyedLines::LineId found = context.content.FindLineByFirstToken(key);
  if (found == KeyedLines::kNoLine) {
    return Fail(failure, LineFailure::kKeyNotInUse);
  }
  context.content.Erase(found);
  return true;
}

bool RemoveBySequence(OperationContext& context, std::u16string_view fixId,
                      std::u16string_view script, std::u16string_view sequence) {
  KeyedLines& content = context.content;
  // A missing script or key is not an error for two-token keys.
  const std::vector<KeyedLines::LineId> scriptLines = content.FindLinesWithScript(script);
  const KeyedLines::LineId removed =
      scriptLines.empty() ? KeyedLines::kNoLine : content.FindLineBySequence(script, sequence);
  if (removed == KeyedLines::kNoLine) {
    if (context.notes != nullptr) context.notes->keyNotFound = true;
    return true;
  }
  const int32_t number = ReadNumber(sequence);
  if (context.notes != nullptr) context.notes->renumbered = true;

  // Close the gap: every line of the script above that number moves one down, wherever it
  // stands. The removed line itself reads as number and keeps its text until it is erased.
  Renames renames;
  std::u16string source;
  // The names whose entries the lookups kept (their supplier is a key of the map), with their
  // numbers: one that no line holds once the gap is closed (the script's last number, or the
  // removed line's) would still give that name a recording, which the staging would copy.
  std::vector<std::pair<std::u16string, int32_t>> kept;
  Renumber(context, script, scriptLines, number, Renumbering::kCloseGap,
           [&](const std::u16string& oldName, std::u16string_view newSequence) {
             CarryRecording(
                 context.audioFileMap, oldName, source,
                 [&](std::u16string_view supplier) { renames.Add(script, newSequence, supplier); });
             if (context.audioFileMap.Contains(oldName)) {
               kept.emplace_back(oldName, WrapAdd(ReadNumber(newSequence), 1));
             }
           });
  content.Erase(removed);

  if (context.recordAudio) {
    const std::u16string removedName = RemovedAudioFileName(script, sequence, fixId);
    const std::u16string name = AudioFileName(script, sequence);
    CarryRecording(context.audioFileMap, name, source,
                   [&](std::u16string_view supplier) { renames.Add(removedName, supplier); });
    if (context.audioFileMap.Contains(name)) kept.emplace_back(name, number);
    for (const auto& [keptName, keptNumber] : kept) {
      if (content.FindLineBySequence(script, WriteNumber(keptNumber)) == KeyedLines::kNoLine) {
        context.audioFileMap.Erase(keptName);
      }
    }
    renames.MergeInto(context.audioFileMap);
  }
  return true;
}

}  // namespace

bool Remove(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* failure) {
  return ApplyByKeySize(
      context, line, failure,
      [&](std::u16string_view key) { return RemoveByFirstToken(context, key, failure); },
      [&](std::u16string_view script, std::u16string_view sequence) {
        return RemoveBySequence(context, fixId, script, sequence);
      });
}

}  // namespace tavro
