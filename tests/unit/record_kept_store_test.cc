// The store of what applied patch sets replaced: a backup becomes a game file's original once,
// the recordings a plan touches are kept or written down as free, a set's own files are copied,
// set numbers are new, and what the store holds is emptied or forgotten on demand; on disk when
// it says so, through a power cut too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "patch/patch_file.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "platform/temporary_name.h"
#include "record/kept_sets_file_system.h"
#include "record/kept_store.h"
#include "record/record_names.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;

// The list as pairs, for comparing with what a test expects.
std::vector<std::pair<std::u16string, bool>> Listed(KeptStore& store) {
  std::vector<KeptRecording> recordings;
  std::string error;
  EXPECT_TRUE(store.LoadRecordings(&recordings, &error)) << error;
  std::vector<std::pair<std::u16string, bool>> listed;
  for (const KeptRecording& recording : recordings)
    listed.emplace_back(recording.name, recording.kept);
  return listed;
}

// Every file of the tree below the record folder.
std::vector<std::u16string> RecordFiles(const FakeFileSystem& fs) {
  std::vector<std::u16string> files;
  for (const std::u16string& file : fs.AllFiles()) {
    if (file.starts_with(P(u"G/.tavropatch/"))) files.push_back(file);
  }
  return files;
}

// Writable, and read-only as a game installed from a disc keeps its files on Windows, with the
// backup still a second name of its game file (the rewrite never came).
// A set folder's name is its number in decimal, and only the name the store writes reads back
// as a number: a folder someone named otherwise is never taken for a kept set.
TEST(KeptStore, ASetFolderIsNamedByItsNumberAlone) {
  for (const uint32_t number : {0u, 1u, 10u, 4294967295u}) {
    uint32_t read = 0;
    EXPECT_TRUE(SetNumberOf(SetFolderName(number), &read)) << number;
    EXPECT_EQ(read, number);
  }
  EXPECT_EQ(SetFolderName(42), u"42");
  for (const std::u16string name :
       {u"", u"01", u"00", u"4294967296", u"99999999999", u"1a", u"+1", u"-1", u" 1", u"\uff11"}) {
    uint32_t read = 7;
    EXPECT_FALSE(SetNumberOf(name, &read)) << test_support::U8(name);
    EXPECT_EQ(read, 7u);
  }
}

TEST(KeptStore, ABackupBecomesTheOriginalOnceAndIsDeletedAfter) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    FakeFileSystem fs;
    const std::u16string game = P(u"G/data/dialogue.txt");
    fs.AddFile(game, "before any set");
    fs.AddFile(P(u"G/items.txt"), "items");
    if (readOnly) {
      fs.PlayWindows();
      fs.MarkReadOnly(game, true);
    }
    ASSERT_TRUE(fs.LinkReplacing(game, BackupName(game)));
    KeptStore store(fs, u"G");
    const std::vector<std::u16string> files = {P(u"data/dialogue.txt"), u"items.txt"};
    EXPECT_FALSE(store.HasOriginal(files[0]));
    StoreFailure notKept;
    // items.txt has no backup: done before an interruption, passed over.
    ASSERT_TRUE(store.KeepOrRemoveBackups(files, &notKept)) << test_support::U8(notKept.path);
    EXPECT_TRUE(store.HasOriginal(files[0]));
    EXPECT_FALSE(store.HasOriginal(files[1]));
    EXPECT_EQ(store.OriginalOf(files[0]), P(u"G/.tavropatch/originals/data/dialogue.txt"));
    EXPECT_EQ(fs.FileBytes(store.OriginalOf(files[0])), "before any set");
    EXPECT_FALSE(fs.Exists(BackupName(game)));
    EXPECT_EQ(fs.IsMarkedReadOnly(game), readOnly);
    // A copy of its own, which keeps the attribute for a take-back and shares it with nothing.
    EXPECT_EQ(fs.IsMarkedReadOnly(store.OriginalOf(files[0])), readOnly);
    // The backup's folder is left for the run to make durable; the originals' the store made
    // durable itself, before the backup went, and they are not flushed again.
    const std::vector<std::u16string> changed = store.ChangedFolders();
    EXPECT_NE(std::find(changed.begin(), changed.end(), P(u"G/data")), changed.end());
    EXPECT_EQ(std::find(changed.begin(), changed.end(), P(u"G/.tavropatch/originals/data")),
              changed.end());

    // A later set's backup holds what the first set left: deleted, the original stays.
    fs.AddFile(P(u"G/data/dialogue.txt.old"), "after the first set");
    if (readOnly) fs.MarkReadOnly(P(u"G/data/dialogue.txt.old"), true);
    KeptStore later(fs, u"G");
    ASSERT_TRUE(later.KeepOrRemoveBackups(files, &notKept)) << test_support::U8(notKept.path);
    EXPECT_EQ(fs.FileBytes(store.OriginalOf(files[0])), "before any set");
    EXPECT_FALSE(fs.Exists(BackupName(game)));
    EXPECT_EQ(fs.IsMarkedReadOnly(game), readOnly);

    // Deleted, attribute or not, without the game file's changing.
    later.ForgetOriginals({files[0]});
    EXPECT_FALSE(fs.Exists(store.OriginalOf(files[0])));
    EXPECT_EQ(fs.FileBytes(game), "before any set");
    EXPECT_EQ(fs.IsMarkedReadOnly(game), readOnly);
  }
}

