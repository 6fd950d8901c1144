// The record of runs' text form: what is written reads back the same, the oldest version is
// still read, and every name comes back as this platform names the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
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
  // A further copy of one new recording arrives under a name of its own.
  // A new recording may also come from beside a patch file in a folder of the patch folder.
  record.staging.copies = {u"1-3.7@Add.wav",
                           {u"1-3.7@Add.wav", u"1-3.7@Add.wav.2.ToRename"},
                           {P(u"Fix v2/1-4.7@Add.wav"), u"1-4.7@Add.wav"}};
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
    EXPECT_NE(text.find("\ncopy 1-3.7@Add.wav\ncopy 1-3.7@Add.wav\t1-3.7@Add.wav.2.ToRename\n"
                        "copy Fix v2/1-4.7@Add.wav\t1-4.7@Add.wav\n"),
              std::string::npos)
        << text;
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

// Each file with every line it has, as a record on disk holds it: read, then written again,
// byte for byte. The keywords are what records written before hold, whatever the table that
// spells them for the writer and the reader says.
TEST(RecordFormat, EveryLineIsSpelledAsTheRecordsOnDiskHaveIt) {
  const std::string run =
      "tavropatch run 4\n"
      "phase final-names\n"
      "patchdir P\n"
      "patchset 00000000000000ff\n"
      "takeback 2\n"
      "keptas 3\n"
      "appliedat 1700000000\n"
      "recordings 4\n"
      "setfile data/a.txt\n"
      "backup data/a.txt\n"
      "readonly data/a.txt\n"
      "file data/a.txt\t0000000000000001\n"
      "copy 1-1.7@Add.wav\n"
      "copy sub/1-2.7@Add.wav\t1-2.7@Add.wav\n"
      "restore .tavropatch/recordings/1-3.wav\t1-3.wav\n"
      "park 1-4.wav\t1-4.wav.ToRename\n"
      "final 1-4.wav.ToRename\t1-5.wav\n"
      "end\n";
  const std::string applied =
      "tavropatch applied 4\n"
      "set 0000000000000001\n"
      "kept 1\n"
      "appliedat 1700000000\n"
      "patchdir P\n"
      "recordings 2\n"
      "replacedby 3\n"
      "file data/a.txt\t0000000000000002\n"
      "end\n";
  const std::string recordings = "tavropatch recordings 4\nkept 1-1.wav\nfree 1-2.wav\nend\n";
  std::string error;
  RunRecord record;
  ASSERT_TRUE(ParseRunRecord(run, &record, &error)) << error;
  EXPECT_EQ(record.phase, RunRecord::Phase::kFinalNames);
  EXPECT_EQ(record.takeBack, 2u);
  EXPECT_EQ(record.staging.restores.size(), 1u);
  EXPECT_EQ(FormatRunRecord(record), run);
  std::vector<AppliedPatchSet> sets;
  ASSERT_TRUE(ParseAppliedPatchSets(applied, &sets, &error)) << error;
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].replacedBy, 3u);
  EXPECT_EQ(FormatAppliedPatchSets(sets), applied);
  std::vector<KeptRecording> kept;
  ASSERT_TRUE(ParseKeptRecordings(recordings, &kept, &error)) << error;
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].kept);
  EXPECT_FALSE(kept[1].kept);
  EXPECT_EQ(FormatKeptRecordings(kept), recordings);
  // Each phase by its name.
  for (const auto& [phase, name] : {std::pair(RunRecord::Phase::kPatching, "patching"),
                                    std::pair(RunRecord::Phase::kStaging, "staging")}) {
    record.phase = phase;
    EXPECT_NE(FormatRunRecord(record).find(std::string("\nphase ") + name + "\n"),
              std::string::npos);
  }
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
       {"tavropatch run 0\nphase patching\nend\n", "tavropatch run 5\nphase patching\nend\n",
        "tavropatch run 12\nphase patching\nend\n"}) {
    EXPECT_FALSE(ParseRunRecord(text, &record, &error)) << text;
    EXPECT_EQ(error, "not a record of this version");
  }
}

