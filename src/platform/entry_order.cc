#include "platform/entry_order.h"

#include <algorithm>

#include "base/string_util.h"

namespace tavro {

bool EntryNameLess(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = UpperAscii(a[i]);
    const char16_t y = UpperAscii(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

void SortEntries(std::vector<DirEntry>* entries) {
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& x, const DirEntry& y) { return EntryNameLess(x.name, y.name); });
}

}  // namespace tavro
