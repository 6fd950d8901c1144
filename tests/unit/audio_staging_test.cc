#include "audio/audio_staging.h"

#include <gtest/gtest.h>

#include "platform/fake_file_system.h"
#include "support/test_support.h"

namespace tavro {
namespace {

TEST(RunAudioNames, OnlyPlainNamesAreActedOn) {
  struct Case {
    std::u16string name;
    bool confined;
  } cases[] = {
      {u"..", false},       {u"../x.wav", false},      {u"a/..", false},  {u"a\\..\\b", false},
      {u"a/../b", false},   {u"sub/1-2.wav", false},   {u"..x/y", false}, {u"x..\\y", false},
      {u"1-2...wav", true}, {u"12-5.7@Add.wav", true}, {u"...", true},    {u"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsConfinedRecordingName(c.name), c.confined)
        << std::string(c.name.begin(), c.name.end());
  }
}

TEST(RunAudioStaging, EntriesThatClimbOutOfTheirDirectoryAreSkippedInEveryPass) {
  using test_support::P;
  FakeFileSystem fs;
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
  StagingFailure failure{};
  EXPECT_TRUE(StageAudioFiles(u"P", u"G", map, fs, &failure));
  EXPECT_EQ(fs.AllFiles(), before);
}

}  // namespace
}  // namespace tavro