// Every field of a run record, side by side, for comparing two of them whole.
void ExpectSameRecord(const RunRecord& read, const RunRecord& written) {
  const auto moves = [](const std::vector<StagingPlan::Move>& list) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (const StagingPlan::Move& move : list) pairs.emplace_back(move.from, move.to);
    return pairs;
  };
  EXPECT_EQ(read.phase, written.phase);
  EXPECT_EQ(read.patchDirectory, written.patchDirectory);
  EXPECT_EQ(read.patchSet, written.patchSet);
  EXPECT_EQ(read.backups, written.backups);
  EXPECT_EQ(read.readOnly, written.readOnly);
  EXPECT_EQ(read.patchedFiles, written.patchedFiles);
  EXPECT_EQ(read.staging.copies, written.staging.copies);
  EXPECT_EQ(moves(read.staging.restores), moves(written.staging.restores));
  EXPECT_EQ(moves(read.staging.parks), moves(written.staging.parks));
  EXPECT_EQ(moves(read.staging.finals), moves(written.staging.finals));
  EXPECT_EQ(read.takeBack, written.takeBack);
  EXPECT_EQ(read.keptAs, written.keptAs);
  EXPECT_EQ(read.appliedAt, written.appliedAt);
  EXPECT_EQ(read.setFiles, written.setFiles);
  EXPECT_EQ(read.recordings, written.recordings);
}

// The history's fields, each alone and at its limits: read back as written, in its own line, and
// a record without them has none of their lines.
TEST(RecordFormat, TheHistorysRunFieldsReadBackAsWritten) {
  const struct {
    const char* line;
    std::function<void(RunRecord&)> set;
  } cases[] = {
      {"takeback 7\n", [](RunRecord& r) { r.takeBack = 7; }},
      {"takeback 4294967295\n",
       [](RunRecord& r) { r.takeBack = std::numeric_limits<uint32_t>::max(); }},
      {"keptas 12\n", [](RunRecord& r) { r.keptAs = 12; }},
      {"appliedat 1700000000\n", [](RunRecord& r) { r.appliedAt = 1700000000; }},
      {"appliedat 9223372036854775807\n",
       [](RunRecord& r) { r.appliedAt = std::numeric_limits<int64_t>::max(); }},
      // A clock set wrong.
      {"appliedat -9223372036854775808\n",
       [](RunRecord& r) { r.appliedAt = std::numeric_limits<int64_t>::min(); }},
      {"recordings 18446744073709551615\n",
       [](RunRecord& r) { r.recordings = std::numeric_limits<uint64_t>::max(); }},
      {"setfile data/dialogue.txt\n",
       [](RunRecord& r) {
         r.setFiles = {P(u"data/dialogue.txt"), u"100%.txt"};
       }},
      {"restore .tavropatch/recordings/1-1.wav\t1-1.wav\n",
       [](RunRecord& r) {
         r.staging.restores = {{P(u".tavropatch/recordings/1-1.wav"), u"1-1.wav"},
                               {P(u".tavropatch/sets/3/2-2.8@Add.wav"), u"2-2.wav"}};
       }},
      {"restore audio/1-2.wav\t1-1%25.wav\n",
       [](RunRecord& r) {
         r.staging.restores = {{P(u"audio/1-2.wav"), u"1-1%.wav"}};
       }},
  };
  RunRecord plain;
  plain.patchDirectory = u"P";
  plain.staging.copies = {u"1-3.7@Add.wav"};
  const std::string plainText = FormatRunRecord(plain);
  for (const char* keyword :
       {"takeback", "keptas", "appliedat", "setfile", "recordings", "restore"}) {
    EXPECT_EQ(plainText.find(keyword), std::string::npos) << plainText;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RunRecord record = plain;
    c.set(record);
    const std::string text = FormatRunRecord(record);
    EXPECT_NE(text.find(std::string("\n") + c.line), std::string::npos) << text;
    RunRecord read;
    std::string error;
    ASSERT_TRUE(ParseRunRecord(text, &read, &error)) << error << "\n" << text;
    ExpectSameRecord(read, record);
  }
}

