#include "content/line_operations.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

bool Append(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* /*failure: Append never fails*/) {
  // The line goes in whatever it holds; its key is neither checked nor looked up (but for a
  // caller that asks for notes).
  if (context.notes != nullptr && !IsShorterThanKey(line, context.keyTokenCount)) {
    const KeyTokens<char16_t> key = SplitKeyTokens(line);
    const KeyedLines::LineId found =
        context.keyTokenCount == 1   ? context.content.FindLineByFirstToken(key.first)
        : context.keyTokenCount == 2 ? context.content.FindLineBySequence(key.first, key.second)
                                     : KeyedLines::kNoLine;
    if (found != KeyedLines::kNoLine) {
      context.notes->keyInUse = true;
      context.notes->alreadyThere = context.content.LineEquals(found, line);
    }
  }
  context.content.Append(line);

  if (PassedOverAsShort(context, line)) return true;
  if (context.keyTokenCount == 2 && context.recordAudio &&
      WantsNewRecording(PatchOperation::kAppend)) {
    const KeyTokens<char16_t> key = SplitKeyTokens(line);
    context.audioFileMap.Set(AudioFileName(key.first, key.second),
                             NewRecording(context, key.first, key.second, fixId));
  }
  return true;
}

}  // namespace tavro
