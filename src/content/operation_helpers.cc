#include "content/operation_helpers.h"

namespace tavro {

bool HasFewerTokensThanKey(size_t tokenCount, int32_t keyTokenCount) {
  return tokenCount < static_cast<size_t>(static_cast<uint32_t>(keyTokenCount));
}

bool IsShorterThanKey(std::u16string_view line, int32_t keyTokenCount) {
  const size_t needed = static_cast<uint32_t>(keyTokenCount);
  return HasFewerTokensThanKey(CountTokens(line, needed), keyTokenCount);
}

int FailLine(Log& log, std::u16string_view line, std::u16string_view reason) {
  log.Line(u"!! could not fix line ", u"'", line, u"'.");
  log.Line(reason);
  log.Line(u"!! skipped patch line ", u"'", line, u"'.");
  return -1;
}

}  // namespace tavro