TEST(RecordFormat, TheHistorysAppliedFieldsReadBackAsWritten) {
  std::vector<AppliedPatchSet> sets(3);
  sets[0].patchSet = 1;  // applied before the tool kept sets: none of the new lines
  sets[0].gameFiles = {{u"items.txt", 2}};
  sets[1].patchSet = 3;
  sets[1].kept = 4294967295u;
  sets[1].appliedAt = 1700000000;
  sets[1].patchDirectory = u"C:\\Patch 100%\tx";
  sets[1].recordings = 18446744073709551615u;
  sets[1].replacedBy = 1;
  sets[1].gameFiles = {{P(u"data/dialogue.txt"), 4}};
  sets[2].patchSet = 5;
  sets[2].kept = 1;
  sets[2].appliedAt = -1;
  const std::string text = FormatAppliedPatchSets(sets);
  EXPECT_NE(text.find("set 0000000000000001\nfile items.txt\t"), std::string::npos) << text;
  EXPECT_NE(text.find("kept 4294967295\nappliedat 1700000000\npatchdir C:\\Patch 100%25%09x\n"
                      "recordings 18446744073709551615\nreplacedby 1\nfile data/dialogue.txt\t"),
            std::string::npos)
      << text;
  std::vector<AppliedPatchSet> read;
  std::string error;
  ASSERT_TRUE(ParseAppliedPatchSets(text, &read, &error)) << error << "\n" << text;
  ASSERT_EQ(read.size(), sets.size());
  for (size_t i = 0; i < sets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].patchSet, sets[i].patchSet);
    EXPECT_EQ(read[i].gameFiles, sets[i].gameFiles);
    EXPECT_EQ(read[i].kept, sets[i].kept);
    EXPECT_EQ(read[i].appliedAt, sets[i].appliedAt);
    EXPECT_EQ(read[i].patchDirectory, sets[i].patchDirectory);
    EXPECT_EQ(read[i].recordings, sets[i].recordings);
    EXPECT_EQ(read[i].replacedBy, sets[i].replacedBy);
  }
}

TEST(RecordFormat, TheRecordingsListReadsBackAsWritten) {
  const std::vector<KeptRecording> recordings = {
      {u"1-1.wav", true},
      {u"1-2.7@Add.wav", false},
      {u"100%.wav", true},
      {u"\u0434\u0438\u0430\u043b\u043e\u0433.wav", false},
  };
  const std::string text = FormatKeptRecordings(recordings);
  EXPECT_EQ(text.substr(0, text.find("1-2")), "tavropatch recordings 4\nkept 1-1.wav\nfree ");
  std::vector<KeptRecording> read;
  std::string error;
  ASSERT_TRUE(ParseKeptRecordings(text, &read, &error)) << error << "\n" << text;
  ASSERT_EQ(read.size(), recordings.size());
  for (size_t i = 0; i < recordings.size(); ++i) {
    EXPECT_EQ(read[i].name, recordings[i].name);
    EXPECT_EQ(read[i].kept, recordings[i].kept);
  }
  ASSERT_TRUE(ParseKeptRecordings("tavropatch recordings 3\nend\n", &read, &error)) << error;
  EXPECT_TRUE(read.empty());
}

