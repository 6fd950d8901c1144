#include "platform/entry_order.h"

#include <algorithm>
#include <cstdint>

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
  // A big folder (an audio folder of 100,000 recordings) spends its sort comparing names: the
  // first eight code units of each, in upper case and with zeros past its end, are packed into
  // two numbers whose order is that of EntryNameLess wherever they differ, so only names that
  // share them are compared in full.
  struct Keyed {
    uint64_t head;
    uint64_t next;
    uint32_t index;
  };
  std::vector<Keyed> keyed(entries->size());
  for (size_t i = 0; i < keyed.size(); ++i) {
    const std::u16string& name = (*entries)[i].name;
    const auto pack = [&name](size_t from) {
      uint64_t packed = 0;
      for (size_t j = from; j < from + 4; ++j) {
        packed = (packed << 16) | (j < name.size() ? UpperAscii(name[j]) : 0u);
      }
      return packed;
    };
    keyed[i] = {pack(0), pack(4), static_cast<uint32_t>(i)};
  }
  std::sort(keyed.begin(), keyed.end(), [entries](const Keyed& x, const Keyed& y) {
    if (x.head != y.head) return x.head < y.head;
    if (x.next != y.next) return x.next < y.next;
    return EntryNameLess((*entries)[x.index].name, (*entries)[y.index].name);
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries->size());
  for (const Keyed& k : keyed) sorted.push_back(std::move((*entries)[k.index]));
  *entries = std::move(sorted);
}

}  // namespace tavro
