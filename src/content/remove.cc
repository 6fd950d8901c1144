#include "content/line_operations.h"
#include "content/number_text.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

namespace {

// Sets renames[target] to the file that supplies name at present (name itself when no entry
// does). Unless that supplier is itself a key of the map, the entry for name goes at once, and
// the later lookups of this Remove no longer see it.
void CarryRecording(AudioFileMap& audioFileMap, AudioFileMap& renames, const std::u16string& name,
                    std::u16string target) {
  const auto supplied = audioFileMap.find(name);
  if (supplied == audioFileMap.end()) {
    renames.insert_or_assign(std::move(target), name);
    return;
  }
  const std::u16string source = supplied->second;
  renames.insert_or_assign(std::move(target), source);
  if (!audioFileMap.contains(source)) audioFileMap.erase(supplied);
}

int RemoveByFirstToken(OperationContext& context, std::u16string_view line,
                       std::u16string_view key) {
  const size_t index = context.content.FindLineByFirstToken(key);
  if (index == GameFileContent::kNotFound) {
    return FailLine(context.log, line,
                    u"!! can't find a position to remove as the primary key is not in use.");
  }
  context.content.Erase(index);
  return 0;
}

int RemoveBySequence(OperationContext& context, std::u16string_view fixId,
                     std::u16string_view script, std::u16string_view sequence) {
  GameFileContent& content = context.content;
  // A missing script or key is not an error for two-token keys.
  const std::vector<size_t> scriptLines = content.FindLinesWithScript(script);
  if (scriptLines.empty()) return 0;
  const size_t removed = content.FindLineBySequence(script, sequence);
  if (removed == GameFileContent::kNotFound) return 0;
  const int32_t number = ReadNumber(sequence);

  // Close the gap: every line of the script above that number moves one down, wherever it
  // stands. The removed line itself reads as number and keeps its text until it is erased.
  AudioFileMap renames;
  for (size_t index : scriptLines) {
    const std::u16string_view current = content.Line(index);
    const std::vector<Token> tokens = SplitLeadingTokens(current, 2);
    if (tokens.size() < 2) continue;
    const int32_t oldNumber = ReadNumber(tokens[1].text);
    if (oldNumber <= number) continue;
    const std::u16string newSequence = WriteNumber(WrapAdd(oldNumber, -1));
    if (IsRecordingAudio(context)) {
      CarryRecording(context.audioFileMap, renames, AudioFileName(tokens[0].text, tokens[1].text),
                     AudioFileName(tokens[0].text, newSequence));
    }
    // Last, since the tokens point into the line being replaced.
    content.Replace(index, RenumberedLine(current, tokens[1], newSequence));
  }
  content.Erase(removed);

  if (IsRecordingAudio(context)) {
    CarryRecording(context.audioFileMap, renames, AudioFileName(script, sequence),
                   RemovedAudioFileName(script, sequence, fixId));
    MergeRenames(renames, context.audioFileMap);
  }
  return 0;
}

}  // namespace

int Remove(OperationContext& context, std::u16string_view line, std::u16string_view fixId) {
  const std::vector<std::u16string_view> tokens = SplitLine(line);
  if (HasFewerTokensThanKey(tokens.size(), context.keyTokenCount)) return 0;
  switch (context.keyTokenCount) {
    case 1:
      return RemoveByFirstToken(context, line, tokens[0]);
    case 2:
      return RemoveBySequence(context, fixId, tokens[0], tokens[1]);
    default:
      return FailLine(context.log, line, kUnexpectedKeyTokenCount);
  }
}

}  // namespace tavro