TEST(KeptStore, ABackupThatCannotGoIsNamedAndTheOthersStillGo) {
  FakeFileSystem fs;
  for (const char16_t* file : {u"G/a.txt", u"G/b.txt", u"G/c.txt"}) {
    fs.AddFile(P(file), "now");
    fs.AddFile(BackupName(P(file)), "before");
  }
  fs.AddFile(P(u"G/.tavropatch/originals/a.txt"), "first");
  fs.FailOn(FakeFileSystem::Op::kDelete, P(u"G/a.txt.old"));
  fs.FailOn(FakeFileSystem::Op::kLink, P(u"G/b.txt.old"));
  fs.FailOn(FakeFileSystem::Op::kCopy, P(u"G/b.txt.old"));
  KeptStore store(fs, u"G");
  StoreFailure notKept;
  EXPECT_FALSE(store.KeepOrRemoveBackups({u"a.txt", u"b.txt", u"c.txt"}, &notKept));
  // The first failure: b.txt's original not written (its backup stays, below).
  EXPECT_EQ(notKept.call, StoreFailure::Call::kWrite);
  EXPECT_EQ(notKept.path, P(u"G/.tavropatch/originals/b.txt"));
  EXPECT_EQ(notKept.reason, u"refused by the test file system");
  EXPECT_TRUE(fs.Exists(P(u"G/a.txt.old")));
  EXPECT_TRUE(fs.Exists(P(u"G/b.txt.old")));
  EXPECT_FALSE(store.HasOriginal(u"b.txt"));
  EXPECT_FALSE(fs.Exists(P(u"G/c.txt.old")));
  EXPECT_EQ(fs.FileBytes(store.OriginalOf(u"c.txt")), "before");
  EXPECT_EQ(fs.FileBytes(store.OriginalOf(u"a.txt")), "first");

  // Once the files let go, a repetition finishes it.
  fs.StopFailing();
  notKept = {};
  ASSERT_TRUE(store.KeepOrRemoveBackups({u"a.txt", u"b.txt", u"c.txt"}, &notKept));
  EXPECT_EQ(fs.FileBytes(store.OriginalOf(u"a.txt")), "first");
  EXPECT_EQ(fs.FileBytes(store.OriginalOf(u"b.txt")), "before");
  EXPECT_EQ(fs.FileBytes(store.OriginalOf(u"c.txt")), "before");
  EXPECT_EQ(test_support::FilesOutsideRecord(fs),
            std::vector<std::u16string>({P(u"G/a.txt"), P(u"G/b.txt"), P(u"G/c.txt")}));
}

