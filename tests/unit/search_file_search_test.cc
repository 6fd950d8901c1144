// The search and the two rules it keeps (which entries the walk looks at and goes below, which
// paths a pattern fits), and the tree model that answers searches from one listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/string_util.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "search/file_search.h"
#include "search/tree_model.h"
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
    SearchFiles(fs, dir, pattern, true, &results);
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
  SearchFiles(fs, P(u"P/sub"), u"*.patch", true, &results);
  SearchFiles(fs, P(u"P/sub"), u"c.patch", true, &results);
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
  SearchFiles(fs, u"P", u"*.patch", false, &results);
  EXPECT_EQ(results, (std::vector<std::u16string>{P(u"P/a.patch"), P(u"P/b.patch"),
                                                  P(u"P/old.patch"), P(u"P/z.patch")}));
}

// The pattern rule as a test of the last name must never turn away a path the pattern fits,
// and where it leaves nothing to the whole path it must be the rule itself.
TEST(RunNameTestOf, AgreesWithMatchesPattern) {
  const std::u16string kFolders[] = {u"G", P(u"G/data"), P(u"G/otherdata"), P(u"G/sub/data"),
                                     P(u"G//data")};
  const std::u16string kNames[] = {u"x.txt", u"X.TXT", u"ax.txt", u"x.txt.old", u"data",
                                   u"a?c",   u"b*c",   u"*",      u"x"};
  const std::u16string kPatterns[] = {
      u"x.txt",
      u"*.txt",
      u"*x.txt",
      u"*.*",
      u"*",
      u"",
      u"*b*c",
      u"a?c",
      u"data",
      P(u"data/x.txt"),
      P(u"*data/x.txt"),
      P(u"*/x.txt"),
      P(u"G/data/x.txt"),
      P(u"x.txt/"),
      P(u"/x.txt"),
      P(u"*a/data"),
      u"**",
      u"*x.txt.old",
      u"X.TXT",
      u"*.TXT",
  };
  for (const std::u16string& folder : kFolders) {
    for (const std::u16string& name : kNames) {
      const std::u16string path = folder + std::u16string(kSeparator) + name;
      for (const std::u16string& pattern : kPatterns) {
        const NameTest test = NameTestOf(pattern);
        bool passes = true;
        if (test.kind == NameTest::Kind::kEndsWith) passes = EndsWith(name, test.text);
        if (test.kind == NameTest::Kind::kEquals) passes = name == test.text;
        const bool fits = MatchesPattern(path, pattern);
        SCOPED_TRACE(test_support::U8(path) + " ~ " + test_support::U8(pattern));
        if (fits) {
          EXPECT_TRUE(passes) << "the name test turns away a path the pattern fits";
        }
        if (!test.pathToo) {
          EXPECT_EQ(passes, fits);
        }
      }
    }
  }
}

// A fake file system that takes names as Windows does, for the questions of a name in
// another case (its own calls stay exact, which these tests do not reach).
class CaseIgnoringFileSystem : public FakeFileSystem {
 public:
  bool NamesIgnoreCase() const override { return true; }
};

