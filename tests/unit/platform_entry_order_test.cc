// The order of a directory's entries: the packed prefix that speeds up the sort of a big folder
// must give exactly the order of EntryNameLess.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/entry_order.h"
#include "support/test_support.h"

namespace tavro {
namespace {

std::vector<std::u16string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::u16string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.name);
  return names;
}

std::vector<DirEntry> Entries(const std::vector<std::u16string>& names) {
  std::vector<DirEntry> entries;
  for (const std::u16string& name : names) {
    DirEntry entry;
    entry.name = name;
    entries.push_back(entry);
  }
  return entries;
}

TEST(EntryOrder, LettersIgnoreCaseThenLengthThenCodeUnits) {
  std::vector<DirEntry> entries =
      Entries({u"b", u"ab", u"AB", u"a", u"1-10.wav", u"1-2.wav", u"_", u"\u00e9", u"Ab", u"aB"});
  SortEntries(&entries);
  EXPECT_EQ(Names(entries),
            (std::vector<std::u16string>{u"1-10.wav", u"1-2.wav", u"a", u"AB", u"Ab", u"aB", u"ab",
                                         u"b", u"_", u"\u00e9"}));
}

// Names that share their first code units in every letter case, shorter and longer than the
// packed prefix, with characters beyond ASCII and unpaired surrogates.
TEST(EntryOrder, SortingAgreesWithTheComparisonOnRandomNames) {
  const char16_t kUnits[] = {u'a', u'A', u'b', u'B', u'z', u'Z',   u'0',   u'1',   u'9',   u'-',
                             u'.', u'_', u'[', u'`', u'{', 0x00e9, 0x00c9, 0xd800, 0xdfff, 0xffff};
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    test_support::Random random(seed);
    std::vector<std::u16string> names;
    const size_t count = 1 + random.Below(60);
    while (names.size() < count) {
      std::u16string name;
      // A shared start makes most pairs equal in the packed prefix.
      if (random.Chance(50)) name = random.Chance(50) ? u"Ab1-" : u"aB1";
      const size_t length = random.Below(8);
      for (size_t i = 0; i < length; ++i) name += random.Pick(kUnits);
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
    std::vector<std::u16string> expected = names;
    std::sort(expected.begin(), expected.end(), EntryNameLess);
    std::vector<DirEntry> entries = Entries(names);
    SortEntries(&entries);
    ASSERT_EQ(Names(entries), expected) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tavro