// Lines a record of this version could hold but the tool never writes: names that lead out of
// their folder (a restore copies its source into the audio folder, so it must not read beyond
// the record folder and the audio folder's top), numbers out of range, a field twice.
TEST(RecordFormat, HostileOrMalformedHistoryLinesAreRefused) {
  const std::string run = "tavropatch run 3\nphase staging\npatchdir P\npatchset 01\n";
  const std::string applied = "tavropatch applied 3\nset 01\n";
  const std::string list = "tavropatch recordings 3\n";
  enum File { kRun, kApplied, kList };
  const struct {
    File file;
    const char* lines;
    const char* why;  // the refusal's words, or null for a line it cannot read
  } cases[] = {
      {kRun, "restore ../x\t1-1.wav\n", "the name leads out of its folder"},
      {kRun, "restore /etc/passwd\t1-1.wav\n", "the name is not below the game folder"},
      {kRun, "restore audio/../x\t1-1.wav\n", "the name leads out of its folder"},
      {kRun, "restore audio/sub/x\t1-1.wav\n", "the name is not a plain name in the audio folder"},
      {kRun, "restore data/dialogue.txt\t1-1.wav\n",
       "the name is not below the record folder or in the audio folder"},
      {kRun, "restore audio\t1-1.wav\n",
       "the name is not below the record folder or in the audio folder"},
      {kRun, "restore .tavropatch\t1-1.wav\n",
       "the name is not below the record folder or in the audio folder"},
      {kRun, "restore .tavropatch/../../x\t1-1.wav\n", "the name leads out of its folder"},
      {kRun, "restore C:audio/x\t1-1.wav\n", "the name is on a drive of its own"},
      {kRun, "restore audio/1-1.wav\t../1-1.wav\n",
       "the name is not a plain name in the audio folder"},
      {kRun, "restore audio/1-1.wav\t\n", nullptr},
      {kRun, "restore audio/1-1.wav\n", nullptr},
      {kRun, "copy 1-1.7@Add.wav\t../1-1.wav\n",
       "the name is not a plain name in the audio folder"},
      {kRun, "copy ..\t1-1.wav\n", "the name leads out of its folder"},
      {kRun, "copy ../1-1.7@Add.wav\t1-1.7@Add.wav\n", "the name leads out of its folder"},
      {kRun, "copy /P/1-1.7@Add.wav\t1-1.7@Add.wav\n", "the name is not below the game folder"},
      {kRun, "copy 1-1.7@Add.wav\t\n", nullptr},
      {kRun, "setfile ../x\n", "the name leads out of its folder"},
      {kRun, "setfile /etc/passwd\n", "the name is not below the game folder"},
      {kRun, "takeback 4294967296\n", nullptr},
      {kRun, "takeback -1\n", nullptr},
      {kRun, "takeback 1x\n", nullptr},
      {kRun, "takeback \n", nullptr},
      {kRun, "keptas 0x10\n", nullptr},
      {kRun, "appliedat --5\n", nullptr},
      {kRun, "appliedat -\n", nullptr},
      {kRun, "appliedat +5\n", nullptr},
      {kRun, "appliedat 9223372036854775808\n", nullptr},
      {kRun, "appliedat -9223372036854775809\n", nullptr},
      {kRun, "recordings 18446744073709551616\n", nullptr},
      {kRun, "takeback 1\ntakeback 2\n", nullptr},
      {kApplied, "kept 4294967296\n", nullptr},
      {kApplied, "kept 1\nkept 1\n", nullptr},
      {kApplied, "kept 2\nset 02\nkept 2\n", "two sets kept under one number"},
      {kApplied, "recordings +1\n", nullptr},
      {kApplied, "replacedby 4294967296\n", nullptr},
      {kApplied, "replacedby 2\nreplacedby 3\n", nullptr},
      {kList, "kept a/b\n", "the name is not a plain name in the audio folder"},
      {kList, "free a\\b\n", "the name is not a plain name in the audio folder"},
      {kList, "kept ..\n", "the name leads out of its folder"},
      {kList, "kept \n", nullptr},
      {kList, "kept 1-1.wav\nfree 1-1.wav\n", "a name listed twice"},
      {kList, "lost 1-1.wav\n", nullptr},
      {kList, "kept 1-1.wav\t1-2.wav\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string error;
    bool parsed = false;
    switch (c.file) {
      case kRun: {
        RunRecord record;
        parsed = ParseRunRecord(run + c.lines + "end\n", &record, &error);
        break;
      }
      case kApplied: {
        std::vector<AppliedPatchSet> sets;
        parsed = ParseAppliedPatchSets(applied + c.lines + "end\n", &sets, &error);
        break;
      }
      case kList: {
        std::vector<KeptRecording> recordings;
        parsed = ParseKeptRecordings(list + c.lines + "end\n", &recordings, &error);
        break;
      }
    }
    EXPECT_FALSE(parsed);
    EXPECT_NE(error.find(c.why != nullptr ? c.why : "a line it cannot read"), std::string::npos)
        << error;
  }
}

// What version 2 wrote is still read as it was; the history's lines never came in it, nor is
// there an older recordings list.
TEST(RecordFormat, VersionTwoIsReadWithoutTheHistory) {
  RunRecord record;
  std::string error;
  ASSERT_TRUE(ParseRunRecord(
      "tavropatch run 2\nphase final-names\npatchdir P\npatchset 01\nbackup data/dialogue.txt\n"
      "readonly data/dialogue.txt\nfile data/dialogue.txt\t02\ncopy 1-1.7@Add.wav\n"
      "park 1-1.wav\t1-1.wav.ToRename\nfinal 1-1.wav.ToRename\t1-2.wav\nend\n",
      &record, &error))
      << error;
  EXPECT_EQ(record.backups, std::vector<std::u16string>{P(u"data/dialogue.txt")});
  EXPECT_EQ(record.readOnly, std::vector<std::u16string>{P(u"data/dialogue.txt")});
  ASSERT_EQ(record.patchedFiles.size(), 1u);
  EXPECT_EQ(record.patchedFiles[0].first, P(u"data/dialogue.txt"));
  EXPECT_EQ(record.staging.finals.size(), 1u);
  // A copy of one field arrives under its recording's name.
  EXPECT_EQ(record.staging.copies,
            std::vector<StagingPlan::Copy>({{u"1-1.7@Add.wav", u"1-1.7@Add.wav"}}));
  EXPECT_EQ(record.takeBack, 0u);
  EXPECT_EQ(record.keptAs, 0u);
  EXPECT_TRUE(record.setFiles.empty());
  std::vector<AppliedPatchSet> sets;
  ASSERT_TRUE(ParseAppliedPatchSets(
      "tavropatch applied 2\nset 01\nfile data/dialogue.txt\t02\nset 03\nend\n", &sets, &error))
      << error;
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].gameFiles[0].first, P(u"data/dialogue.txt"));
  EXPECT_EQ(sets[0].kept, 0u);
  EXPECT_TRUE(sets[1].gameFiles.empty());

  for (const char* line :
       {"takeback 1\n", "keptas 1\n", "appliedat 1\n", "recordings 1\n", "setfile a.txt\n",
        "restore audio/1-1.wav\t1-2.wav\n", "copy 1-1.7@Add.wav\t1-1.7@Add.wav.2.ToRename\n"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseRunRecord(std::string("tavropatch run 2\nphase patching\n") + line + "end\n",
                                &record, &error));
  }
  for (const char* line :
       {"kept 1\n", "appliedat 1\n", "patchdir P\n", "recordings 1\n", "replacedby 1\n"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseAppliedPatchSets(
        std::string("tavropatch applied 2\nset 01\n") + line + "end\n", &sets, &error));
  }
  std::vector<KeptRecording> recordings;
  EXPECT_FALSE(ParseKeptRecordings("tavropatch recordings 2\nend\n", &recordings, &error));
  EXPECT_EQ(error, "not a record of this version");
}

