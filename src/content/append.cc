#include "content/line_operations.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

bool Append(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* /*failure: Append never fails*/) {
  // The line goes in whatever it holds; its key is neither checked nor looked up.
  context.content.Append(line);

  if (IsShorterThanKey(line, context.keyTokenCount)) return true;
  if (context.keyTokenCount == 2 && context.recordAudio) {
    const KeyTokens<char16_t> key = SplitKeyTokens(line);
    context.audioFileMap.Set(AudioFileName(key.first, key.second),
                             AddedAudioFileName(key.first, key.second, fixId));
  }
  return true;
}

}  // namespace tavro
