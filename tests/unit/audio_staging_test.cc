#include "audio/audio_staging.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/check_tool.h"
#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "run/tool.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::U8;

// A fake file system that takes names as Windows does for the staging's questions of a name in
// another case. Its own calls stay exact: a step that names a recording in another case than
// the folder lists it fails here, which is why the plan must name each as listed.
class CaseIgnoringFileSystem : public FakeFileSystem {
 public:
  bool NamesIgnoreCase() const override { return true; }
};

using Files = std::map<std::u16string, std::string>;

// The files at the top of a folder, by name, with their bytes.
Files FilesIn(const FakeFileSystem& fs, const std::u16string& folder) {
  const std::u16string prefix = folder + std::u16string(kSeparator);
  Files files;
  for (const std::u16string& path : fs.AllFiles()) {
    if (path.starts_with(prefix) && path.find(kPathSeparator, prefix.size()) == path.npos) {
      files[path.substr(prefix.size())] = *fs.FileBytes(path);
    }
  }
  return files;
}

void AddFiles(FakeFileSystem& fs, const std::u16string& folder, const Files& files) {
  fs.AddDirectory(folder);
  for (const auto& [name, bytes] : files) {
    fs.AddFile(folder + std::u16string(kSeparator) + name, bytes);
  }
}

std::string Shown(const StagingFailure& failure) {
  return U8(failure.from) + " -> " + U8(failure.to) + ": " + U8(failure.reason);
}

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

