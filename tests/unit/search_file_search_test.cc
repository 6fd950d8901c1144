#include <gtest/gtest.h>

#include "platform/fake_file_system.h"
#include "search/file_search.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;

TEST(RunMatchesPattern, ComparesTheEndOfThePath) {
  struct Case {
    std::u16string path;
    std::u16string pattern;
    bool matches;
  } cases[] = {
      {P(u"P/a.patch"), u"*.patch", true},
      {P(u"P/A.PATCH"), u"*.patch", false},  // case matters
      {P(u"P/a.patch.bak"), u"*.patch", false},
      {P(u"P/x"), u"*.*", true},  // "*.*" is everything, even without a dot
      {P(u"A/12-5.wav"), u"12-5.wav", true},
      {P(u"A/112-5.wav"), u"12-5.wav", false},  // the separator before the name counts
      {u"12-5.wav", u"12-5.wav", false},        // no separator at all
      {P(u"A/12-5.7@Add.wav"), u"*Add.wav", true},
      {P(u"A/x"), u"*", true},
      {P(u"A/a?c"), u"a?c", true},  // "?" is an ordinary character
      {P(u"A/abc"), u"a?c", false},
      {P(u"A/b*c"), u"*b*c", true},  // only a leading "*" is special
      {P(u"A/bxc"), u"*b*c", false},
      {P(u"G/data/x.txt"), P(u"data/x.txt"), true},
      {P(u"G/otherdata/x.txt"), P(u"data/x.txt"), false},
      {u"ab", u"*xab", false},  // shorter than the rest
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.path, c.pattern), c.matches)
        << test_support::U8(c.path) << " ~ " << test_support::U8(c.pattern);
  }
}

class RunSearchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.AddFile(P(u"P/b.patch"), "");
    fs.AddFile(P(u"P/a.patch"), "");
    fs.AddFile(P(u"P/sub/c.patch"), "");
    fs.AddFile(P(u"P/sub/deeper/d.patch"), "");
    fs.AddFile(P(u"P/z.patch"), "");
    fs.AddDirectory(P(u"P/old.patch"));
    fs.AddFile(P(u"P/old.patch/inner.patch"), "");
    fs.AddFile(P(u"P/A.PATCH"), "");
    fs.AddFile(P(u"P/note.txt"), "");
  }
  std::vector<std::u16string> Search(const std::u16string& dir, const std::u16string& pattern) {
    std::vector<std::u16string> results;
    SearchFiles(fs, dir, pattern, true, results);
    return results;
  }
  FakeFileSystem fs;
};

TEST_F(RunSearchFiles, DepthFirstInListingOrderWithDirectoriesAfterTheirContent) {
  // Listing order is case-insensitive by name: A.PATCH, a.patch, b.patch, note.txt, old.patch,
  // sub, z.patch.
  const std::vector<std::u16string> expected = {
      P(u"P/a.patch"),   P(u"P/b.patch"),     P(u"P/old.patch/inner.patch"),
      P(u"P/old.patch"), P(u"P/sub/c.patch"), P(u"P/sub/deeper/d.patch"),
      P(u"P/z.patch"),
  };
  // Inside sub, c.patch is listed before the subdirectory deeper.
  EXPECT_EQ(Search(u"P", u"*.patch"), expected);
}

TEST_F(RunSearchFiles, ExactNameFindsEveryCopyAtAnyDepth) {
  fs.AddFile(P(u"G/x.txt"), "");
  fs.AddFile(P(u"G/sub/x.txt"), "");
  fs.AddFile(P(u"G/sub/ax.txt"), "");
  EXPECT_EQ(Search(u"G", u"x.txt"),
            (std::vector<std::u16string>{P(u"G/sub/x.txt"), P(u"G/x.txt")}));
}

TEST_F(RunSearchFiles, MissingOrEmptyDirectoryFindsNothing) {
  EXPECT_TRUE(Search(u"nowhere", u"*.*").empty());
  // An empty directory argument must never turn into a search from the root.
  fs.AddFile(P(u"/top.patch"), "");
  EXPECT_TRUE(Search(u"", u"*.patch").empty());
}

TEST_F(RunSearchFiles, AppendsToWhatTheListHolds) {
  std::vector<std::u16string> results = {u"earlier"};
  SearchFiles(fs, P(u"P/sub"), u"*.patch", true, results);
  SearchFiles(fs, P(u"P/sub"), u"c.patch", true, results);
  EXPECT_EQ(results,
            (std::vector<std::u16string>{u"earlier", P(u"P/sub/c.patch"),
                                         P(u"P/sub/deeper/d.patch"), P(u"P/sub/c.patch")}));
}

TEST_F(RunSearchFiles, TrailingSeparatorIsKeptInThePaths) {
  EXPECT_EQ(Search(P(u"P/sub/"), u"c.patch"), (std::vector<std::u16string>{P(u"P/sub//c.patch")}));
}

TEST_F(RunSearchFiles, LinksToDirectoriesAreMatchedButNotEntered) {
  fs.AddFile(P(u"L/real/x.wav"), "");
  fs.AddDirectoryLink(P(u"L/loop.wav"));
  EXPECT_EQ(Search(u"L", u"*.wav"),
            (std::vector<std::u16string>{P(u"L/loop.wav"), P(u"L/real/x.wav")}));
}

TEST_F(RunSearchFiles, NonRecursiveLooksOnlyAtTheDirectoryItself) {
  std::vector<std::u16string> results;
  SearchFiles(fs, u"P", u"*.patch", false, results);
  EXPECT_EQ(results, (std::vector<std::u16string>{P(u"P/a.patch"), P(u"P/b.patch"),
                                                  P(u"P/old.patch"), P(u"P/z.patch")}));
}

}  // namespace
}  // namespace tavro
