// The history of applied sets as values: the list a run leaves (an apply, a take-back of the
// last set, of one in the middle, of a new version, an update, a run of an earlier tool), the
// same again when a settled run finishes it anew; what each game file held after its last set;
// which set a take-back names; which sets a rebuild keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "record/history.h"

namespace tavro {
namespace {

using Files = std::vector<std::pair<std::u16string, uint64_t>>;

AppliedPatchSet Set(uint32_t kept, uint64_t patchSet, Files files, uint32_t replacedBy = 0) {
  AppliedPatchSet set;
  set.kept = kept;
  set.patchSet = patchSet;
  set.gameFiles = std::move(files);
  set.replacedBy = replacedBy;
  return set;
}

// The list in one line, for a table to hold what it expects: "#kept pDigest file=digest...",
// "(by #n)" for a set a new version replaced.
std::string Described(const std::vector<AppliedPatchSet>& sets) {
  std::string text;
  for (const AppliedPatchSet& set : sets) {
    if (!text.empty()) text += " | ";
    // Appended piece by piece: MinGW's GCC warns falsely (-Wrestrict) on "literal" + string.
    text.append("#").append(std::to_string(set.kept));
    text.append(" p").append(std::to_string(set.patchSet));
    for (const auto& [file, digest] : set.gameFiles) {
      text.append(" ").append(Utf16ToUtf8(file)).append("=").append(std::to_string(digest));
    }
    if (set.replacedBy != 0)
      text.append(" (by #").append(std::to_string(set.replacedBy)).append(")");
  }
  return text;
}

std::string Described(const std::vector<const AppliedPatchSet*>& sets) {
  std::vector<AppliedPatchSet> copies;
  for (const AppliedPatchSet* set : sets) copies.push_back(*set);
  return Described(copies);
}

// What a run wrote down: the set it takes back (0: none), the set it applies (0: none, or a run
// of an earlier tool when it takes nothing back), the game files the set changes and those the
// run wrote with their digests.
RunRecord Record(uint32_t takeBack, uint32_t keptAs, uint64_t patchSet,
                 std::vector<std::u16string> setFiles, Files patchedFiles) {
  RunRecord record;
  record.takeBack = takeBack;
  record.keptAs = keptAs;
  record.patchSet = patchSet;
  record.setFiles = std::move(setFiles);
  record.patchedFiles = std::move(patchedFiles);
  return record;
}

struct AfterRunCase {
  const char* name;
  std::vector<AppliedPatchSet> before;
  RunRecord record;
  std::string after;
  std::vector<std::u16string> originalsNotNeeded;
  bool nothingKept = false;
};

std::vector<AfterRunCase> AfterRunCases() {
  return {
      {"first set applied",
       {},
       Record(0, 1, 10, {u"a", u"b"}, {{u"a", 5}, {u"b", 6}}),
       "#1 p10 a=5 b=6",
       {}},
      // Only the last set that changes a file holds its digest: a take-back checks it there.
      {"a set applied over another",
       {Set(1, 10, {{u"a", 5}, {u"b", 6}})},
       Record(0, 2, 20, {u"a", u"c"}, {{u"a", 7}, {u"c", 8}}),
       "#1 p10 a=5 b=6 | #2 p20 a=7 c=8",
       {}},
      {"the last set taken back",
       {Set(1, 10, {{u"a", 5}, {u"b", 6}}), Set(2, 20, {{u"a", 7}})},
       Record(2, 0, 20, {}, {{u"a", 5}}),
       "#1 p10 a=5 b=6",
       {}},
      // The set after it rewrote a on the originals: its digest changes; b holds its original.
      {"a set in the middle taken back",
       {Set(1, 10, {{u"a", 5}, {u"b", 6}}), Set(2, 20, {{u"a", 7}, {u"c", 8}}),
        Set(3, 30, {{u"d", 4}})},
       Record(1, 0, 10, {}, {{u"a", 9}, {u"b", 1}}),
       "#2 p20 a=9 c=8 | #3 p30 d=4",
       {u"b"}},
      {"the only set taken back",
       {Set(1, 10, {{u"a", 5}})},
       Record(1, 0, 10, {}, {{u"a", 1}}),
       "",
       {u"a"},
       true},
      // The version it replaced is applied again where it stood, before the set applied after.
      {"a new version taken back",
       {Set(1, 10, {{u"a", 5}}, 3), Set(2, 20, {{u"x", 1}}), Set(3, 11, {{u"a", 7}})},
       Record(3, 0, 11, {}, {{u"a", 5}}),
       "#1 p10 a=5 | #2 p20 x=1",
       {}},
      {"an update",
       {Set(1, 10, {{u"a", 5}, {u"b", 6}})},
       Record(1, 2, 11, {u"a"}, {{u"a", 7}, {u"b", 2}}),
       "#1 p10 a=5 b=6 (by #2) | #2 p11 a=7",
       {u"b"}},
      // Only the last two versions of a set are kept: the first goes.
      {"an update of an update",
       {Set(1, 10, {{u"a", 5}}, 2), Set(2, 11, {{u"a", 7}})},
       Record(2, 3, 12, {u"a"}, {{u"a", 8}}),
       "#2 p11 a=7 (by #3) | #3 p12 a=8",
       {}},
      // An earlier tool kept nothing: its record replaces the set's line, with the files written.
      {"a run of an earlier tool",
       {Set(0, 10, {{u"a", 5}}), Set(1, 20, {{u"b", 6}})},
       Record(0, 0, 10, {}, {{u"a", 3}}),
       "#1 p20 b=6 | #0 p10 a=3",
       {}},
  };
}

TEST(RecordHistoryTest, HistoryAfterRun) {
  for (const AfterRunCase& test : AfterRunCases()) {
    SCOPED_TRACE(test.name);
    const AfterRun after = HistoryAfterRun(test.record, test.before);
    EXPECT_EQ(Described(after.applied), test.after);
    EXPECT_EQ(after.originalsNotNeeded, test.originalsNotNeeded);
    EXPECT_EQ(after.nothingKept, test.nothingKept);
  }
}

// A run settled after it wrote its history is finished anew on that history: nothing changes
// further, and the same kept files are found not needed (their deletes may have failed).
TEST(RecordHistoryTest, HistoryAfterRunDoneTwiceGivesTheSame) {
  for (const AfterRunCase& test : AfterRunCases()) {
    SCOPED_TRACE(test.name);
    const AfterRun once = HistoryAfterRun(test.record, test.before);
    const AfterRun twice = HistoryAfterRun(test.record, once.applied);
    EXPECT_EQ(Described(twice.applied), Described(once.applied));
    EXPECT_EQ(twice.originalsNotNeeded, once.originalsNotNeeded);
    EXPECT_EQ(twice.nothingKept, once.nothingKept);
  }
}

TEST(RecordHistoryTest, TheSetAddedCarriesWhatTheListShows) {
  RunRecord record = Record(0, 4, 10, {u"a"}, {{u"a", 5}});
  record.appliedAt = 1700000000;
  record.patchDirectory = u"patches";
  record.recordings = 3;
  const AfterRun after = HistoryAfterRun(record, {});
  ASSERT_EQ(after.applied.size(), 1u);
  EXPECT_EQ(after.applied[0].appliedAt, 1700000000);
  EXPECT_EQ(after.applied[0].patchDirectory, u"patches");
  EXPECT_EQ(after.applied[0].recordings, 3u);
  EXPECT_TRUE(after.applied[0].Applied());
}

TEST(RecordHistoryTest, LastLeftIsTheLastAppliedSetThatChangedEachFile) {
  // #3 was replaced by #4: what it left is no longer on disk.
  const std::vector<AppliedPatchSet> applied = {
      Set(1, 10, {{u"a", 1}, {u"b", 2}}), Set(2, 20, {{u"b", 3}, {u"c", 4}}),
      Set(3, 30, {{u"a", 9}, {u"c", 9}}, 4), Set(4, 31, {{u"c", 5}})};
  const std::map<std::u16string, uint64_t> expected = {{u"a", 1}, {u"b", 3}, {u"c", 5}};
  EXPECT_EQ(LastLeft(applied), expected);
  EXPECT_TRUE(LastLeft({}).empty());
}

TEST(RecordHistoryTest, LastApplied) {
  const std::vector<AppliedPatchSet> history = {Set(1, 10, {}), Set(2, 20, {}, 3), Set(3, 21, {}),
                                                Set(4, 10, {}), Set(5, 40, {})};
  struct Case {
    std::optional<uint64_t> digest;
    uint32_t kept;  // 0: none
  };
  for (const Case& test :
       std::vector<Case>{{std::nullopt, 5}, {10, 4}, {21, 3}, {20, 0}, {99, 0}, {40, 5}}) {
    SCOPED_TRACE(test.digest ? std::to_string(*test.digest) : "none");
    const AppliedPatchSet* set = LastApplied(history, test.digest);
    EXPECT_EQ(set == nullptr ? 0 : set->kept, test.kept);
  }
  EXPECT_EQ(LastApplied({}), nullptr);
  EXPECT_EQ(LastApplied({Set(1, 10, {}, 2)}), nullptr);
}

// A take-back cut off after it wrote its new history left its set out: the set stands again
// where its number puts it; a history that still holds it is as the take-back found it.
TEST(RecordHistoryTest, HistoryBeforeTakeBackPutsTheSetBackWhereItsNumberStands) {
  struct Case {
    const char* name;
    std::vector<AppliedPatchSet> now;
    uint32_t takenBack;
    std::string before;
  };
  const std::vector<Case> cases = {
      {"still listed", {Set(1, 10, {}), Set(2, 20, {})}, 2, "#1 p10 | #2 p20"},
      {"the last", {Set(1, 10, {})}, 2, "#1 p10 | #2 p99"},
      {"in the middle", {Set(1, 10, {}), Set(3, 30, {})}, 2, "#1 p10 | #2 p99 | #3 p30"},
      {"the first", {Set(2, 20, {})}, 1, "#1 p99 | #2 p20"},
      {"the only one", {}, 1, "#1 p99"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Described(HistoryBeforeTakeBack(Record(test.takenBack, 0, 99, {}, {}), test.now)),
              test.before);
  }
}

TEST(RecordHistoryTest, SetsStaying) {
  const std::vector<AppliedPatchSet> applied = {Set(1, 10, {{u"a", 1}}, 3), Set(2, 20, {{u"b", 2}}),
                                                Set(0, 50, {{u"c", 3}}), Set(3, 11, {{u"a", 4}}),
                                                Set(4, 30, {{u"d", 5}})};
  struct Case {
    uint32_t takeBack;
    bool withNewVersion;
    std::string sets;
    std::set<std::u16string> files;
  };
  // A set an earlier tool applied cannot be rebuilt and is never among them.
  for (const Case& test : std::vector<Case>{
           {3, false, "#1 p10 a=1 (by #3) | #2 p20 b=2 | #4 p30 d=5", {u"a", u"b", u"d"}},
           {3, true, "#2 p20 b=2 | #4 p30 d=5", {u"b", u"d"}},
           {2, false, "#3 p11 a=4 | #4 p30 d=5", {u"a", u"d"}},
           {4, false, "#2 p20 b=2 | #3 p11 a=4", {u"a", u"b"}}}) {
    SCOPED_TRACE(std::to_string(test.takeBack) + (test.withNewVersion ? " new" : ""));
    const auto takeBack = std::find_if(applied.begin(), applied.end(),
                                       [&](const auto& set) { return set.kept == test.takeBack; });
    ASSERT_NE(takeBack, applied.end());
    const Staying staying = SetsStaying(applied, *takeBack, test.withNewVersion);
    EXPECT_EQ(Described(staying.sets), test.sets);
    EXPECT_EQ(staying.files, test.files);
  }
}

TEST(RecordHistoryTest, ForgetGameFiles) {
  const std::vector<AppliedPatchSet> applied = {Set(1, 10, {{u"a", 1}, {u"b", 2}}),
                                                Set(2, 20, {{u"b", 3}}), Set(3, 30, {{u"c", 4}})};
  EXPECT_EQ(Described(ForgetGameFiles(applied, {u"b"})), "#1 p10 a=1 | #3 p30 c=4");
  EXPECT_EQ(Described(ForgetGameFiles(applied, {})), Described(applied));
  EXPECT_EQ(Described(ForgetGameFiles(applied, {u"a", u"b", u"c"})), "");
}

}  // namespace
}  // namespace tavro
