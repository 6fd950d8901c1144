#include "content/operation_helpers.h"

namespace tavro {

bool HasFewerTokensThanKey(size_t tokenCount, int32_t keyTokenCount) {
  return tokenCount < static_cast<size_t>(static_cast<uint32_t>(keyTokenCount));
}

bool IsShorterThanKey(std::u16string_view line, int32_t keyTokenCount) {
  const size_t needed = static_cast<uint32_t>(keyTokenCount);
  return HasFewerTokensThanKey(CountTokens(line, needed), keyTokenCount);
}

}  // namespace tavro
