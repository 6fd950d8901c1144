#include "content/line_operations.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

int Append(OperationContext& context, std::u16string_view line, std::u16string_view fixId) {
  // The line goes in whatever it holds; its key is neither checked nor looked up.
  context.content.Append(std::u16string(line));

  const std::vector<std::u16string_view> tokens = SplitLine(line);
  if (HasFewerTokensThanKey(tokens.size(), context.keyTokenCount)) return 0;
  if (context.keyTokenCount == 2 && IsRecordingAudio(context)) {
    context.audioFileMap.insert_or_assign(AudioFileName(tokens[0], tokens[1]),
                                          AddedAudioFileName(tokens[0], tokens[1], fixId));
  }
  return 0;
}

}  // namespace tavro
