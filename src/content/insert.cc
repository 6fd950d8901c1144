#include "content/line_operations.h"
#include "content/number_text.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

namespace {

bool InsertByFirstToken(OperationContext& context, std::u16string_view line,
                        std::u16string_view fixId, std::u16string_view script,
                        LineFailure* failure) {
  // Every line that starts with the token counts, even one that holds nothing but its key.
  if (!context.content.FindLinesWithScript(script).empty()) {
    return Fail(failure, LineFailure::kKeyInUse);
  }
  return Append(context, line, fixId, failure);
}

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
    if (context.recordAudio) {
      const std::u16string added = AddedAudioFileName(script, sequence, fixId);
      context.audioFileMap.Set(AudioFileName(script, sequence), added);
      if (context.notes != nullptr) context.notes->newRecording = added;
    }
    return true;
  }

  // The key is taken: shift every line of the script from that number upward, wherever it
  // stands. Only the sequence number's text changes; each renumbered line keeps its recording:
  // whatever supplies its old name now, or the file of that name itself.
  if (context.notes != nullptr) context.notes->alreadyThere = content.LineEquals(inUse, line);
  Renames renames;
  // The names the renumbered lines leave. Each is taken again by the line that moves up into
  // it, except where the script has a gap: an entry left there would hand the recording to a
  // key no line holds, and the line that now has it would end up silent.
  Renames vacated;
  SequenceOfLine oldSequence;
  std::u16string oldName;
  std::u16string source;
  for (KeyedLines::LineId scriptLine : scriptLines) {
    if (!oldSequence.Read(content, scriptLine)) continue;
    const int32_t oldNumber = oldSequence.Number();
    if (oldNumber < number) continue;
    const std::u16string newSequence = WriteNumber(WrapAdd(oldNumber, 1));
    if (context.recordAudio) {
      oldName.clear();
      AppendAudioFileName(script, oldSequence.Text(), oldName);
      const bool supplied = context.audioFileMap.Find(oldName, source);
      renames.Add(script, newSequence, supplied ? source : oldName);
      if (supplied) vacated.Add(oldName, u"");
    }
    content.ReplaceSecondToken(scriptLine, newSequence);
  }
  content.InsertBefore(inUse, line);

  if (context.recordAudio) {
    const std::u16string added = AddedAudioFileName(script, sequence, fixId);
    renames.Add(script, sequence, added);
    vacated.EraseFrom(context.audioFileMap);
    renames.MergeInto(context.audioFileMap);
    if (context.notes != nullptr) context.notes->newRecording = added;
  }
  return true;
}

}  // namespace

bool Insert(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* failure) {
  if (PassedOverAsShort(context, line)) return true;
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  switch (context.keyTokenCount) {
    case 1:
      return InsertByFirstToken(context, line, fixId, key.first, failure);
    case 2:
      return InsertBySequence(context, line, fixId, key.first, key.second, failure);
    default:
      return Fail(failure, LineFailure::kUnexpectedKeyTokenCount);
  }
}

}  // namespace tavro
