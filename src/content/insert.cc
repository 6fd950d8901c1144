#include "content/line_operations.h"
#include "content/number_text.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

namespace {

bool InsertBySequence(OperationContext& context, std::u16string_view line,
                      std::u16string_view fixId, std::u16string_view script,
                      std::u16string_view sequence, LineFailure* failure) {
  KeyedLines& content = context.content;
  const std::vector<KeyedLines::LineId> scriptLines = content.FindLinesWithScript(script);
  if (scriptLines.empty()) {
    return Fail(failure, LineFailure::kNoScript);
  }
  const int32_t number = ReadNumber(sequence);
  const KeyedLines::LineId inUse = content.FindLineBySequence(script, sequence);

  if (inUse == KeyedLines::kNoLine) {
    // A free key goes directly after its predecessor, which is looked up by its number written
    // anew: "1;02" follows "1;1".
    const KeyedLines::LineId predecessor =
        content.FindLineBySequence(script, WriteNumber(WrapAdd(number, -1)));
    if (predecessor == KeyedLines::kNoLine) {
      return Fail(failure, LineFailure::kNoSequence);
    }
    content.InsertAfter(predecessor, line);
    if (context.recordAudio && WantsNewRecording(PatchOperation::kInsert)) {
      context.audioFileMap.Set(AudioFileName(script, sequence),
                               NewRecording(context, script, sequence, fixId));
    }
    return true;
  }

  // The key is taken: shift every line of the script from that number upward, wherever it
  // stands. Each renumbered line keeps its recording: whatever supplies its old name now, or
  // the file of that name itself.
  if (context.notes != nullptr) {
    context.notes->alreadyThere = content.LineEquals(inUse, line);
    context.notes->renumbered = true;
  }
  Renames renames;
  // The names the renumbered lines leave. Each is taken again by the line that moves up into
  // it, except where the script has a gap: an entry left there would hand the recording to a
  // key no line holds, and the line that now has it would end up silent.
  Renames vacated;
  std::u16string source;
  Renumber(context, script, scriptLines, number, Renumbering::kMakeRoom,
           [&](const std::u16string& oldName, std::u16string_view newSequence) {
             const bool supplied = context.audioFileMap.Find(oldName, &source);
             renames.Add(script, newSequence, supplied ? source : oldName);
             if (supplied) vacated.Add(oldName, u"");
           });
  content.InsertBefore(inUse, line);

  if (context.recordAudio) {
    if (WantsNewRecording(PatchOperation::kInsert)) {
      renames.Add(script, sequence, NewRecording(context, script, sequence, fixId));
    }
    vacated.EraseFrom(context.audioFileMap);
    renames.MergeInto(context.audioFileMap);
  }
  return true;
}

bool InsertByFirstToken(OperationContext& context, std::u16string_view line,
                        std::u16string_view fixId, std::u16string_view script,
                        LineFailure* failure) {
  // Every line that starts with the token counts, even one that holds nothing but its key.
  if (!context.content.FindLinesWithScript(script).empty()) {
    return Fail(failure, LineFailure::kKeyInUse);
  }
  return Append(context, line, fixId, failure);
}

}  // namespace

bool Insert(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* failure) {
  return ApplyByKeySize(
      context, line, failure,
      [&](std::u16string_view script) {
        return InsertByFirstToken(context, line, fixId, script, failure);
      },
      [&](std::u16string_view script, std::u16string_view sequence) {
        return InsertBySequence(context, line, fixId, script, sequence, failure);
      });
}

}  // namespace tavro
