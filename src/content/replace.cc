#include "content/line_operations.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

int Replace(OperationContext& context, std::u16string_view line, std::u16string_view fixId) {
  const std::vector<std::u16string_view> tokens = SplitLine(line);
  if (HasFewerTokensThanKey(tokens.size(), context.keyTokenCount)) return 0;

  size_t index = GameFileContent::kNotFound;
  switch (context.keyTokenCount) {
    case 1:
      index = context.content.FindLineByFirstToken(tokens[0]);
      break;
    case 2:
      index = context.content.FindLineBySequence(tokens[0], tokens[1]);
      break;
    default:
      return FailLine(context.log, line, kUnexpectedKeyTokenCount);
  }
  // A key that no line holds is not worth a message.
  if (index == GameFileContent::kNotFound) return 0;

  context.content.Replace(index, std::u16string(line));

  if (context.keyTokenCount == 2 && IsRecordingAudio(context)) {
    // The fix's recording takes the line's name; whatever supplied the old recording is listed
    // under the fix's removal name so that it gets deleted.
    AudioFileMap& audioFileMap = context.audioFileMap;
    std::u16string name = AudioFileName(tokens[0], tokens[1]);
    const auto supplied = audioFileMap.find(name);
    std::u16string oldSource = supplied != audioFileMap.end() ? supplied->second : name;
    audioFileMap.insert_or_assign(RemovedAudioFileName(tokens[0], tokens[1], fixId),
                                  std::move(oldSource));
    audioFileMap.insert_or_assign(std::move(name), AddedAudioFileName(tokens[0], tokens[1], fixId));
  }
  return 0;
}

}  // namespace tavro
