// Applying a set: how far it goes, and what it answers when it stops, as a value (no console).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "patch/apply_set.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::U8;

constexpr const char* kGameA = "10;a\r\n20;b\r\n";
constexpr const char* kGameB = "10;c\r\n20;d\r\n";

// What the set told of its patch files, in order: "start", "applied" or "failed", and the name.
class HeardProgress final : public ApplyProgress {
 public:
  explicit HeardProgress(bool goOn = false) : goOn_(goOn) {}
  void PatchFileStarted(const PreparedPatch& patch) override { Hear("start", patch.path); }
  void PatchFileApplied(const std::u16string& patchFile) override { Hear("applied", patchFile); }
  bool PatchFileFailed(const PatchFailure& failure) override {
    Hear("failed", failure.patchFile);
    return goOn_;
  }
  std::vector<std::string> heard;

 private:
  void Hear(const char* what, const std::u16string& path) {
    heard.push_back(std::string(what) + " " + U8(path.substr(path.rfind(kPathSeparator) + 1)));
  }
  bool goOn_;
};

std::string PatchOf(const char* gameFile, const char* section, const char* line) {
  // The operation line is line 7.
  return std::string("[FileToPatch]\n") + gameFile + "\n1\n[Fix]\n2@Two\n" + section + "\n" + line +
         "\n";
}

// Two game files, and a set of two patch files that change one each.
void Arrange(FakeFileSystem& fs) {
  fs.AddFile(P(u"G/a.txt"), kGameA);
  fs.AddFile(P(u"G/b.txt"), kGameB);
  fs.AddFile(P(u"P/1.patch"), PatchOf("a.txt", "[Replace]", "10;x"));
  fs.AddFile(P(u"P/2.patch"), PatchOf("b.txt", "[Replace]", "20;y"));
}

// The set prepared and applied as the player's run does it.
bool Apply(FakeFileSystem& fs, HeardProgress& progress, PatchFailure* failure) {
  Patcher patcher(P(u"G"), fs, [] { return false; });
  return ApplySet(patcher, PrepareSet(patcher, {P(u"P/1.patch"), P(u"P/2.patch")}), progress,
                  failure);
}

TEST(ApplySet, AppliesEveryPatchFileInOrderAndPutsTheFilesInPlace) {
  FakeFileSystem fs;
  Arrange(fs);
  HeardProgress progress;
  PatchFailure failure{};
  ASSERT_TRUE(Apply(fs, progress, &failure));
  EXPECT_EQ(progress.heard, (std::vector<std::string>{"start 1.patch", "applied 1.patch",
                                                      "start 2.patch", "applied 2.patch"}));
  EXPECT_EQ(fs.FileBytes(P(u"G/a.txt")), "10;x\r\n20;b\r\n");
  EXPECT_EQ(fs.FileBytes(P(u"G/b.txt")), "10;c\r\n20;y\r\n");
}

