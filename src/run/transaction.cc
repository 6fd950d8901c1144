#include "run/transaction.h"

#include <algorithm>
#include <map>
#include <set>

#include "backup/backup.h"
#include "patch/patcher.h"
#include "platform/path.h"
#include "platform/temporary_name.h"
#include "record/history.h"
#include "run/failure_reports.h"
#include "search/file_search.h"

namespace tavro {
namespace {

// How long a run waits for another run of the tool on the same game to end before it gives up:
// long enough for a run that is just ending (a player who started the batch file twice in a
// row), short enough that a player is not left looking at a silent window.
constexpr unsigned kLockWaitMs = 5000;

}  // namespace

bool HoldGameFolder(const std::u16string& gameDirectory, FileSystem& fs, Log& log,
                    std::unique_ptr<FolderLock>* lock) {
  if (fs.LockFolder(gameDirectory, 0, lock) != FolderLockResult::kHeldElsewhere) return true;
  log.Line(u"-> Another run of the tool is working on the game '", gameDirectory,
           u"'. Waiting for it to finish........");
  if (fs.LockFolder(gameDirectory, kLockWaitMs, lock) != FolderLockResult::kHeldElsewhere) {
    return true;
  }
  log.Line(u"!! Another run of the tool is still working on the game '", gameDirectory, u"'.");
  log.Line(u"!! Nothing was changed. Let it finish and close its window, then run the tool again.");
  return false;
}

Transaction::Transaction(const std::u16string& gameDirectory, FileSystem& fs, Log& log)
    : gameDirectory_(gameDirectory),
      fs_(fs),
      log_(log),
      store_(fs, gameDirectory),
      kept_(fs, gameDirectory) {}

bool Transaction::Settle() {
  RunRecord record;
  std::u16string damagedFile;
  std::string why;
  const RecordStore::Load load = store_.LoadRun(&record, &damagedFile, &why);
  if (load == RecordStore::Load::kDamaged) {
    ReportDamagedRecord(log_, damagedFile, why);
    return false;
  }
  // A record file is replaced by a rename of a complete new version: one that was being written
  // when the run was cut off left only its temporary file, which nothing will ever read.
  store_.RemoveTemporaryFiles();
  if (load == RecordStore::Load::kNone) {
    RemoveLeftovers();
    return true;
  }
  if (record.phase == RunRecord::Phase::kFinalNames) {
    if (!FinishInterrupted(record)) return false;
  } else {
    if (!UndoInterrupted(record)) return false;
  }
  log_.EndLine();
  RemoveLeftovers();
  return true;
}

bool Transaction::FinishInterrupted(const RunRecord& record) {
  // Past the point of no return: recordings have begun to take their final names, which no
  // rollback could undo safely. The run is finished as it would have finished.
  // The history it finishes is read first: one that cannot be used stops it before it acts.
  std::vector<AppliedPatchSet> applied;
  std::u16string damagedFile;
  std::string why;
  if (store_.LoadApplied(&applied, &damagedFile, &why) == RecordStore::Load::kDamaged) {
    ReportDamagedRecord(log_, damagedFile, why);
    return false;
  }
  log_.Line(
      u"-> The last run of the patch was interrupted while it was finishing. Finishing it"
      u"........");
  if (!FinishSteps(record, StagingFolder::kListFirst)) return false;
  StoreFailure failure;
  if (!RemoveTemporaryFiles(record, &failure)) {
    ReportLeftBehind(log_, failure);
    return false;
  }
  GiveBackReadOnly(record);
  if (const FileStatus durable = MakeFoldersDurable(record); !durable) {
    return ReportNotDurable(durable);
  }
  std::optional<FinishedTakeBack> takeBack;
  if (record.takeBack != 0 && record.keptAs == 0) {
    takeBack = FinishedTakeBack{record.takeBack, HistoryBeforeTakeBack(record, applied)};
  }
  // Not finished while its history is not on disk: the record stays for the next run.
  if (!RecordApplied(record, std::move(applied))) return false;
  log_.Line(u"-> The interrupted run has been finished.");
  finishedTakeBack_ = std::move(takeBack);
  return true;
}

bool Transaction::UndoInterrupted(const RunRecord& record) {
  log_.Line(u"!! The last run of the patch was interrupted. Undoing what it changed........");
  const bool restored = RestoreGameFiles(record.backups);
  if (record.phase == RunRecord::Phase::kStaging) {
    log_.Line(u"!! Restoring audio files.......................");
    UndoStaging(
        gameDirectory_, record.staging,
        {record.staging.copies.size(), record.staging.restores.size(), record.staging.parks.size()},
        fs_, StagingFolder::kListFirst);
  }
  StoreFailure failure;
  if (!RemoveTemporaryFiles(record, &failure)) {
    ReportLeftBehind(log_, failure);
    return false;
  }
  GiveBackReadOnly(record);
  // A game file not put back keeps the record, for the next run to try again.
  if (!restored) return false;
  if (const FileStatus durable = MakeFoldersDurable(record); !durable) {
    return ReportNotDurable(durable);
  }
  if (!store_.ClearRun(&failure)) {
    ReportLeftBehind(log_, failure);
    return false;
  }
  log_.Line(u"-> The interrupted run has been undone.");
  return true;
}

bool Transaction::RecordApplied(const RunRecord& record, std::vector<AppliedPatchSet> applied) {
  // The set taken back leaves the history, and for a new version the version before the one it
  // replaces (only the last two versions of a set are kept): their kept files go below, with
  // those of any set no history line names.
  AfterRun after = HistoryAfterRun(record, std::move(applied));
  // Without the record of it, the next run would apply the set again: the run record stays
  // then, and the next run finishes this one anew. So does a kept file or folder that could not
  // be deleted, or a flush or delete of the end that failed: done again on the history written
  // already, this finds the same sets and files and does only what is left.
  // The game files are as the run left them either way; the player learns that the record
  // lags behind them, so that a failing disk does not go unnoticed.
  StoreFailure failure;
  const auto notFinished = [&] {
    ReportStoreFailure(log_, failure);
    log_.Line(
        u"!! The game files are as this run left them; the next run of the tool finishes "
        u"the record.");
    return false;
  };
  if (!store_.SaveApplied(after.applied, &failure)) {
    ReportStoreFailure(log_, failure);
    log_.Line(u"!! failed to write the record of the applied patches", u"'", store_.Folder(),
              u"'.");
    log_.Line(
        u"!! The game files are as this run left them; the next run of the tool finishes "
        u"the record.");
    return false;
  }
  // What no applied set needs any more goes: the originals of the files back as they were,
  // the files of the sets no history line names (the one taken back, the version before the
  // one a new version replaced), and with the last set everything kept.
  bool removed = true;
  if (after.nothingKept) {
    removed = kept_.RemoveAll(&failure);
  } else {
    removed = kept_.ForgetOriginals(after.originalsNotNeeded, &failure);
    removed = kept_.RemoveUnusedSets(after.applied, &failure) && removed;
  }
  if (!removed) return notFinished();
  // A kept original that outlived the record of its going would be taken for the original of a
  // later set's file: what the store deleted is on disk before the record of the run goes.
  const std::vector<std::u16string> changed = kept_.ChangedFolders();
  if (const FileStatus durable = changed.empty() ? FileStatus() : fs_.MakeDurable(changed);
      !durable) {
    NoteFailure(&failure, StoreFailure::Call::kFlush, store_.Folder(), durable);
    return notFinished();
  }
  kept_.MarkDurable(changed);
  if (!store_.ClearRun(&failure)) return notFinished();
  // With no run record left to name a file in them, the store's emptied folders can go. What
  // stays is the next run's to remove: the history is complete.
  if (after.nothingKept) kept_.RemoveEmptyFolders();
  return true;
}

void Transaction::RemoveLeftovers() {
  std::vector<AppliedPatchSet> applied;
  std::u16string damagedFile;
  std::string why;
  // A history that cannot be read is told by the run that reads it; nothing is guessed from it.
  if (store_.LoadApplied(&applied, &damagedFile, &why) == RecordStore::Load::kDamaged) return;
  // Beside the game files of the history: a rebuild writes them, and a new version's run backs
  // them up, to temporary files beside them. Each folder is looked at once, and only where it is
  // reached through real folders: the history may have come with someone's archive.
  std::map<std::u16string, std::vector<std::u16string>> byFolder;
  for (const AppliedPatchSet& set : applied) {
    for (const auto& [file, digest] : set.gameFiles) {
      std::vector<std::u16string>& targets = byFolder[std::u16string(ParentFolder(file))];
      const std::u16string path = JoinPath(gameDirectory_, file);
      targets.push_back(path);
      targets.push_back(BackupName(path));
    }
  }
  std::vector<std::u16string> targets;
  for (auto& [folder, files] : byFolder) {
    if (folder.empty() ||
        ReachedWithoutDirectoryLink(fs_, gameDirectory_, folder + std::u16string(kSeparator))) {
      targets.insert(targets.end(), files.begin(), files.end());
    }
  }
  // What cannot be deleted now is the next run's to delete.
  RemoveTemporaryFilesBeside(fs_, targets);
  kept_.RemoveLeftovers(applied);
}

bool Transaction::StageRecordings(const std::u16string& patchDirectory) {
  // What the set replaces and the set itself are kept before the point of no return, so that a
  // finished run can always be taken back: the recordings before they are moved, the set's own
  // files once the staging has read them.
  if (StoreFailure notKept; !kept_.KeepRecordingsOf(record_.staging, &notKept)) {
    ReportNotKept(notKept);
    return false;
  }
  if (!record_.staging.Empty()) {
    record_.phase = RunRecord::Phase::kStaging;
    if (StoreFailure notSaved; !store_.SaveRun(record_, &notSaved)) {
      ReportRecordNotWritten(notSaved);
      return false;
    }
    StagingFailure stagingFailure;
    if (!BringInAndPark(patchDirectory, gameDirectory_, record_.staging, fs_, &staged_,
                        &stagingFailure)) {
      ReportStagingFailure(log_, stagingFailure);
      AdviseOn(log_, stagingFailure.errorKind);
      return false;
    }
  }
  return true;
}

bool Transaction::PassPointOfNoReturn() {
  // Until here a crash is undone from the backups. From here on it is finished instead, and the
  // backups go: everything the run changed must be on disk first. The game files are (they took
  // their names durably); the recordings copied in are; the parked names are made so here.
  if (const FileStatus durable = MakeFoldersDurable(record_); !durable) {
    if (durable.reason.empty()) {
      log_.Line(u"!! failed to put the changed files on the disk", u"'", gameDirectory_, u"'.");
    } else {
      log_.Line(u"!! failed to put the changed files on the disk", u"'", gameDirectory_, u"': ",
                durable.reason, u".");
    }
    return false;
  }
  // The point of no return: from here on an interrupted run is finished, not undone.
  record_.phase = RunRecord::Phase::kFinalNames;
  if (StoreFailure notSaved; !store_.SaveRun(record_, &notSaved)) {
    ReportRecordNotWritten(notSaved);
    return false;
  }
  return true;
}

int32_t Transaction::Finish(std::u16string_view successLine, std::vector<AppliedPatchSet> applied) {
  log_.Line(u"!! Removing temporary backup files..................");
  // The record stays when a step failed or the folders are not on disk: the next run finishes
  // the run anew, passing over what is done.
  const bool finished = FinishSteps(record_, StagingFolder::kAsLeft);
  // What was done is put on disk even when a step failed.
  const FileStatus durable = MakeFoldersDurable(record_);
  if (!durable) ReportNotDurable(durable);
  if (!finished || !durable) {
    log_.WaitForKey();
    return -1;
  }
  if (!RecordApplied(record_, std::move(applied))) {
    log_.WaitForKey();
    return -1;
  }
  log_.WaitForKey();
  log_.EndLine();
  log_.Line(successLine);
  return 0;
}

bool Transaction::FinishSteps(const RunRecord& record, StagingFolder folder) {
  StagingFailure finalNames;
  const bool named = GiveFinalNames(gameDirectory_, record.staging, fs_, &finalNames, folder);
  // The first backup of a game file is its original, kept for taking the sets back.
  StoreFailure notKept;
  const bool removed = kept_.KeepOrRemoveBackups(record.backups, &notKept);
  if (!named) ReportStagingFailure(log_, finalNames);
  if (!removed) ReportStoreFailure(log_, notKept);
  if (named && removed) return true;
  log_.Line(
      u"!! Close the game; a virus scanner or a sync client may hold the file. Then run the patch "
      u"again to finish it.");
  return false;
}

int32_t Transaction::EndFailedRun(Failure failure, const Reached& reached) {
  if (failure == Failure::kRefused) return -1;
  if (failure != Failure::kNothingChanged) {
    log_.Line(u"!! An error occured during the patch process! The patch will be aborted!");
    bool putBack = true;
    if (failure == Failure::kPatchFiles) {
      putBack = PutBackPatchFiles(reached);
    } else {
      putBack = RestoreGameFiles(record_.backups);
      log_.Line(u"!! Restoring audio files.......................");
      UndoStaging(gameDirectory_, record_.staging, staged_, fs_);
    }
    GiveBackReadOnly(record_);
    // Patched files that never took their names go too: once the record is gone, no run would
    // know them for the tool's. One that stays keeps the record, for the next run to delete it.
    StoreFailure failure;
    const bool removed = RemoveTemporaryFiles(record_, &failure);
    // Without its folders on disk, or with a backup still there, the record stays, and the next
    // run undoes the run again.
    if (putBack && removed && MakeFoldersDurable(record_)) store_.ClearRun(&failure);
    if (!failure.path.empty()) ReportLeftBehind(log_, failure);
  }
  log_.EndLine();
  log_.Line(u"!! The patch couldn't be applied to your system!");
  if (failure == Failure::kStaging) log_.WaitForKey();
  return -1;
}

bool Transaction::PutBackPatchFiles(const Reached& reached) {
  // Backups are made ahead for every game file of the set. The files the run never came to were
  // not changed: their backups are removed, not moved back, so a file that someone else changed
  // or deleted meanwhile stays as they left it, and only the files the run came to are told of.
  std::vector<std::u16string> cameTo;
  std::vector<std::u16string> untouched;
  for (const std::u16string& backup : record_.backups) {
    const std::u16string path = JoinPath(gameDirectory_, backup);
    const bool came = (reached && reached(path)) ||
                      std::find(reached_.begin(), reached_.end(), path) != reached_.end();
    (came ? cameTo : untouched).push_back(backup);
  }
  const bool restored = RestoreGameFiles(cameTo);
  BackupNotRemoved notRemoved;
  if (!RemoveBackups(fs_, gameDirectory_, untouched, &notRemoved)) {
    ReportNotDeleted(log_, notRemoved.backup, notRemoved.reason);
    if (restored) ReportNotPutBack(log_, notRemoved.errorKind);
    return false;
  }
  return restored;
}

bool Transaction::RestoreGameFiles(const std::vector<std::u16string>& backups) {
  log_.Line(u"!! Restoring changed game files.......................");
  BackupNotRemoved notRestored;
  const bool restored = RestoreBackups(
      fs_, gameDirectory_, backups,
      [&](const std::u16string& gameFile) {
        log_.Line(u"The gamefile '", gameFile, u"' has been restored.");
      },
      &notRestored);
  if (!restored) {
    const std::u16string& backup = notRestored.backup;
    ReportStagingFailure(log_, {StagingFailure::Kind::kMove, backup,
                                backup.substr(0, backup.size() - kBackupSuffix.size()),
                                notRestored.reason, notRestored.errorKind});
    ReportNotPutBack(log_, notRestored.errorKind);
  }
  return restored;
}

FileStatus Transaction::MakeFoldersDurable(const RunRecord& record) {
  std::set<std::u16string> folders = {AudioDirectory(gameDirectory_)};
  for (const std::u16string& gameFile : record.backups) {
    const std::u16string path = JoinPath(gameDirectory_, gameFile);
    folders.emplace(ParentFolder(path));
  }
  // Where backups became kept originals.
  const std::vector<std::u16string> kept = kept_.ChangedFolders();
  folders.insert(kept.begin(), kept.end());
  FileStatus durable = fs_.MakeDurable({folders.begin(), folders.end()});
  if (durable) kept_.MarkDurable(kept);
  return durable;
}

void Transaction::GiveBackReadOnly(const RunRecord& record) {
  for (const std::u16string& gameFile : record.readOnly) {
    fs_.SetReadOnly(JoinPath(gameDirectory_, gameFile), true);
  }
}

bool Transaction::RemoveTemporaryFiles(const RunRecord& record, StoreFailure* failure) {
  std::vector<std::u16string> targets;
  for (const std::u16string& gameFile : record.backups) {
    const std::u16string path = JoinPath(gameDirectory_, gameFile);
    targets.push_back(BackupName(path));
    targets.push_back(path);
  }
  const std::u16string audio = AudioDirectory(gameDirectory_);
  for (const std::u16string& copy : record.staging.copies) targets.push_back(JoinPath(audio, copy));
  for (const StagingPlan::Move& restore : record.staging.restores) {
    targets.push_back(JoinPath(audio, restore.to));
  }
  std::u16string notRemoved;
  std::u16string reason;
  if (RemoveTemporaryFilesBeside(fs_, targets, &notRemoved, &reason)) return true;
  NoteFailure(failure, StoreFailure::Call::kDelete, notRemoved, reason);
  return false;
}

bool Transaction::ReportNotDurable(const FileStatus& failure) {
  const std::u16string& reason = failure.reason;
  if (reason.empty()) {
    log_.Line(u"!! failed to put the changed files on the disk", u"'", gameDirectory_, u"'.");
  } else {
    log_.Line(u"!! failed to put the changed files on the disk", u"'", gameDirectory_, u"': ",
              reason, u".");
  }
  log_.Line(u"!! Run the patch again to finish what it began.");
  return false;
}

void Transaction::ReportRecordNotWritten(const StoreFailure& failure) {
  // A call on the record's way failed (its folder not made, or not put on the disk): it is told
  // first, and the advice is its reason's own.
  if (!failure.path.empty() && failure.path != store_.RunFile()) {
    ReportStoreFailure(log_, failure);
    log_.Line(u"!! failed to write the record of this run", u"'", store_.RunFile(), u"'.");
    AdviseOn(log_, failure.kind);
    return;
  }
  log_.Line(u"!! failed to write the record of this run", u"'", store_.RunFile(), u"'.");
  log_.Line(WriteFailureAdvice(failure.kind));
}

void Transaction::ReportNotKept(const StoreFailure& failure) {
  ReportStoreFailure(log_, failure);
  AdviseOn(log_, failure.kind);
}

}  // namespace tavro