TEST(RunTreeModel, NamesAreTakenAsTheFileSystemTakesThem) {
  struct Case {
    const char16_t* name;
    bool takenIgnoringCase;
    bool takenExactly;
    bool heldIgnoringCase;  // Holds: beyond ASCII any letter may be another's case
  } cases[] = {
      {u"1-1.wav", true, true, true},
      {u"1-1.WAV", true, false, true},
      {u"SUB", true, false, true},
      {u"\u00c9-1.wav", false, false, true},  // the recording is "\u00e9-1.wav"
      {u"\u00e9-1.WAV", true, false, true},
      {u"1-2.wav", false, false, false},
      {u"1-1.wa", false, false, false},
  };
  for (const bool ignoreCase : {true, false}) {
    CaseIgnoringFileSystem windowsLike;
    FakeFileSystem posixLike;
    FakeFileSystem& fs = ignoreCase ? windowsLike : posixLike;
    fs.AddFile(P(u"A/1-1.wav"), "");
    fs.AddFile(P(u"A/\u00e9-1.wav"), "");
    fs.AddDirectory(P(u"A/sub"));
    TreeModel model(fs, u"A");
    for (const Case& c : cases) {
      SCOPED_TRACE(test_support::U8(c.name) + (ignoreCase ? " ignoring case" : " exactly"));
      EXPECT_EQ(model.TakenAtTop(c.name), ignoreCase ? c.takenIgnoringCase : c.takenExactly);
      EXPECT_EQ(model.Holds(u"A", c.name), ignoreCase ? c.heldIgnoringCase : c.takenExactly);
    }
    EXPECT_TRUE(model.IsFileAtTop(u"1-1.wav"));
    EXPECT_FALSE(model.IsFileAtTop(u"sub"));
    EXPECT_FALSE(model.IsFileAtTop(u"1-1.WAV"));
  }
}

// The staging plays its copies, moves and deletes on the model before it does anything: after
// each, the model answers as a fresh search of the folder where they were done for real.
TEST(RunTreeModel, PlayedChangesAnswerAsTheSameChangesMade) {
  const std::u16string kNames[] = {u"1-1.wav", u"1-2.wav", u"1-1.WAV",    u"1-1.wav.ToRename",
                                   u"sub",     u"link",    u"x.7@Add.wav"};
  const std::u16string kPatterns[] = {u"1-1.wav", u"*.wav", u"*.ToRename",     u"*.*",
                                      u"sub",     u"link",  P(u"sub/1-2.wav"), u"*Add.wav"};
  const std::u16string root = u"A";
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    test_support::Random random(seed);
    FakeFileSystem fs;
    fs.AddDirectory(root);
    for (const std::u16string& name : kNames) {
      if (name == u"sub" || name == u"link") continue;
      if (random.Chance(40)) fs.AddFile(root + kPathSeparator + name, "");
      if (random.Chance(20)) fs.AddFile(P(u"A/sub/") + name, "");
    }
    if (random.Chance(30)) fs.AddDirectoryLink(P(u"A/link"));
    TreeModel model(fs, root);
    for (size_t step = 0; step < 20; ++step) {
      const std::u16string& from = random.Pick(kNames);
      const std::u16string& to = random.Pick(kNames);
      const std::u16string fromPath = root + kPathSeparator + from;
      const std::u16string toPath = root + kPathSeparator + to;
      // Only what the plan plays: files at the top, to names nothing holds.
      switch (random.Below(3)) {
        case 0:
          if (!model.TakenAtTop(to)) {
            fs.AddFile(toPath, "");
            model.PlayAdd(to);
          }
          break;
        case 1:
          if (model.IsFileAtTop(from) && !model.TakenAtTop(to)) {
            ASSERT_TRUE(fs.MoveNoReplace(fromPath, toPath));
            model.PlayMove(from, to);
          }
          break;
        default:
          if (model.IsFileAtTop(from)) {
            ASSERT_TRUE(fs.DeleteFile(fromPath));
            model.PlayDelete(from);
          }
          break;
      }
      for (const std::u16string& pattern : kPatterns) {
        std::vector<std::u16string> found;
        SearchFiles(fs, root, pattern, true, &found);
        ASSERT_EQ(model.Finds(pattern), !found.empty())
            << "step " << step << ", pattern " << test_support::U8(pattern);
      }
      for (const std::u16string& name : kNames) {
        ASSERT_EQ(model.IsFileAtTop(name), fs.FileBytes(root + kPathSeparator + name).has_value())
            << "step " << step << ", " << test_support::U8(name);
        ASSERT_EQ(model.TakenAtTop(name), fs.Exists(root + kPathSeparator + name))
            << "step " << step << ", " << test_support::U8(name);
      }
    }
  }
}

