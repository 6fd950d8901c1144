#include "content/operation_helpers.h"

namespace tavro {

bool HasFewerTokensThanKey(size_t tokenCount, int32_t keyTokenCount) {
  return tokenCount < static_cast<size_t>(static_cast<uint32_t>(keyTokenCount));
}

int FailLine(Log& log, std::u16string_view line, std::u16string_view reason) {
  log.Line(u"!! could not fix line ", u"'", line, u"'.");
  log.Line(reason);
  log.Line(u"!! skipped patch line ", u"'", line, u"'.");
  return -1;
}

std::u16string RenumberedLine(std::u16string_view line, const Token& sequence,
                              std::u16string_view number) {
  std::u16string renumbered;
  renumbered.reserve(line.size() - sequence.text.size() + number.size());
  renumbered.append(line.substr(0, sequence.offset))
      .append(number)
      .append(line.substr(sequence.offset + sequence.text.size()));
  return renumbered;
}

void MergeRenames(const AudioFileMap& renames, AudioFileMap& audioFileMap) {
  for (const auto& [name, source] : renames) audioFileMap.insert_or_assign(name, source);
}

}  // namespace tavro