// One new recording that more lines than one take, as the line operations leave the map: every
// final name that names it ends with its bytes, and a removal entry naming it removes nothing.
// The game's recordings are 1-1 to 1-3; fix 7 brings 1-2.7@Add.wav.
TEST(RunAudioStaging, EveryLineThatTakesANewRecordingEndsWithIt) {
  const std::u16string kNew = u"1-2.7@Add.wav";
  const Files kGame = {{u"1-1.wav", "rec 1-1"}, {u"1-2.wav", "rec 1-2"}, {u"1-3.wav", "rec 1-3"}};
  const struct Case {
    const char* what;
    AudioFileMap map;
    Files audioBefore;  // besides the game's recordings
    Files patch;
    Files audioAfter;
  } cases[] = {
      {"a line inserted and then replaced",
       {{u"1-2.wav", kNew},
        {u"1-2.7@Remove.wav", kNew},
        {u"1-3.wav", u"1-2.wav"},
        {u"1-4.wav", u"1-3.wav"}},
       {},
       {{kNew, "new"}},
       {{u"1-1.wav", "rec 1-1"},
        {u"1-2.wav", "new"},
        {u"1-3.wav", "rec 1-2"},
        {u"1-4.wav", "rec 1-3"}}},
      {"two lines inserted at one key",
       {{u"1-2.wav", kNew}, {u"1-3.wav", kNew}, {u"1-4.wav", u"1-2.wav"}, {u"1-5.wav", u"1-3.wav"}},
       {},
       {{kNew, "new"}},
       {{u"1-1.wav", "rec 1-1"},
        {u"1-2.wav", "new"},
        {u"1-3.wav", "new"},
        {u"1-4.wav", "rec 1-2"},
        {u"1-5.wav", "rec 1-3"}}},
      {"three lines inserted at one key, the last replaced",
       {{u"1-2.wav", kNew},
        {u"1-3.wav", kNew},
        {u"1-4.wav", kNew},
        {u"1-2.7@Remove.wav", kNew},
        {u"1-5.wav", u"1-2.wav"},
        {u"1-6.wav", u"1-3.wav"}},
       {},
       {{kNew, "new"}},
       {{u"1-1.wav", "rec 1-1"},
        {u"1-2.wav", "new"},
        {u"1-3.wav", "new"},
        {u"1-4.wav", "new"},
        {u"1-5.wav", "rec 1-2"},
        {u"1-6.wav", "rec 1-3"}}},
      {"a line inserted by one fix and replaced by another, its recording's name taken",
       {{u"1-2.7@Remove.wav", kNew},
        {u"1-2.wav", u"1-2.8@Add.wav"},
        {u"1-3.wav", u"1-2.wav"},
        {u"1-4.wav", u"1-3.wav"}},
       {{kNew, "someone's"}},
       {{kNew, "new"}, {u"1-2.8@Add.wav", "newer"}},
       {{u"1-1.wav", "rec 1-1"},
        {u"1-2.wav", "newer"},
        {u"1-3.wav", "rec 1-2"},
        {u"1-4.wav", "rec 1-3"},
        {kNew, "someone's"}}},
      {"two lines inserted at one key, the first copy name taken",
       {{u"1-2.wav", kNew}, {u"1-3.wav", kNew}, {u"1-4.wav", u"1-2.wav"}, {u"1-5.wav", u"1-3.wav"}},
       {{CopyName(kNew, 2), "someone's"}},
       {{kNew, "new"}},
       {{u"1-1.wav", "rec 1-1"},
        {u"1-2.wav", "new"},
        {u"1-3.wav", "new"},
        {u"1-4.wav", "rec 1-2"},
        {u"1-5.wav", "rec 1-3"},
        {CopyName(kNew, 2), "someone's"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    Files before = kGame;
    before.insert(c.audioBefore.begin(), c.audioBefore.end());
    AddFiles(fs, P(u"G/audio"), before);
    AddFiles(fs, P(u"P"), c.patch);

    StagingPlan plan;
    StagingFailure failure;
    ASSERT_TRUE(PlanStaging(P(u"P"), P(u"G"), c.map, fs, &plan, &failure)) << Shown(failure);
    // One copy per final name, each arriving under a name of its own.
    std::set<std::u16string> arrivals;
    for (const StagingPlan::Copy& copy : plan.copies) {
      EXPECT_EQ(c.patch.count(copy.from), 1u) << U8(copy.from);
      EXPECT_TRUE(arrivals.insert(copy.to).second) << U8(copy.to);
      EXPECT_EQ(before.count(copy.to), 0u) << U8(copy.to);
    }

    ASSERT_TRUE(StageAudioFiles(P(u"P"), P(u"G"), c.map, fs, &failure)) << Shown(failure);
    EXPECT_EQ(FilesIn(fs, P(u"G/audio")), c.audioAfter);
    EXPECT_EQ(FilesIn(fs, P(u"P")), c.patch);
  }
}

// A patch folder that is the audio folder holds the new recording where it belongs: the first
// line takes it, the second a copy.
TEST(RunAudioStaging, InThePatchFolderThatIsTheAudioFolderEveryLineTakesItToo) {
  FakeFileSystem fs;
  AddFiles(fs, P(u"G/audio"), {{u"1-1.wav", "rec 1-1"}, {u"1-2.7@Add.wav", "new"}});
  const AudioFileMap map = {{u"1-2.wav", u"1-2.7@Add.wav"}, {u"1-3.wav", u"1-2.7@Add.wav"}};
  StagingFailure failure;
  ASSERT_TRUE(StageAudioFiles(P(u"G/audio"), P(u"G"), map, fs, &failure)) << Shown(failure);
  EXPECT_EQ(FilesIn(fs, P(u"G/audio")),
            (Files{{u"1-1.wav", "rec 1-1"}, {u"1-2.wav", "new"}, {u"1-3.wav", "new"}}));
}

// A final name's new recording whose name a file in the audio folder holds is still refused
// before anything changes: only a removal entry's is passed over.
TEST(RunAudioStaging, ANewRecordingsNameHeldInTheAudioFolderStillFailsTheCopy) {
  FakeFileSystem fs;
  AddFiles(fs, P(u"G/audio"), {{u"1-1.wav", "rec 1-1"}, {u"1-2.7@Add.wav", "someone's"}});
  AddFiles(fs, P(u"P"), {{u"1-2.7@Add.wav", "new"}});
  const std::vector<std::u16string> before = fs.AllFiles();
  const AudioFileMap map = {{u"1-2.wav", u"1-2.7@Add.wav"}, {u"1-3.wav", u"1-2.7@Add.wav"}};
  StagingFailure failure;
  EXPECT_FALSE(StageAudioFiles(P(u"P"), P(u"G"), map, fs, &failure));
  EXPECT_EQ(failure.kind, StagingFailure::Kind::kCopy);
  EXPECT_EQ(failure.to, P(u"G/audio/1-2.7@Add.wav"));
  EXPECT_EQ(failure.reason, u"a file of that name is already there");
  EXPECT_EQ(fs.AllFiles(), before);
}

TEST(RunAudioNames, ACopyNameLeadsBackToItsRecordingAndNoOtherNameDoes) {
  for (const std::u16string recording : {u"1-2.7@Add.wav", u"12-5.x@Add.wav"}) {
    for (const size_t n : {2u, 3u, 10u, 12345u}) {
      const std::u16string name = CopyName(recording, n);
      EXPECT_FALSE(name.ends_with(u".wav")) << U8(name);
      EXPECT_EQ(CopiedRecording(name), recording) << U8(name);
    }
  }
  for (const std::u16string_view name :
       {u"1-2.7@Add.wav", u"1-2.wav.ToRename", u"1-2.7@Add.wav.ToRename", u"1-2.wav.2.ToRename",
        u"1-2.7@Add.wav.x2.ToRename", u"2.ToRename", u".2.ToRename", u"1-2.7@Add.wav.2.ToDelete"}) {
    EXPECT_EQ(CopiedRecording(name), name) << U8(name);
  }
}

// Recordings named in upper case, as disc installs have them: where the file system ignores
// case, the game's "1-2.WAV" is the line's "1-2.wav" and moves with it, parked under the name
// the folder lists and given the map's name at the end; where it does not, the two are
// different files and only the map's names are acted on. Fix 7 brings 1-2.7@Add.wav.
TEST(RunAudioStaging, RecordingsInUpperCaseAreTheLinesOwnWhereTheFileSystemIgnoresCase) {
  const std::u16string kNew = u"1-2.7@Add.wav";
  const Files kGame = {{u"1-1.WAV", "rec 1-1"}, {u"1-2.WAV", "rec 1-2"}, {u"1-3.WAV", "rec 1-3"}};
  const struct Case {
    const char* what;
    AudioFileMap map;
    std::optional<Files> ignoringCase;  // nothing: the staging fails and changes nothing
    std::optional<Files> exactly;
  } cases[] = {
      {"a line inserted",
       {{u"1-2.wav", kNew}, {u"1-3.wav", u"1-2.wav"}, {u"1-4.wav", u"1-3.wav"}},
       Files{{u"1-1.WAV", "rec 1-1"},
             {u"1-2.wav", "new"},
             {u"1-3.wav", "rec 1-2"},
             {u"1-4.wav", "rec 1-3"}},
       Files{{u"1-1.WAV", "rec 1-1"},
             {u"1-2.WAV", "rec 1-2"},
             {u"1-3.WAV", "rec 1-3"},
             {u"1-2.wav", "new"}}},
      {"a line replaced",
       {{u"1-2.7@Remove.wav", u"1-2.wav"}, {u"1-2.wav", kNew}},
       Files{{u"1-1.WAV", "rec 1-1"}, {u"1-2.wav", "new"}, {u"1-3.WAV", "rec 1-3"}},
       Files{{u"1-1.WAV", "rec 1-1"},
             {u"1-2.WAV", "rec 1-2"},
             {u"1-3.WAV", "rec 1-3"},
             {u"1-2.wav", "new"}}},
      {"a line removed",
       {{u"1-2.9@Remove.wav", u"1-2.wav"}, {u"1-2.wav", u"1-3.wav"}},
       Files{{u"1-1.WAV", "rec 1-1"}, {u"1-2.wav", "rec 1-3"}},
       kGame},
      // Only the case of the names changes, each through its parking name.
      {"a line inserted and removed again",
       {{u"1-2.wav", u"1-2.wav"},
        {u"1-3.wav", u"1-3.wav"},
        {u"1-4.wav", u"1-3.wav"},
        {u"1-2.9@Remove.wav", kNew}},
       Files{{u"1-1.WAV", "rec 1-1"}, {u"1-2.wav", "rec 1-2"}, {u"1-3.wav", "rec 1-3"}},
       kGame},
      // A recording in the way of a final name is one there in any case.
      {"a line appended at a key whose recording is there",
       {{u"1-2.wav", kNew}},
       std::nullopt,
       Files{{u"1-1.WAV", "rec 1-1"},
             {u"1-2.WAV", "rec 1-2"},
             {u"1-3.WAV", "rec 1-3"},
             {u"1-2.wav", "new"}}},
  };
  for (const Case& c : cases) {
    for (const bool ignoreCase : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (ignoreCase ? ", ignoring case" : ", exactly"));
      CaseIgnoringFileSystem windowsLike;
      FakeFileSystem posixLike;
      FakeFileSystem& fs = ignoreCase ? windowsLike : posixLike;
      AddFiles(fs, P(u"G/audio"), kGame);
      AddFiles(fs, P(u"P"), {{kNew, "new"}});
      const std::optional<Files>& after = ignoreCase ? c.ignoringCase : c.exactly;

      StagingPlan plan;
      StagingFailure failure;
      ASSERT_EQ(PlanStaging(P(u"P"), P(u"G"), c.map, fs, &plan, &failure), after.has_value())
          << Shown(failure);
      // What the record gets names each recording as the folder lists it.
      for (const StagingPlan::Move& park : plan.parks) {
        EXPECT_TRUE(fs.Exists(P(u"G/audio/") + park.from) || park.from == kNew) << U8(park.from);
      }
      EXPECT_EQ(StageAudioFiles(P(u"P"), P(u"G"), c.map, fs, &failure), after.has_value())
          << Shown(failure);
      EXPECT_EQ(FilesIn(fs, P(u"G/audio")), after.value_or(kGame));
    }
  }
}

// Undone halfway, every recording parked gets back the name the folder listed it by.
TEST(RunAudioStaging, AnUndoneStagingGivesRecordingsInUpperCaseTheirNamesBack) {
  CaseIgnoringFileSystem fs;
  const Files game = {{u"1-1.WAV", "rec 1-1"}, {u"1-2.WAV", "rec 1-2"}, {u"1-3.WAV", "rec 1-3"}};
  AddFiles(fs, P(u"G/audio"), game);
  AddFiles(fs, P(u"P"), {{u"1-2.7@Add.wav", "new"}});
  // The last recording to be parked is held open by another program.
  fs.FailOn(FakeFileSystem::Op::kMove, P(u"G/audio/1-3.WAV"));
  const AudioFileMap map = {
      {u"1-2.wav", u"1-2.7@Add.wav"}, {u"1-3.wav", u"1-2.wav"}, {u"1-4.wav", u"1-3.wav"}};
  StagingFailure failure;
  ASSERT_FALSE(StageAudioFiles(P(u"P"), P(u"G"), map, fs, &failure));
  EXPECT_EQ(failure.from, P(u"G/audio/1-3.WAV"));
  EXPECT_EQ(FilesIn(fs, P(u"G/audio")), game);
}

// A game of three lines with their recordings, and a fix that inserts two lines at one key and
// replaces the first: three lines take the fix's one new recording.
void AddLinesSharingANewRecording(FakeFileSystem& fs) {
  fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n1;3;c\r\n");
  AddFiles(fs, P(u"G/audio"),
           {{u"1-1.wav", "rec 1-1"}, {u"1-2.wav", "rec 1-2"}, {u"1-3.wav", "rec 1-3"}});
  fs.AddFile(P(u"P/fix.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@Two new lines\n[Insert]\n1;2;x\n"
             "1;2;y\n[Replace]\n1;2;z\n");
  fs.AddFile(P(u"P/1-2.7@Add.wav"), "new 1-2");
}

// The whole run with a fix that inserts two lines at one key and replaces the first: both lines
// end with the fix's new recording, under their final names, and nothing else is left of it.
TEST(RunAudioStaging, ARunWhoseLinesShareANewRecordingSucceeds) {
  FakeFileSystem fs;
  AddLinesSharingANewRecording(fs);
  FakeConsole console;
  ASSERT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, console), 0)
      << console.Output();
  EXPECT_EQ(fs.FileBytes(P(u"G/data/dialogue.txt")),
            "1;1;a\r\n1;2;z\r\n1;3;x\r\n1;4;b\r\n1;5;c\r\n");
  EXPECT_EQ(FilesIn(fs, P(u"G/audio")), (Files{{u"1-1.wav", "rec 1-1"},
                                               {u"1-2.wav", "new 1-2"},
                                               {u"1-3.wav", "new 1-2"},
                                               {u"1-4.wav", "rec 1-2"},
                                               {u"1-5.wav", "rec 1-3"}}));
}

// The checker carries out the same staging: it finds nothing that fails, and warns at each line
// after the first that takes the one new recording.
TEST(RunAudioStaging, TheCheckerWarnsAtEachFurtherLineThatTakesANewRecording) {
  FakeFileSystem fs;
  AddLinesSharingANewRecording(fs);
  for (const bool withGame : {true, false}) {
    SCOPED_TRACE(withGame ? "with the game" : "the patch folder alone");
    FakeConsole console;
    std::vector<std::u16string> args = {u"tavrocheck", u"-patchDir", u"P"};
    if (withGame) args.insert(args.end(), {u"-gameDir", u"G"});
    EXPECT_EQ(RunCheckTool(args, fs, console), 0) << console.Output();
    // Each finding is a line that starts with the place it is told at.
    std::vector<std::string> shared;
    const std::string output = console.Output();
    for (size_t start = 0, end = 0; start < output.size(); start = end + 1) {
      end = output.find('\n', start);
      const std::string line = output.substr(start, end - start);
      if (line.find("takes the new recording '1-2.7@Add.wav' too") != std::string::npos) {
        shared.push_back(line.substr(0, line.find(": warning: ")));
        EXPECT_NE(line.find(U8(P(u"P/fix.patch")) + ":7 "), std::string::npos) << line;
      }
    }
    const std::string patchFile = U8(P(u"P/fix.patch"));
    ASSERT_EQ(shared.size(), 2u) << output;
    EXPECT_TRUE(shared[0].starts_with(patchFile + ":8:")) << shared[0];
    EXPECT_TRUE(shared[1].starts_with(patchFile + ":10:")) << shared[1];
  }
}

// The same run where the file system ignores case and the game's recordings are named in upper
// case: they move with their lines.
TEST(RunAudioStaging, ARunMovesRecordingsInUpperCaseWhereTheFileSystemIgnoresCase) {
  CaseIgnoringFileSystem fs;
  fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n1;3;c\r\n");
  AddFiles(fs, P(u"G/audio"),
           {{u"1-1.WAV", "rec 1-1"}, {u"1-2.WAV", "rec 1-2"}, {u"1-3.WAV", "rec 1-3"}});
  fs.AddFile(P(u"P/fix.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@A new line\n[Insert]\n1;2;x\n");
  fs.AddFile(P(u"P/1-2.7@Add.wav"), "new 1-2");
  FakeConsole console;
  ASSERT_EQ(RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, console), 0)
      << console.Output();
  EXPECT_EQ(FilesIn(fs, P(u"G/audio")), (Files{{u"1-1.WAV", "rec 1-1"},
                                               {u"1-2.wav", "new 1-2"},
                                               {u"1-3.wav", "rec 1-2"},
                                               {u"1-4.wav", "rec 1-3"}}));
}

}  // namespace
}  // namespace tavro