// A set's patch files in one file: what is written reads back, bytes of any kind included, and
// a file someone else made or cut short is refused whole.
TEST(RecordFormat, KeptPatchFilesReadBackAsWritten) {
  const std::vector<std::u16string> paths = {P(u"1.patch"), P(u"sub/50 % off, \u00e9t\u00e9.patch"),
                                             P(u"sub/deeper/empty.patch")};
  const std::vector<std::string> bytes = {"[Replace]\r\n1;1;a\r\n",
                                          std::string("\n\nend\n\0\xff", 7), ""};
  std::string text;
  ASSERT_TRUE(FormatKeptPatchFiles(
      paths,
      [&](size_t i, std::string* out) {
        *out = bytes[i];
        return true;
      },
      [&](std::string_view piece) {
        text += piece;
        return true;
      }));
  EXPECT_TRUE(text.starts_with("tavropatch patchfiles 4\nfile 1.patch\t18\n")) << text;
  // Whole, and a byte at a time as a listing reads it in pieces: the same files.
  const auto parse = [](std::string_view text, bool inPieces, std::vector<KeptPatchFile>* files,
                        std::string* error) {
    if (!inPieces) return ParseKeptPatchFiles(text, files, error);
    KeptPatchFilesParser parser;
    for (size_t i = 0; i < text.size(); ++i) parser.Feed(text.substr(i, 1));
    return parser.Finish(files, error);
  };
  std::vector<KeptPatchFile> files;
  std::string error;
  for (const bool inPieces : {false, true}) {
    ASSERT_TRUE(parse(text, inPieces, &files, &error)) << error;
    ASSERT_EQ(files.size(), 3u);
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].path, paths[i]);
      EXPECT_EQ(text.substr(files[i].offset, files[i].size), bytes[i]);
    }
  }
  // A file that cannot be read is not written around.
  EXPECT_FALSE(FormatKeptPatchFiles(
      paths, [](size_t, std::string*) { return false; }, [](std::string_view) { return true; }));

  const std::string head = "tavropatch patchfiles 4\n";
  const struct {
    std::string text;
    const char* why;
  } refused[] = {
      {"tavropatch patchfiles 3\nend\n", "not a record of this version"},
      {"tavropatch patchfiles 5\nend\n", "not a record of this version"},
      {"tavropatch applied 4\nend\n", "not a record of this version"},
      {head, "the record ends without its last line"},
      {head + "end\nmore", "text after the last line"},
      {head + "file a.patch\t3\nab\nend\n", "kept patch file 1: cut short"},
      {head + "file a.patch\t2\nabcend\n", "kept patch file 1: cut short"},
      {head + "file a.patch\t99999999999999999999\nab\nend\n",
       "kept patch file 1: a line it cannot read"},
      {head + "file a.patch\t-1\n\nend\n", "kept patch file 1: a line it cannot read"},
      {head + "file a.patch 2\nab\nend\n", "kept patch file 1: a line it cannot read"},
      {head + "kept a.patch\t2\nab\nend\n", "kept patch file 1: a line it cannot read"},
      {head + "file ../a.patch\t0\n\nend\n", "kept patch file 1: the name leads out of its folder"},
      {head + "file /etc/a.patch\t0\n\nend\n",
       "kept patch file 1: the name is not below the game folder"},
      {head + "file \t0\n\nend\n", "kept patch file 1: the name leads out of its folder"},
      {head + "file %zz\t0\n\nend\n", "kept patch file 1: a line it cannot read"},
      {head + "file a.patch\t0\n\nfile a.patch\t0\n\nend\n",
       "kept patch file 2: a path listed twice"},
  };
  for (const auto& c : refused) {
    for (const bool inPieces : {false, true}) {
      SCOPED_TRACE(c.text + (inPieces ? " (in pieces)" : ""));
      files = {{u"left", 0, 0}};
      EXPECT_FALSE(parse(c.text, inPieces, &files, &error));
      EXPECT_EQ(error, c.why);
      EXPECT_TRUE(files.empty());
    }
  }
}

}  // namespace
}  // namespace tavro