// Each way the second patch file (or the files' last step) fails: the failure names its place
// and reason, the set stops there, and no game file takes new bytes.
TEST(ApplySet, AFailureComesBackWithItsPlaceAndReasonAndChangesNoGameFile) {
  const struct {
    const char* what;
    std::function<void(FakeFileSystem&)> arrange;
    PatchFailure::Kind kind;
    const char* patchFile;  // below P
    uint32_t lineNumber;
    std::u16string gameFile;  // as the failure names it
    ErrorKind errorKind;
    bool publishing;  // failed as the files took their names: every patch file applied
  } cases[] = {
      {"patch file cannot be read",
       [](FakeFileSystem& fs) { fs.FailOn(FakeFileSystem::Op::kRead, P(u"P/2.patch")); },
       PatchFailure::Kind::kCannotOpen, "2.patch", 0, u"", ErrorKind::kOther, false},
      {"fix line fails",
       [](FakeFileSystem& fs) { fs.AddFile(P(u"P/2.patch"), PatchOf("b.txt", "[Remove]", "30")); },
       PatchFailure::Kind::kLine, "2.patch", 7, P(u"G/b.txt"), ErrorKind::kOther, false},
      {"game file cannot be read",
       [](FakeFileSystem& fs) {
         fs.FailOn(FakeFileSystem::Op::kRead, P(u"G/b.txt"), ErrorKind::kHeld);
       },
       PatchFailure::Kind::kCannotReadGameFile, "2.patch", 0, P(u"G/b.txt"), ErrorKind::kHeld,
       false},
      {"game file cannot be written",
       [](FakeFileSystem& fs) {
         fs.FailOn(FakeFileSystem::Op::kWrite, P(u"G/b.txt"), ErrorKind::kDiskFull);
       },
       PatchFailure::Kind::kCannotWriteGameFile, "2.patch", 0, P(u"G/b.txt"), ErrorKind::kDiskFull,
       false},
      {"game file nowhere",
       [](FakeFileSystem& fs) {
         fs.AddFile(P(u"P/2.patch"), PatchOf("c.txt", "[Replace]", "20;y"));
       },
       PatchFailure::Kind::kNoGameFile, "2.patch", 0, u"c.txt", ErrorKind::kOther, false},
      {"patched file cannot take its name",
       [](FakeFileSystem& fs) {
         fs.FailOn(FakeFileSystem::Op::kCommit, P(u"G/a.txt"), ErrorKind::kHeld);
       },
       PatchFailure::Kind::kCannotWriteGameFile, "1.patch", 0, P(u"G/a.txt"), ErrorKind::kHeld,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    Arrange(fs);
    c.arrange(fs);
    HeardProgress progress;
    PatchFailure failure{};
    ASSERT_FALSE(Apply(fs, progress, &failure));
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(U8(failure.patchFile), U8(P(u"P/") + Utf8ToUtf16(c.patchFile)));
    EXPECT_EQ(failure.lineNumber, c.lineNumber);
    EXPECT_EQ(U8(failure.gameFile), U8(c.gameFile));
    EXPECT_EQ(failure.errorKind, c.errorKind);
    if (c.kind == PatchFailure::Kind::kLine) {
      EXPECT_EQ(U8(failure.line), "30");
      EXPECT_EQ(failure.lineFailure, LineFailure::kKeyNotInUse);
    }
    if (c.kind == PatchFailure::Kind::kNoGameFile) {
      EXPECT_EQ(U8(failure.searchedBelow), U8(P(u"G")));
    }
    EXPECT_EQ(progress.heard,
              (std::vector<std::string>{"start 1.patch", "applied 1.patch", "start 2.patch",
                                        c.publishing ? "applied 2.patch" : "failed 2.patch"}));
    EXPECT_EQ(fs.FileBytes(P(u"G/a.txt")), kGameA);
    EXPECT_EQ(fs.FileBytes(P(u"G/b.txt")), kGameB);
  }
}

// A progress that goes on past a failing patch file (the checker's) has the next applied, and
// what did apply put in place.
TEST(ApplySet, AProgressThatGoesOnHasTheNextPatchFileApplied) {
  FakeFileSystem fs;
  Arrange(fs);
  fs.AddFile(P(u"P/1.patch"), PatchOf("a.txt", "[Remove]", "30"));
  HeardProgress progress(/*goOn=*/true);
  PatchFailure failure{};
  EXPECT_TRUE(Apply(fs, progress, &failure));
  EXPECT_EQ(progress.heard, (std::vector<std::string>{"start 1.patch", "failed 1.patch",
                                                      "start 2.patch", "applied 2.patch"}));
  EXPECT_EQ(fs.FileBytes(P(u"G/a.txt")), kGameA);
  EXPECT_EQ(fs.FileBytes(P(u"G/b.txt")), "10;c\r\n20;y\r\n");
}

}  // namespace
}  // namespace tavro
