#include "support/test_support.h"

#include "platform/path.h"

namespace tavro::testing {

std::u16string P(std::u16string_view slashPath) {
  std::u16string path(slashPath);
  for (char16_t& c : path) {
    if (c == u'/') c = kPathSeparator;
  }
  return path;
}

}  // namespace tavro::testing
