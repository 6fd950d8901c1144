// Paths as text: joining a folder and a name, the part of a path below a folder, and a path's
// folder and last name, at their edges (the root, a folder typed with a trailing separator, a
// path outside the folder, names without a separator), on either platform's separator.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"
#include "platform/path.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;

TEST(PlatformPath, JoiningAndTakingBackAreInverse) {
  struct Case {
    std::u16string folder;
    std::u16string name;
    std::u16string joined;
  } cases[] = {
      {P(u"G"), u"a.txt", P(u"G/a.txt")},
      {P(u"G/data"), P(u"sub/a.txt"), P(u"G/data/sub/a.txt")},
      // The folder as spelled: the root and a trailing separator give a doubled one, so every
      // path built on the folder starts with the same text.
      {P(u"/"), u"a", P(u"//a")},
      {P(u"G/"), u"a", P(u"G//a")},
      {u"", u"a", P(u"/a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.joined));
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined);
    EXPECT_TRUE(IsInFolder(c.folder, c.joined));
    EXPECT_EQ(RelativePath(c.folder, c.joined), c.name);
  }
}

// What is not below the folder is never given a part below it: the folder itself, its parent,
// a sibling whose name starts with the folder's, a path with the folder later in it.
TEST(PlatformPath, APathOutsideTheFolderHasNoRelativePath) {
  const std::u16string folder = P(u"G/data");
  for (const std::u16string& path :
       {P(u"G/data"), P(u"G/data/"), P(u"G"), P(u"G/database/a.txt"), P(u"G/dat"),
        P(u"X/G/data/a.txt"), std::u16string(), P(u"g/data/a.txt") /* text: case counts */}) {
    SCOPED_TRACE(Utf16ToUtf8(path));
    EXPECT_FALSE(IsInFolder(folder, path));
    EXPECT_EQ(RelativePath(folder, path), u"");
  }
  // The separator after the folder must be the platform's.
  if (kPathSeparator == u'\\') {
    EXPECT_FALSE(IsInFolder(u"G", u"G/a.txt"));
  } else {
    EXPECT_FALSE(IsInFolder(u"G", u"G\\a.txt"));
  }
}

TEST(PlatformPath, AFolderAndItsLastName) {
  struct Case {
    std::u16string path;
    std::u16string folder;
    std::u16string name;
  } cases[] = {
      {P(u"G/data/a.txt"), P(u"G/data"), u"a.txt"},
      {P(u"G/a.txt"), P(u"G"), u"a.txt"},
      {u"a.txt", u"", u"a.txt"},           // no separator: a name alone
      {P(u"/a.txt"), P(u"/"), u"a.txt"},   // the root keeps its separator
      {P(u"//a.txt"), P(u"/"), u"a.txt"},  // as joined on the root
      {P(u"/"), P(u"/"), u""},
      {P(u"G/data/"), P(u"G/data"), u""},  // a trailing separator: no last name
      {P(u"G//a.txt"), P(u"G/"), u"a.txt"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.path));
    EXPECT_EQ(ParentFolder(c.path), c.folder);
    EXPECT_EQ(FileName(c.path), c.name);
  }
  // The other platform's separator is part of a name here.
  const std::u16string other = kPathSeparator == u'/' ? u"G\\a.txt" : u"G/a.txt";
  EXPECT_EQ(ParentFolder(other), u"");
  EXPECT_EQ(FileName(other), other);
}

}  // namespace
}  // namespace tavro
