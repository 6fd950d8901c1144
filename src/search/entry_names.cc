#include "search/entry_names.h"

#include "base/string_util.h"

namespace tavro {

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

uint64_t FoldedHash(std::u16string_view name) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char16_t c : name) hash = (hash ^ UpperAscii(c)) * 0x100000001B3ull;
  return hash;
}

bool MayBeSameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] >= 0x80 || b[i] >= 0x80) continue;
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool IsPlainName(std::u16string_view name) {
  // Control characters and / \\ : * ? " < > | ~, one bit each by their code.
  constexpr auto bit = [](char16_t c) { return uint64_t{1} << (c & 63); };
  constexpr uint64_t kBelow64 = 0xFFFFFFFFull | bit(u'/') | bit(u':') | bit(u'*') | bit(u'?') |
                                bit(u'"') | bit(u'<') | bit(u'>');
  constexpr uint64_t kFrom64 = bit(u'\\') | bit(u'|') | bit(u'~');
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 64 ? (kBelow64 >> c) & 1 : c < 128 && ((kFrom64 >> (c - 64)) & 1)) return false;
  }
  return name.back() != u'.' && name.back() != u' ';
}

}  // namespace tavro