// A plan of two sets, one after the other: the names the first touches are kept (those the
// audio folder has) or free (a new name, a final name nothing held); the second adds only what
// the first did not touch, so what is kept stays what was there before the first.
TEST(KeptStore, KeepRecordingsOfListsWhatWasThereBeforeTheFirstSet) {
  FakeFileSystem fs;
  fs.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
  fs.AddFile(P(u"G/audio/1-2.wav"), "rec 1-2");
  fs.AddFile(P(u"G/audio/1-4.wav"), "rec 1-4");
  fs.AddFile(P(u"G/audio/9-9.wav"), "rec 9-9");
  fs.AddDirectory(P(u"G/audio/1-5.wav"));  // a folder is no recording
  StagingPlan first;
  first.copies = {u"1-1.7@Add.wav"};
  first.restores = {{P(u".tavropatch/recordings/9-9.wav"), u"9-9.wav"}};
  first.parks = {{u"1-1.wav", u"1-1.wav.ToRename"}, {u"1-2.wav", u"1-2.wav.ToDelete"}};
  first.finals = {{u"1-1.wav.ToRename", u"1-3.wav"},
                  {u"1-2.wav.ToDelete", u""},
                  {u"1-1.7@Add.wav", u"1-1.wav"},
                  {u"x.ToRename", u"1-5.wav"}};
  KeptStore store(fs, u"G");
  ASSERT_TRUE(store.KeepRecordingsOf(first));
  const std::vector<std::pair<std::u16string, bool>> afterFirst = {
      {u"1-1.wav", true},  {u"1-2.wav", true},        {u"1-3.wav", false},
      {u"1-5.wav", false}, {u"1-1.7@Add.wav", false}, {u"9-9.wav", true}};
  EXPECT_EQ(Listed(store), afterFirst);
  EXPECT_EQ(store.RecordingOriginal(u"1-1.wav"), P(u"G/.tavropatch/recordings/1-1.wav"));
  EXPECT_EQ(store.RelativeRecordingOriginal(u"1-1.wav"), P(u".tavropatch/recordings/1-1.wav"));
  EXPECT_EQ(fs.FileBytes(store.RecordingOriginal(u"1-1.wav")), "rec 1-1");
  EXPECT_EQ(fs.FileBytes(store.RecordingOriginal(u"1-2.wav")), "rec 1-2");
  EXPECT_EQ(fs.FileBytes(store.RecordingOriginal(u"9-9.wav")), "rec 9-9");
  EXPECT_FALSE(fs.Exists(store.RecordingOriginal(u"1-3.wav")));

  // The staging renamed them; the next set touches 1-1.wav again and 1-4.wav for the first time.
  fs.AddFile(P(u"G/audio/1-1.wav"), "new 1-1");
  fs.AddFile(P(u"G/audio/1-3.wav"), "rec 1-1");
  StagingPlan second;
  second.parks = {{u"1-1.wav", u"1-1.wav.ToDelete"}, {u"1-4.wav", u"1-4.wav.ToRename"}};
  second.finals = {{u"1-4.wav.ToRename", u"1-3.wav"}, {u"1-1.wav.ToDelete", u""}};
  KeptStore later(fs, u"G");
  ASSERT_TRUE(later.KeepRecordingsOf(second));
  std::vector<std::pair<std::u16string, bool>> afterSecond = afterFirst;
  afterSecond.emplace_back(u"1-4.wav", true);
  EXPECT_EQ(Listed(later), afterSecond);
  EXPECT_EQ(fs.FileBytes(store.RecordingOriginal(u"1-1.wav")), "rec 1-1");
  EXPECT_EQ(fs.FileBytes(store.RecordingOriginal(u"1-4.wav")), "rec 1-4");

  // A plan that touches nothing new writes nothing.
  const size_t done = fs.Journal().size();
  ASSERT_TRUE(later.KeepRecordingsOf(second));
  for (size_t i = done; i < fs.Journal().size(); ++i) {
    EXPECT_TRUE(fs.Journal()[i].starts_with(u"list ") || fs.Journal()[i].starts_with(u"read "))
        << test_support::U8(fs.Journal()[i]);
  }
}

// A read-only recording is kept as a copy with the attribute; one that a run stopped before it
// listed it left is replaced all the same (Windows replaces no read-only file).
TEST(KeptStore, AReadOnlyRecordingIsKeptAgainOverAnInterruptedKeep) {
  FakeFileSystem fs;
  fs.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
  fs.AddFile(P(u"G/.tavropatch/recordings/1-1.wav"), "an interrupted keep's copy");
  fs.PlayWindows();
  fs.MarkReadOnly(P(u"G/audio/1-1.wav"), true);
  fs.MarkReadOnly(P(u"G/.tavropatch/recordings/1-1.wav"), true);
  StagingPlan plan;
  plan.parks = {{u"1-1.wav", u"1-1.wav.ToDelete"}};
  KeptStore store(fs, u"G");
  ASSERT_TRUE(store.KeepRecordingsOf(plan));
  EXPECT_EQ(Listed(store), (std::vector<std::pair<std::u16string, bool>>{{u"1-1.wav", true}}));
  EXPECT_EQ(fs.FileBytes(store.RecordingOriginal(u"1-1.wav")), "rec 1-1");
  EXPECT_TRUE(fs.IsReadOnly(store.RecordingOriginal(u"1-1.wav")));
  // A copy: its attribute, cleared for the delete, is its own.
  store.RemoveAll();
  EXPECT_FALSE(fs.Exists(store.RecordingOriginal(u"1-1.wav")));
  EXPECT_TRUE(fs.IsReadOnly(P(u"G/audio/1-1.wav")));
}

