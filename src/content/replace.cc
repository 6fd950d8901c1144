#include "content/line_operations.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

bool Replace(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
             LineFailure* failure) {
  if (PassedOverAsShort(context, line)) return true;
  const KeyTokens<char16_t> key = SplitKeyTokens(line);

  KeyedLines::LineId found = KeyedLines::kNoLine;
  switch (context.keyTokenCount) {
    case 1:
      found = context.content.FindLineByFirstToken(key.first);
      break;
    case 2:
      found = context.content.FindLineBySequence(key.first, key.second);
      break;
    default:
      return Fail(failure, LineFailure::kUnexpectedKeyTokenCount);
  }
  // A key that no line holds is not worth a message.
  if (found == KeyedLines::kNoLine) {
    if (context.notes != nullptr) context.notes->keyNotFound = true;
    return true;
  }
  if (context.notes != nullptr) {
    context.notes->alreadyThere = context.content.LineEquals(found, line);
  }

  context.content.Replace(found, line);

  if (context.keyTokenCount == 2 && context.recordAudio &&
      WantsNewRecording(PatchOperation::kReplace)) {
    // The fix's recording takes the line's name; whatever supplied the old recording is listed
    // under the fix's removal name so that it gets deleted.
    AudioFileMap& audioFileMap = context.audioFileMap;
    const std::u16string name = AudioFileName(key.first, key.second);
    std::u16string oldSource;
    if (!audioFileMap.Find(name, &oldSource)) oldSource = name;
    audioFileMap.Set(RemovedAudioFileName(key.first, key.second, fixId), oldSource);
    audioFileMap.Set(name, NewRecording(context, key.first, key.second, fixId));
    if (context.notes != nullptr) context.notes->replacedRecording = oldSource;
  }
  return true;
}

}  // namespace tavro
