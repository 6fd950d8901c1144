#include "content/line_operations.h"
#include "content/number_text.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"

namespace tavro {

namespace {

int InsertByFirstToken(OperationContext& context, std::u16string_view line,
                       std::u16string_view fixId, std::u16string_view script) {
  // Every line that starts with the token counts, even one that holds nothing but its key.
  if (!context.content.FindLinesWithScript(script).empty()) {
    return FailLine(context.log, line,
                    u"!! can't find a position to insert as the primary key is already in use.");
  }
  return Append(context, line, fixId);
}

int InsertBySequence(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
                     std::u16string_view script, std::u16string_view sequence) {
  GameFileContent& content = context.content;
  const std::vector<size_t> scriptLines = content.FindLinesWithScript(script);
  if (scriptLines.empty()) {
    return FailLine(context.log, line, u"!! could not find specified script number.");
  }
  const int32_t number = ReadNumber(sequence);
  const size_t inUse = content.FindLineBySequence(script, sequence);

  if (inUse == GameFileContent::kNotFound) {
    // A free key goes directly after its predecessor, which is looked up by its number written
    // anew: "1;02" follows "1;1".
    const size_t predecessor = content.FindLineBySequence(script, WriteNumber(WrapAdd(number, -1)));
    if (predecessor == GameFileContent::kNotFound) {
      return FailLine(context.log, line, u"!! could not find specified sequence number.");
    }
    content.InsertBefore(predecessor + 1, std::u16string(line));
    if (IsRecordingAudio(context)) {
      context.audioFileMap.insert_or_assign(AudioFileName(script, sequence),
                                            AddedAudioFileName(script, sequence, fixId));
    }
    return 0;
  }

  // The key is taken: shift every line of the script from that number upward, wherever it
  // stands. The renames are collected apart so that each reads the map as it was before.
  AudioFileMap renames;
  for (size_t index : scriptLines) {
    const std::u16string_view current = content.Line(index);
    const std::vector<Token> tokens = SplitLeadingTokens(current, 2);
    if (tokens.size() < 2) continue;
    const int32_t oldNumber = ReadNumber(tokens[1].text);
    if (oldNumber < number) continue;
    const std::u16string newSequence = WriteNumber(WrapAdd(oldNumber, 1));
    if (IsRecordingAudio(context)) {
      // The renumbered line keeps its recording: whatever supplies its old name now, or the
      // file of that name itself.
      std::u16string oldName = AudioFileName(tokens[0].text, tokens[1].text);
      std::u16string& source = renames[AudioFileName(tokens[0].text, newSequence)];
      const auto supplied = context.audioFileMap.find(oldName);
      source = supplied != context.audioFileMap.end() ? supplied->second : oldName;
    }
    // Last, since the tokens point into the line being replaced.
    content.Replace(index, RenumberedLine(current, tokens[1], newSequence));
  }
  content.InsertBefore(inUse, std::u16string(line));

  if (IsRecordingAudio(context)) {
    renames.insert_or_assign(AudioFileName(script, sequence),
                             AddedAudioFileName(script, sequence, fixId));
    MergeRenames(renames, context.audioFileMap);
  }
  return 0;
}

}  // namespace

int Insert(OperationContext& context, std::u16string_view line, std::u16string_view fixId) {
  const std::vector<std::u16string_view> tokens = SplitLine(line);
  if (HasFewerTokensThanKey(tokens.size(), context.keyTokenCount)) return 0;
  switch (context.keyTokenCount) {
    case 1:
      return InsertByFirstToken(context, line, fixId, tokens[0]);
    case 2:
      return InsertBySequence(context, line, fixId, tokens[0], tokens[1]);
    default:
      return FailLine(context.log, line, kUnexpectedKeyTokenCount);
  }
}

}  // namespace tavro