TEST(KeptStore, AListThatCannotBeReadKeepsNothing) {
  for (const char* list :
       {"tavropatch recordings 3\nkept ../x\nend\n", "tavropatch recordings 3\n"}) {
    SCOPED_TRACE(list);
    FakeFileSystem fs;
    fs.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
    fs.AddFile(P(u"G/.tavropatch/recordings.txt"), list);
    StagingPlan plan;
    plan.parks = {{u"1-1.wav", u"1-1.wav.ToDelete"}};
    KeptStore store(fs, u"G");
    std::vector<KeptRecording> recordings;
    std::string error;
    EXPECT_FALSE(store.LoadRecordings(&recordings, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(store.KeepRecordingsOf(plan));
    EXPECT_FALSE(fs.Exists(store.RecordingOriginal(u"1-1.wav")));
    EXPECT_EQ(fs.FileBytes(P(u"G/.tavropatch/recordings.txt")), list);
  }
}

// A power cut at any moment after KeepRecordingsOf returned leaves the kept recording and the
// list that names it, whether the record folder was there before or not, on a file system that
// writes folder changes in order and on one that writes each folder's on its own.
TEST(KeptStore, WhatKeepRecordingsOfKeptOutlivesAPowerCut) {
  using Model = FakeFileSystem::PowerCutModel;
  for (const Model model : {Model::kInOrder, Model::kLaggingFolders}) {
    for (const bool recordFolder : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (model == Model::kInOrder ? "in order" : "lagging")
                                        << (recordFolder ? ", record folder there" : ""));
      const auto kept = [&] {
        FakeFileSystem fs;
        fs.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
        if (recordFolder)
          fs.AddFile(P(u"G/.tavropatch/applied.txt"), "tavropatch applied 3\nend\n");
        fs.SetPowerCutModel(model);
        StagingPlan plan;
        plan.parks = {{u"1-1.wav", u"1-1.wav.ToDelete"}};
        plan.finals = {{u"1-1.wav.ToDelete", u""}};
        KeptStore store(fs, u"G");
        EXPECT_TRUE(store.KeepRecordingsOf(plan));
        return fs;
      };
      const size_t states = kept().PowerCutStates();
      for (size_t state = 0; state < states; ++state) {
        SCOPED_TRACE(state);
        FakeFileSystem fs = kept();
        fs.PowerCut(state);
        KeptStore store(fs, u"G");
        EXPECT_EQ(Listed(store),
                  (std::vector<std::pair<std::u16string, bool>>{{u"1-1.wav", true}}));
        EXPECT_EQ(fs.FileBytes(store.RecordingOriginal(u"1-1.wav")), "rec 1-1");
      }
    }
  }
}

TEST(KeptStore, ASetsFilesAreCopiedAndReadUnderTheirRelativePaths) {
  FakeFileSystem fs;
  fs.AddFile(P(u"P/1.patch"), "patch 1");
  fs.AddFile(P(u"P/sub/2.patch"), "patch 2");
  fs.AddFile(P(u"P/sub/deeper/2-2.8@Add.wav"), "new 2-2");
  fs.AddDirectory(u"G");
  fs.PlayWindows();
  fs.MarkReadOnly(P(u"P/1.patch"), true);
  KeptStore store(fs, u"G");
  ASSERT_TRUE(store.KeepSetFiles(u"P", {P(u"P/1.patch"), P(u"P/sub/2.patch")},
                                 {P(u"P/sub/deeper/2-2.8@Add.wav")}, 3));
  EXPECT_EQ(store.SetFolder(3), P(u"G/.tavropatch/sets/3"));
  // The patch files in one file, the recording as a file a take-back can copy.
  EXPECT_EQ(RecordFiles(fs),
            (std::vector<std::u16string>{P(u"G/.tavropatch/sets/3/patchfiles.txt"),
                                         P(u"G/.tavropatch/sets/3/sub/deeper/2-2.8@Add.wav")}));
  EXPECT_EQ(fs.FileBytes(P(u"G/.tavropatch/sets/3/sub/deeper/2-2.8@Add.wav")), "new 2-2");
  EXPECT_TRUE(fs.IsReadOnly(P(u"P/1.patch")));
  // Read back as the files they were, found by the search every reader of a kept set uses.
  KeptSetsFileSystem sets(fs, store.SetsFolder());
  EXPECT_EQ(FindPatchFiles(sets, store.SetFolder(3)),
            (std::vector<std::u16string>{P(u"G/.tavropatch/sets/3/1.patch"),
                                         P(u"G/.tavropatch/sets/3/sub/2.patch")}));
  std::string bytes;
  EXPECT_EQ(sets.ReadWholeFile(P(u"G/.tavropatch/sets/3/sub/2.patch"), &bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes, "patch 2");
  // The set on the disk, not the patch folder: an author's later edit changes nothing kept.
  fs.AddFile(P(u"P/1.patch"), "edited");
  EXPECT_EQ(sets.ReadWholeFile(P(u"G/.tavropatch/sets/3/1.patch"), &bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes, "patch 1");

  // Only paths below the patch folder, which stay below the set's.
  for (const std::u16string& outside : {P(u"Q/1.patch"), P(u"P/../x.patch"), P(u"P1.patch")}) {
    SCOPED_TRACE(test_support::U8(outside));
    fs.AddFile(P(u"Q/1.patch"), "elsewhere");
    EXPECT_FALSE(store.KeepSetFiles(u"P", {outside}, {}, 4));
    EXPECT_FALSE(store.KeepSetFiles(u"P", {P(u"P/1.patch")}, {outside}, 4));
    EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/sets/4/patchfiles.txt")));
    EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/x.patch")));
  }

  EXPECT_TRUE(store.RemoveSetFiles(3));
  EXPECT_TRUE(RecordFiles(fs).empty());
  EXPECT_FALSE(fs.Exists(store.SetFolder(3)));
  EXPECT_TRUE(fs.IsDirectory(store.SetsFolder()));
}

// What the readers of kept sets see: a set kept file by file by an earlier version of the tool
// reads as it is; a set whose one file is damaged is unreadable, never a set without patch
// files; a file read twice is read again from the disk.
TEST(KeptStore, KeptSetsReadAsTheirFilesWhateverTheirForm) {
  FakeFileSystem fs;
  fs.AddFile(P(u"P/a.patch"), "patch a");
  fs.AddFile(P(u"P/sub/b.patch"), "patch b");
  fs.AddFile(P(u"G/.tavropatch/sets/1/old.patch"), "kept file by file");
  fs.AddFile(P(u"G/.tavropatch/sets/1/1-1.7@Add.wav"), "rec");
  fs.AddFile(P(u"G/.tavropatch/sets/2/patchfiles.txt"), "tavropatch patchfiles 4\nfile x\t9\n");
  KeptStore store(fs, u"G");
  ASSERT_TRUE(store.KeepSetFiles(u"P", {P(u"P/a.patch"), P(u"P/sub/b.patch")}, {}, 3));
  KeptSetsFileSystem sets(fs, store.SetsFolder());
  std::u16string why;

  EXPECT_TRUE(sets.SetReadable(store.SetFolder(1), &why));
  EXPECT_EQ(FindPatchFiles(sets, store.SetFolder(1)),
            std::vector<std::u16string>{P(u"G/.tavropatch/sets/1/old.patch")});
  std::vector<DirEntry> entries;
  ASSERT_TRUE(sets.ListDirectory(store.SetFolder(1), &entries));
  EXPECT_EQ(entries.size(), 2u);

  EXPECT_FALSE(sets.SetReadable(store.SetFolder(2), &why));
  EXPECT_NE(why.find(u"is not a file of this tool: kept patch file 1: cut short"),
            std::u16string::npos)
      << test_support::U8(why);
  EXPECT_FALSE(sets.ListDirectory(store.SetFolder(2), &entries));

  // The one file is not among the set's files, its folders are.
  ASSERT_TRUE(sets.ListDirectory(store.SetFolder(3), &entries));
  std::vector<std::pair<std::u16string, bool>> listed;
  for (const DirEntry& entry : entries) listed.emplace_back(entry.name, entry.isDirectory);
  EXPECT_EQ(listed,
            (std::vector<std::pair<std::u16string, bool>>{{u"a.patch", false}, {u"sub", true}}));
  std::string bytes;
  for (int read = 0; read < 2; ++read) {
    EXPECT_EQ(sets.ReadWholeFile(P(u"G/.tavropatch/sets/3/a.patch"), &bytes), ReadStatus::kOk);
    EXPECT_EQ(bytes, "patch a");
  }
  std::string pieces;
  EXPECT_EQ(sets.ReadInPieces(P(u"G/.tavropatch/sets/3/sub/b.patch"),
                              [&](std::string_view piece) { pieces += piece; }),
            ReadStatus::kOk);
  EXPECT_EQ(pieces, "patch b");
  EXPECT_EQ(sets.ReadWholeFile(P(u"G/.tavropatch/sets/3/c.patch"), &bytes),
            ReadStatus::kCannotOpen);
  // Elsewhere, the file system as it is.
  EXPECT_EQ(sets.ReadWholeFile(P(u"P/a.patch"), &bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes, "patch a");
}

TEST(KeptStore, ANewSetNumberIsNoKeptSetsAndNoFoldersOne) {
  const struct {
    std::vector<uint32_t> kept;
    std::vector<const char16_t*> folders;
    uint32_t number;
  } cases[] = {
      {{}, {}, 1},
      {{0}, {}, 1},  // sets applied before the tool kept sets
      {{2, 5, 0}, {}, 6},
      {{2}, {u"9"}, 10},  // left by a run that never recorded its set
      {{2}, {u"007", u"x", u"12a", u"99999999999"}, 3},  // no spelling of a set's number
      {{1}, {u"4294967295"}, 2},                         // no room above: the smallest free one
      {{}, {u"1", u"2", u"4294967295"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    FakeFileSystem fs;
    fs.AddDirectory(P(u"G/.tavropatch/sets"));
    for (const char16_t* folder : c.folders) {
      fs.AddDirectory(P(u"G/.tavropatch/sets/") + folder);
    }
    std::vector<AppliedPatchSet> applied;
    for (uint32_t kept : c.kept) {
      applied.emplace_back();
      applied.back().kept = kept;
    }
    KeptStore store(fs, u"G");
    EXPECT_EQ(store.NewSetNumber(applied), c.number);
  }
}

TEST(KeptStore, RemoveAllEmptiesTheStoreAndLeavesTheRecord) {
  FakeFileSystem fs;
  fs.AddFile(P(u"G/data/dialogue.txt"), "now");
  fs.AddFile(P(u"G/data/dialogue.txt.old"), "before");
  fs.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
  fs.AddFile(P(u"P/1.patch"), "patch");
  fs.AddFile(P(u"G/.tavropatch/applied.txt"), "tavropatch applied 3\nend\n");
  fs.AddFile(P(u"G/.tavropatch/sets/7/leftover.patch"), "left by someone");
  KeptStore store(fs, u"G");
  StagingPlan plan;
  plan.parks = {{u"1-1.wav", u"1-1.wav.ToDelete"}};
  ASSERT_TRUE(store.KeepRecordingsOf(plan));
  ASSERT_TRUE(store.KeepSetFiles(u"P", {P(u"P/1.patch")}, {}, 8));
  StoreFailure notKept;
  ASSERT_TRUE(store.KeepOrRemoveBackups({P(u"data/dialogue.txt")}, &notKept));
  ASSERT_EQ(RecordFiles(fs).size(), 6u);

  EXPECT_TRUE(store.RemoveAll());
  EXPECT_EQ(RecordFiles(fs), std::vector<std::u16string>{P(u"G/.tavropatch/applied.txt")});
  // The folders below the store's three go; the three stay for a record that may name them,
  // until no run is under way.
  for (const char16_t* gone :
       {u"G/.tavropatch/sets/7", u"G/.tavropatch/sets/8", u"G/.tavropatch/originals/data"}) {
    EXPECT_FALSE(fs.Exists(P(gone))) << test_support::U8(gone);
  }
  for (const char16_t* folder :
       {u"G/.tavropatch/originals", u"G/.tavropatch/recordings", u"G/.tavropatch/sets"}) {
    EXPECT_TRUE(fs.IsDirectory(P(folder))) << test_support::U8(folder);
  }
  store.RemoveEmptyFolders();
  std::vector<DirEntry> entries;
  ASSERT_TRUE(fs.ListDirectory(P(u"G/.tavropatch"), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, u"applied.txt");
  EXPECT_FALSE(store.HasOriginal(P(u"data/dialogue.txt")));
  std::vector<KeptRecording> recordings;
  std::string error;
  EXPECT_TRUE(store.LoadRecordings(&recordings, &error)) << error;
  EXPECT_TRUE(recordings.empty());
  // What is outside the store stays.
  EXPECT_EQ(fs.FileBytes(P(u"G/data/dialogue.txt")), "now");
  EXPECT_EQ(fs.FileBytes(P(u"G/audio/1-1.wav")), "rec 1-1");
  EXPECT_EQ(fs.FileBytes(P(u"P/1.patch")), "patch");
}

// The tool's temporary files below folder.
std::vector<std::u16string> TemporaryFilesIn(const FakeFileSystem& fs,
                                             const std::u16string& folder) {
  std::vector<std::u16string> files;
  for (const std::u16string& file : fs.AllFiles()) {
    if (file.starts_with(folder + kSeparator.data()) &&
        IsTemporaryFileName(std::u16string_view(file).substr(file.rfind(kPathSeparator) + 1))) {
      files.push_back(file);
    }
  }
  return files;
}

// What runs cut short leave in the store is removed with the history as it stands: temporary
// files in every folder, set folders no applied set is kept under (a folder under another name,
// or a link, is not a set's), kept recordings the list does not name; with no set applied,
// everything, folders too, but a link.
TEST(KeptStore, LeftoversOfCutRunsGo) {
  const auto store = [] {
    FakeFileSystem fs;
    fs.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
    fs.AddFile(P(u"G/.tavropatch/applied.txt"), "the history");
    fs.AddFile(P(u"G/.tavropatch/recordings.txt"),
               "tavropatch recordings 4\nkept 1-1.wav\nfree 1-2.wav\nend\n");
    fs.AddFile(P(u"G/.tavropatch/recordings/1-1.wav"), "rec 1-1");
    fs.AddFile(P(u"G/.tavropatch/recordings/1-2.wav"), "kept before a cut, never listed");
    fs.AddFile(P(u"G/.tavropatch/recordings/1-3.wav"), "kept before a cut, never listed");
    fs.AddFile(P(u"G/.tavropatch/originals/data/dialogue.txt"), "original");
    fs.AddFile(P(u"G/.tavropatch/sets/1/patchfiles.txt"), "set 1");
    fs.AddFile(P(u"G/.tavropatch/sets/4/patchfiles.txt"), "set 4, never recorded");
    fs.AddFile(P(u"G/.tavropatch/sets/4/sub/1-1.7@Add.wav"), "its recording");
    fs.AddFile(P(u"G/.tavropatch/sets/notes/x.txt"), "someone's");
    fs.AddDirectoryLink(P(u"G/.tavropatch/sets/6"));
    for (const char16_t* folder :
         {u"G/.tavropatch", u"G/.tavropatch/sets/1", u"G/.tavropatch/recordings",
          u"G/.tavropatch/originals/data", u"G/audio"}) {
      fs.AddFile(TemporaryPathBeside(P(folder) + kSeparator.data() + u"x", 7), "cut short");
    }
    return fs;
  };
  std::vector<AppliedPatchSet> applied(1);
  applied[0].kept = 1;

  FakeFileSystem fs = store();
  KeptStore(fs, u"G").RemoveLeftovers(applied);
  EXPECT_EQ(RecordFiles(fs), (std::vector<std::u16string>{
                                 P(u"G/.tavropatch/applied.txt"),
                                 P(u"G/.tavropatch/originals/data/dialogue.txt"),
                                 P(u"G/.tavropatch/recordings.txt"),
                                 P(u"G/.tavropatch/recordings/1-1.wav"),
                                 P(u"G/.tavropatch/sets/1/patchfiles.txt"),
                                 P(u"G/.tavropatch/sets/notes/x.txt"),
                             }));
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/sets/4")));
  EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/sets/6")));
  // Outside the store nothing is its to remove.
  EXPECT_TRUE(fs.Exists(TemporaryPathBeside(P(u"G/audio/x"), 7)));

  fs = store();
  KeptStore(fs, u"G").RemoveLeftovers({});
  EXPECT_EQ(RecordFiles(fs), std::vector<std::u16string>{P(u"G/.tavropatch/applied.txt")});
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/originals")));
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/recordings")));
  // A link is neither followed nor removed, and keeps its folder.
  EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/sets/6")));
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/sets/notes")));

  // A list that cannot be read is a damaged record for the run to name: with it, what is kept
  // stays; temporary files, which nothing reads, go all the same.
  fs = store();
  fs.AddFile(P(u"G/.tavropatch/recordings.txt"), "tavropatch recordings 4\nkept ../x.wav\nend\n");
  KeptStore(fs, u"G").RemoveLeftovers({});
  EXPECT_EQ(fs.FileBytes(P(u"G/.tavropatch/recordings.txt")),
            "tavropatch recordings 4\nkept ../x.wav\nend\n");
  EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/recordings/1-1.wav")));
  EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/sets/4/patchfiles.txt")));
  EXPECT_TRUE(TemporaryFilesIn(fs, P(u"G/.tavropatch")).empty());
}

// A kept file or folder that cannot be deleted is named with the reason; the others still go, and
// a repetition finishes the job. The list of kept recordings goes first: while it cannot, no
// kept recording goes.
TEST(KeptStore, ARemovalThatFailsIsNamedAndARepetitionFinishes) {
  FakeFileSystem fs;
  fs.AddFile(P(u"G/data/a.txt"), "a");
  fs.AddFile(P(u"G/data/b.txt"), "b");
  fs.AddFile(P(u"G/.tavropatch/originals/data/a.txt"), "original a");
  fs.AddFile(P(u"G/.tavropatch/originals/data/b.txt"), "original b");
  fs.AddFile(P(u"G/.tavropatch/sets/2/patchfiles.txt"), "set 2");
  fs.AddFile(P(u"G/.tavropatch/sets/2/1-1.7@Add.wav"), "its recording");
  fs.AddFile(P(u"G/.tavropatch/recordings.txt"), "tavropatch recordings 4\nkept 1-1.wav\nend\n");
  fs.AddFile(P(u"G/.tavropatch/recordings/1-1.wav"), "rec 1-1");
  fs.FailOn(FakeFileSystem::Op::kDelete, P(u"G/.tavropatch/originals/data/a.txt"));
  fs.FailOn(FakeFileSystem::Op::kDelete, P(u"G/.tavropatch/sets/2/patchfiles.txt"));
  fs.FailOn(FakeFileSystem::Op::kDelete, P(u"G/.tavropatch/recordings.txt"));
  KeptStore store(fs, u"G");

  StoreFailure failure;
  EXPECT_FALSE(store.ForgetOriginals({P(u"data/a.txt"), P(u"data/b.txt")}, &failure));
  EXPECT_EQ(failure.path, P(u"G/.tavropatch/originals/data/a.txt"));
  EXPECT_EQ(failure.reason, u"refused by the test file system");
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/originals/data/b.txt")));
  failure = {};
  EXPECT_FALSE(store.RemoveUnusedSets({}, &failure));
  EXPECT_EQ(failure.path, P(u"G/.tavropatch/sets/2/patchfiles.txt"));
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/sets/2/1-1.7@Add.wav")));
  EXPECT_TRUE(fs.IsDirectory(P(u"G/.tavropatch/sets/2")));
  failure = {};
  EXPECT_FALSE(store.RemoveAll(&failure));
  EXPECT_EQ(failure.path, P(u"G/.tavropatch/recordings.txt"));
  EXPECT_TRUE(fs.Exists(P(u"G/.tavropatch/recordings/1-1.wav")));

  fs.StopFailing();
  EXPECT_TRUE(store.ForgetOriginals({P(u"data/a.txt"), P(u"data/b.txt")}));
  // Emptied, the originals' folder goes; the store's own stays.
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/originals/data")));
  EXPECT_TRUE(fs.IsDirectory(P(u"G/.tavropatch/originals")));
  EXPECT_TRUE(store.RemoveUnusedSets({}));
  EXPECT_FALSE(fs.Exists(P(u"G/.tavropatch/sets/2")));
  EXPECT_TRUE(store.RemoveAll());
  EXPECT_TRUE(RecordFiles(fs).empty());
  EXPECT_EQ(fs.FileBytes(P(u"G/data/a.txt")), "a");
}

}  // namespace
}  // namespace tavro
