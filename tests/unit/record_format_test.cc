// The record of runs' text form: what is written reads back the same, the oldest version is
// still read, and every name comes back as this platform names the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/run_record.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;

TEST(RecordFormat, ARunRecordReadsBackAsWritten) {
  RunRecord record;
  record.phase = RunRecord::Phase::kStaging;
  record.patchDirectory = u"C:\\Patch 100%\tx";
  record.patchSet = 0xFEDCBA9876543210u;
  record.backups = {P(u"data/dialogue.txt"),
                    P(u"Donn\u00e9es/\u0434\u0438\u0430\u043b\u043e\u0433.txt"), u"100%.txt",
                    std::u16string(u"odd") + char16_t{0xD800} + u"name"};
  record.readOnly = {P(u"data/dialogue.txt")};
  record.patchedFiles = {{P(u"data/dialogue.txt"), 1}, {u"a%09b.txt", 0xFFFFFFFFFFFFFFFFu}};
#ifndef _WIN32
  // A tab, which POSIX allows in a name, is escaped like a line end.
  record.patchedFiles.emplace_back(u"a\tb.txt", 2);
#endif
  record.staging.copies = {u"1-3.7@Add.wav"};
  record.staging.parks = {{u"1-3.wav", u"1-3.wav.ToRename"}, {u"1-4.wav", u"1-4.wav.ToDelete"}};
  record.staging.finals = {{u"1-3.wav.ToRename", u"1-4.wav"}, {u"1-4.wav.ToDelete", u""}};
  for (RunRecord::Phase phase :
       {RunRecord::Phase::kPatching, RunRecord::Phase::kStaging, RunRecord::Phase::kFinalNames}) {
    record.phase = phase;
    const std::string text = FormatRunRecord(record);
    RunRecord read;
    std::string error;
    ASSERT_TRUE(ParseRunRecord(text, &read, &error)) << error << "\n" << text;
    EXPECT_EQ(read.phase, record.phase);
    EXPECT_EQ(read.patchDirectory, record.patchDirectory);
    EXPECT_EQ(read.patchSet, record.patchSet);
    EXPECT_EQ(read.backups, record.backups);
    EXPECT_EQ(read.readOnly, record.readOnly);
    EXPECT_EQ(read.patchedFiles, record.patchedFiles);
    EXPECT_EQ(read.staging.copies, record.staging.copies);
    ASSERT_EQ(read.staging.parks.size(), record.staging.parks.size());
    ASSERT_EQ(read.staging.finals.size(), record.staging.finals.size());
    for (size_t i = 0; i < record.staging.finals.size(); ++i) {
      EXPECT_EQ(read.staging.finals[i].from, record.staging.finals[i].from);
      EXPECT_EQ(read.staging.finals[i].to, record.staging.finals[i].to);
    }
    // Folders are written with "/" whatever the platform, so the other platform's program
    // reads the same names.
    EXPECT_NE(text.find("backup data/dialogue.txt\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\\', text.find('\n', text.find("patchdir"))), std::string::npos) << text;
  }
}

TEST(RecordFormat, AppliedSetsReadBackAsWritten) {
  std::vector<AppliedPatchSet> sets(2);
  sets[0].patchSet = 7;
  sets[0].gameFiles = {{P(u"data/dialogue.txt"), 0xABCDEFu}, {u"items.txt", 0}};
  sets[1].patchSet = 0xFFFFFFFFFFFFFFFFu;
  const std::string text = FormatAppliedPatchSets(sets);
  std::vector<AppliedPatchSet> read;
  std::string error;
  ASSERT_TRUE(ParseAppliedPatchSets(text, &read, &error)) << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].patchSet, sets[0].patchSet);
  EXPECT_EQ(read[0].gameFiles, sets[0].gameFiles);
  EXPECT_EQ(read[1].patchSet, sets[1].patchSet);
  EXPECT_TRUE(read[1].gameFiles.empty());
}

// A record left by an earlier version of the tool is settled by this one: version 1 wrote the
// platform's own separator, which is taken as it stands.
TEST(RecordFormat, TheOldestVersionIsRead) {
  const std::u16string native = P(u"data/dialogue.txt");
  const std::string name = Utf16ToUtf8(native);
  RunRecord record;
  std::string error;
  ASSERT_TRUE(
      ParseRunRecord("tavropatch run 1\nphase final-names\npatchdir P\npatchset 01\nbackup " +
                         name + "\nfile " + name + "\t02\nfinal 1-1.wav.ToRename\t1-2.wav\nend\n",
                     &record, &error))
      << error;
  EXPECT_EQ(record.phase, RunRecord::Phase::kFinalNames);
  EXPECT_EQ(record.backups, std::vector<std::u16string>{native});
  std::vector<AppliedPatchSet> sets;
  ASSERT_TRUE(ParseAppliedPatchSets("tavropatch applied 1\nset 01\nfile " + name + "\t02\nend\n",
                                    &sets, &error))
      << error;
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].gameFiles[0].first, native);
  // A version this tool does not know is never guessed at.
  for (const char* text :
       {"tavropatch run 0\nphase patching\nend\n", "tavropatch run 3\nphase patching\nend\n",
        "tavropatch run 12\nphase patching\nend\n"}) {
    EXPECT_FALSE(ParseRunRecord(text, &record, &error)) << text;
    EXPECT_EQ(error, "not a record of this version");
  }
}

}  // namespace
}  // namespace tavro