// The model lists what a search lists, in the same order; a file created in another case than
// an entry there lists that folder again at the next search, and nothing else.
TEST(RunTreeModel, ListsAsTheSearchAndAgainOnlyWhatItCannotFollow) {
  FakeFileSystem fs;
  fs.AddFile(P(u"G/b/x.txt"), "");
  fs.AddFile(P(u"G/a/deep/x.txt"), "");
  fs.AddFile(P(u"G/a/X.TXT.OLD"), "");
  fs.AddDirectoryLink(P(u"G/a/link"));
  fs.AddFile(P(u"G/.tavropatch/x.txt"), "");
  std::vector<std::u16string> found;
  SearchFiles(fs, u"G", u"x.txt", true, &found);
  const std::vector<std::u16string> searchListed = fs.Journal();
  TreeModel model(fs, u"G");
  const std::vector<std::u16string> modelListed(fs.Journal().begin() + searchListed.size(),
                                                fs.Journal().end());
  EXPECT_EQ(modelListed, searchListed);

  std::vector<std::u16string> again;
  model.Search(u"x.txt", &again);
  EXPECT_EQ(again, found);
  EXPECT_EQ(fs.Journal().size(), searchListed.size() * 2) << "searched without listing";

  fs.AddFile(P(u"G/a/x.txt.old"), "");
  model.FileCreated(P(u"G/a"), u"x.txt.old");
  EXPECT_FALSE(model.Holds(P(u"G/a"), u"x.txt.old")) << "the folder is to be listed again";
  std::vector<std::u16string> backups;
  model.Search(u"*.old", &backups);
  EXPECT_EQ(backups, (std::vector<std::u16string>{P(u"G/a/x.txt.old")}));
  EXPECT_EQ(fs.Journal().back(), u"list " + P(u"G/a"));
  EXPECT_EQ(fs.Journal().size(), searchListed.size() * 2 + 1);
  EXPECT_TRUE(model.Holds(P(u"G/a"), u"x.txt.old"));

  // A name no entry there has in any case is followed without a listing.
  fs.AddFile(P(u"G/b/x.txt.old"), "");
  model.FileCreated(P(u"G/b"), u"x.txt.old");
  backups.clear();
  model.Search(u"x.txt.old", &backups);
  EXPECT_EQ(backups, (std::vector<std::u16string>{P(u"G/a/x.txt.old"), P(u"G/b/x.txt.old")}));
  EXPECT_EQ(fs.Journal().size(), searchListed.size() * 2 + 1);

  std::vector<std::u16string> everything;
  model.Search(u"*.*", &everything);
  std::vector<std::u16string> fresh;
  SearchFiles(fs, u"G", u"*.*", true, &fresh);
  EXPECT_EQ(everything, fresh);
}

// Two spellings of one folder's path, as the run's parameters may come.
TEST(SameFolder, SpellingsOfOneFolderAreOneFolder) {
  FakeFileSystem fs;  // names in their exact case, as on POSIX
  struct Case {
    std::u16string a;
    std::u16string b;
    bool same;
  } cases[] = {
      {P(u"G/audio"), P(u"G/audio"), true},       {P(u"G/audio"), P(u"G/audio") + u"/", true},
      {P(u"G/audio"), u"G//audio", true},         {P(u"G/audio"), u"./G/./audio/", true},
      {u"/G/audio", u"/G/audio/", true},          {P(u"G/audio"), P(u"G/Audio"), false},
      {u"/G/audio", u"G/audio", false},           {P(u"G/audio"), P(u"G/audio/x"), false},
      {P(u"G/x/../audio"), P(u"G/audio"), false},  // ".." is not resolved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::U8(c.a + u" | " + c.b));
    EXPECT_EQ(SameFolder(fs, c.a, c.b), c.same);
    EXPECT_EQ(SameFolder(fs, c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace tavro
