// The checker's measure of typing slips between recording names.
#include <gtest/gtest.h>

#include <algorithm>

#include "check/edit_distance.h"

namespace tavro {
namespace {

TEST(EditDistance, CountsEachInsertionDeletionAndChange) {
  EXPECT_EQ(EditDistance(u"3-2.7@Add.wav", u"3-2.7@Add.wav"), 0u);
  EXPECT_EQ(EditDistance(u"", u""), 0u);
  EXPECT_EQ(EditDistance(u"", u"abc"), 3u);
  EXPECT_EQ(EditDistance(u"abc", u""), 3u);
  EXPECT_EQ(EditDistance(u"3-2.17@Add.wav", u"3-2.7@Add.wav"), 1u);  // one typed too many
  EXPECT_EQ(EditDistance(u"3-2.7@Ad.wav", u"3-2.7@Add.wav"), 1u);    // one left out
  EXPECT_EQ(EditDistance(u"3-2.8@Add.wav", u"3-2.7@Add.wav"), 1u);   // one mistyped
  EXPECT_EQ(EditDistance(u"kitten", u"sitting"), 3u);
  // Two letters swapped are two slips, not one.
  EXPECT_EQ(EditDistance(u"ab", u"ba"), 2u);
  // Case counts: names are compared as the file system shows them.
  EXPECT_EQ(EditDistance(u"a.WAV", u"a.wav"), 3u);
}

TEST(EditDistance, IsTheSameBothWays) {
  const std::u16string_view names[] = {u"",
                                       u"1-4.7@Add.wav",
                                       u"1-4.8@Add.wav",
                                       u"far-away.wav",
                                       u"14.7@Add.wav",
                                       u"1-4.7@Add.wav.ToRename"};
  for (std::u16string_view a : names) {
    for (std::u16string_view b : names) {
      EXPECT_EQ(EditDistance(a, b), EditDistance(b, a));
      // Never more than the longer name, never less than the difference in length.
      EXPECT_LE(EditDistance(a, b), std::max(a.size(), b.size()));
      EXPECT_GE(EditDistance(a, b),
                a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }
  }
}

TEST(EditDistance, CountsUtf16CodeUnits) {
  EXPECT_EQ(EditDistance(u"caf\u00e9.wav", u"cafe.wav"), 1u);
  // A character outside the basic plane is two code units.
  EXPECT_EQ(EditDistance(u"a\U0001F600.wav", u"a.wav"), 2u);
}

}  // namespace
}  // namespace tavro
