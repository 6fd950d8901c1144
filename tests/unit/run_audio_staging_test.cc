/*
 * Checks that a name with a ".." component between either "/" or "\" separators is recognised as
 * climbing out of its directory. It also checks that staging skips every map entry whose source or
 * target climbs that way, leaving the files unchanged and printing nothing.
 */
#include <gtest/gtest.h>

#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "run/audio_staging.h"
#include "test_support.h"

namespace tavro {
namespace {

TEST(RunAudioNames, ParentComponentsAreFoundBetweenEitherSeparator) {
  struct Case {
    std::u16string name;
    bool climbs;
  } cases[] = {
      {u"..", true},       {u"../x.wav", true}, {u"a/..", true},
      {u"a\\..\\b", true}, {u"a/../b", true},   {u"1-2...wav", false},
      {u"..x/y", false},   {u"x../y", false},   {u"12-5.7@Add.wav", false},
      {u".../x", false},   {u"", false},
  };
  // Only a component that is exactly ".." counts. "..x", "x..", "..." and dots inside a file name
  // such as "1-2...wav" do not.
  for (const Case& c : cases) {
    EXPECT_EQ(HasParentComponent(c.name), c.climbs) << std::string(c.name.begin(), c.name.end());
  }
}

TEST(RunAudioStaging, EntriesThatClimbOutOfTheirDirectoryAreSkippedInEveryPass) {
  using testing::P;
  FakeFileSystem fs;
  FakeConsole console;
  Log log(console);
  for (const char16_t* name :
       {u"G/audio/1-1.wav", u"G/audio/1-2.wav", u"G/x.wav", u"P/y@Add.wav"}) {
    fs.AddFile(P(name), "bytes");
  }
  const AudioFileMap map = {
      {u"../x.wav", u"1-1.wav"},             // would move a recording out of the directory
      {u"1-2.wav", u"../x.wav"},             // would pull a file in from outside
      {u"1-3.wav", u"sub/../../y@Add.wav"},  // would copy from outside the patch directory
      {u"1-4.7@Remove.wav", u"..\\x.wav"},   // would delete outside
  };
  const std::vector<std::u16string> before = fs.AllFiles();
  EXPECT_TRUE(StageAudioFiles(u"P", u"G", map, fs, log));
  // All four entries are skipped, yet staging still reports success.
  EXPECT_EQ(fs.AllFiles(), before);
  EXPECT_EQ(console.Output(), "");
}

}  // namespace
}  // namespace tavro
