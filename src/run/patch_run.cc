#include "run/patch_run.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "audio/audio_staging.h"
#include "backup/backup.h"
#include "base/digest.h"
#include "base/utf8.h"
#include "check/refused_mistakes.h"
#include "content/recording_names.h"
#include "patch/patcher.h"
#include "platform/path.h"
#include "platform/temporary_name.h"
#include "record/history.h"
#include "record/record_store.h"
#include "record/set_versions.h"
#include "run/run_phases.h"
#include "run/space_needed.h"
#include "search/file_search.h"

namespace tavro {
namespace {

constexpr std::u16string_view kCloseTheGame =
    u"Close the game; a virus scanner or a sync client may hold the file.";

// The advice after a recording could not be copied or moved, where the reason has one of its
// own (a file held by another program, a full disk); other reasons are told by the system's
// words alone, as ever.
void AdviseOn(Log& log, ErrorKind kind) {
  if (kind != ErrorKind::kOther) log.Line(WriteFailureAdvice(kind));
}

// A set the checker's rules find mistakes in that would make the run change other lines than
// their author meant is not applied: the player is told each one, in the checker's words, to
// pass on to the author.
void ReportMistakes(Log& log, const std::vector<const Diagnostic*>& mistakes) {
  log.Line(
      u"!! The patch has mistakes that would make it change other lines than its author "
      u"meant:");
  for (const Diagnostic* mistake : mistakes) log.Line(u"!! ", RefusalText(*mistake));
  log.Line(
      u"!! Nothing was changed. Please tell the author of the patch: the name in brackets is the "
      u"mistake's name in the guide for patch files.");
}

}  // namespace

std::u16string Relative(const std::u16string& directory, const std::u16string& path) {
  return path.substr(directory.size() + kSeparator.size());
}

std::u16string InFolder(const std::u16string& directory, const std::u16string& relative) {
  std::u16string path = directory;
  path += kSeparator;
  path += relative;
  return path;
}

PatchRun::PatchRun(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                   FileSystem& fs, Log& log)
    : patchDirectory_(patchDirectory),
      gameDirectory_(gameDirectory),
      fs_(fs),
      log_(log),
      store_(fs, gameDirectory),
      kept_(fs, gameDirectory),
      stagingCheck_(fs, patchDirectory, gameDirectory),
      patcher_(gameDirectory, fs, log, [this] { return stagingCheck_.RecordingsMayBeStaged(); }) {}

void PatchRun::GiveBackReadOnly(const RunRecord& record) {
  for (const std::u16string& gameFile : record.readOnly) {
    fs_.SetReadOnly(InFolder(gameDirectory_, gameFile), true);
  }
}

FileStatus PatchRun::MakeFoldersDurable(const RunRecord& record) {
  std::set<std::u16string> folders = {AudioDirectory(gameDirectory_)};
  for (const std::u16string& gameFile : record.backups) {
    const std::u16string path = InFolder(gameDirectory_, gameFile);
    folders.insert(path.substr(0, path.rfind(kPathSeparator)));
  }
  // Where backups became kept originals.
  const std::vector<std::u16string> kept = kept_.ChangedFolders();
  folders.insert(kept.begin(), kept.end());
  FileStatus durable = fs_.MakeDurable({folders.begin(), folders.end()});
  if (durable) kept_.MarkDurable(kept);
  return durable;
}

bool PatchRun::RestoreGameFiles(const std::vector<std::u16string>& backups) {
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
    ReportStagingFailure({StagingFailure::Kind::kMove, backup,
                          backup.substr(0, backup.size() - kBackupSuffix.size()),
                          notRestored.reason, notRestored.errorKind});
    ReportNotPutBack(notRestored.errorKind);
  }
  return restored;
}

void PatchRun::ReportNotPutBack(ErrorKind kind) {
  // The run's record stays and names the backup as the run's own: the next run puts it back
  // before anything else, and never takes it for someone else's file.
  if (kind == ErrorKind::kHeld) {
    log_.Line(u"!! ", kCloseTheGame, u" Then run the tool again: it puts the file back first.");
  } else {
    log_.Line(u"!! The next run of the tool tries again to put the file back first.");
  }
}

bool PatchRun::RemoveTemporaryFiles(const RunRecord& record, StoreFailure* failure) {
  std::vector<std::u16string> targets;
  for (const std::u16string& gameFile : record.backups) {
    const std::u16string path = InFolder(gameDirectory_, gameFile);
    targets.push_back(BackupName(path));
    targets.push_back(path);
  }
  const std::u16string audio = AudioDirectory(gameDirectory_);
  for (const std::u16string& copy : record.staging.copies) targets.push_back(InFolder(audio, copy));
  for (const StagingPlan::Move& restore : record.staging.restores) {
    targets.push_back(InFolder(audio, restore.to));
  }
  std::u16string notRemoved;
  std::u16string reason;
  if (RemoveTemporaryFilesBeside(fs_, targets, &notRemoved, &reason)) return true;
  NoteFailure(failure, StoreFailure::Call::kDelete, notRemoved, reason);
  return false;
}

void PatchRun::RemoveLeftovers() {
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
      const size_t separator = file.rfind(kPathSeparator);
      std::vector<std::u16string>& targets =
          byFolder[separator == std::u16string::npos ? std::u16string()
                                                     : file.substr(0, separator)];
      const std::u16string path = InFolder(gameDirectory_, file);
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

bool PatchRun::PutBackPatchFiles() {
  // Backups are made ahead for every game file of the set. The files the run never came to were
  // not changed: their backups are removed, not moved back, so a file that someone else changed
  // or deleted meanwhile stays as they left it, and only the files the run came to are told of.
  std::vector<std::u16string> reached;
  std::vector<std::u16string> untouched;
  for (const std::u16string& backup : record_.backups) {
    const std::u16string path = InFolder(gameDirectory_, backup);
    const bool came = patcher_.ReachedGameFile(path) ||
                      std::find(reached_.begin(), reached_.end(), path) != reached_.end();
    (came ? reached : untouched).push_back(backup);
  }
  const bool restored = RestoreGameFiles(reached);
  BackupNotRemoved notRemoved;
  if (!RemoveBackups(fs_, gameDirectory_, untouched, &notRemoved)) {
    ReportNotDeleted(notRemoved.backup, notRemoved.reason);
    if (restored) ReportNotPutBack(notRemoved.errorKind);
    return false;
  }
  return restored;
}

int32_t PatchRun::EndFailedRun(Failure failure) {
  if (failure == Failure::kRefused) return -1;
  if (failure != Failure::kNothingChanged) {
    log_.Line(u"!! An error occured during the patch process! The patch will be aborted!");
    bool putBack = true;
    if (failure == Failure::kPatchFiles) {
      putBack = PutBackPatchFiles();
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
    if (!failure.path.empty()) ReportLeftBehind(failure);
  }
  log_.EndLine();
  log_.Line(u"!! The patch couldn't be applied to your system!");
  if (failure == Failure::kStaging) log_.WaitForKey();
  return -1;
}

void PatchRun::ReportStagingFailure(const StagingFailure& failure) {
  if (failure.kind == StagingFailure::Kind::kDelete) {
    ReportNotDeleted(failure.from, failure.reason);
    return;
  }
  const std::u16string_view verb =
      failure.kind == StagingFailure::Kind::kCopy ? u"!! could not copy '" : u"!! could not move '";
  if (failure.reason.empty()) {
    log_.Line(verb, failure.from, u"' to '", failure.to, u"'.");
  } else {
    log_.Line(verb, failure.from, u"' to '", failure.to, u"': ", failure.reason, u".");
  }
}

void PatchRun::ReportNotDeleted(const std::u16string& path, const std::u16string& reason) {
  if (reason.empty()) {
    log_.Line(u"!! could not delete '", path, u"'.");
  } else {
    log_.Line(u"!! could not delete '", path, u"': ", reason, u".");
  }
}

void PatchRun::ReportStoreFailure(const StoreFailure& failure) {
  switch (failure.call) {
    case StoreFailure::Call::kDelete:
      ReportNotDeleted(failure.path, failure.reason);
      return;
    case StoreFailure::Call::kWrite:
      if (failure.reason.empty()) {
        log_.Line(u"!! could not write '", failure.path, u"'.");
      } else {
        log_.Line(u"!! could not write '", failure.path, u"': ", failure.reason, u".");
      }
      return;
    case StoreFailure::Call::kFlush:
      if (failure.reason.empty()) {
        log_.Line(u"!! could not put '", failure.path, u"' on the disk.");
      } else {
        log_.Line(u"!! could not put '", failure.path, u"' on the disk: ", failure.reason, u".");
      }
      return;
    case StoreFailure::Call::kRead:
      log_.Line(u"!! could not read '", failure.path, u"'", failure.reason.empty() ? u"" : u": ",
                failure.reason, u".");
      return;
  }
}

void PatchRun::ReportLeftBehind(const StoreFailure& failure) {
  ReportStoreFailure(failure);
  log_.Line(u"!! The next run of the tool deletes what this run left behind.");
}

bool PatchRun::FinishSteps(const RunRecord& record, StagingFolder folder) {
  StagingFailure finalNames;
  const bool named = GiveFinalNames(gameDirectory_, record.staging, fs_, &finalNames, folder);
  // The first backup of a game file is its original, kept for taking the sets back.
  StoreFailure notKept;
  const bool removed = kept_.KeepOrRemoveBackups(record.backups, &notKept);
  if (!named) ReportStagingFailure(finalNames);
  if (!removed) ReportStoreFailure(notKept);
  if (named && removed) return true;
  log_.Line(
      u"!! Close the game; a virus scanner or a sync client may hold the file. Then run the patch "
      u"again to finish it.");
  return false;
}

bool PatchRun::ReportNotDurable(const FileStatus& failure) {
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

void PatchRun::ReportRecordNotWritten(const StoreFailure& failure) {
  // A call on the record's way failed (its folder not made, or not put on the disk): it is told
  // first, and the advice is its reason's own.
  if (!failure.path.empty() && failure.path != store_.RunFile()) {
    ReportStoreFailure(failure);
    log_.Line(u"!! failed to write the record of this run", u"'", store_.RunFile(), u"'.");
    AdviseOn(log_, failure.kind);
    return;
  }
  log_.Line(u"!! failed to write the record of this run", u"'", store_.RunFile(), u"'.");
  log_.Line(WriteFailureAdvice(failure.kind));
}

void PatchRun::ReportNotKept(const StoreFailure& failure) {
  ReportStoreFailure(failure);
  AdviseOn(log_, failure.kind);
}

void PatchRun::ReportDamagedRecord(const std::u16string& file, const std::string& why) {
  log_.Line(u"!! The record of earlier runs", u"'", file, u"' cannot be used: ", Utf8ToUtf16(why),
            u".");
  log_.Line(u"!! Nothing was changed. The readme says what to do (\"The record of runs\").");
}

bool PatchRun::SettleInterruptedRun() {
  RunRecord record;
  std::u16string damagedFile;
  std::string why;
  const RecordStore::Load load = store_.LoadRun(&record, &damagedFile, &why);
  if (load == RecordStore::Load::kDamaged) {
    ReportDamagedRecord(damagedFile, why);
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
    // Past the point of no return: recordings have begun to take their final names, which no
    // rollback could undo safely. The run is finished as it would have finished.
    // The history it finishes is read first: one that cannot be used stops it before it acts.
    std::vector<AppliedPatchSet> applied;
    if (store_.LoadApplied(&applied, &damagedFile, &why) == RecordStore::Load::kDamaged) {
      ReportDamagedRecord(damagedFile, why);
      return false;
    }
    log_.Line(
        u"-> The last run of the patch was interrupted while it was finishing. Finishing it"
        u"........");
    if (!FinishSteps(record, StagingFolder::kListFirst)) return false;
    StoreFailure failure;
    if (!RemoveTemporaryFiles(record, &failure)) {
      ReportLeftBehind(failure);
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
  } else {
    log_.Line(u"!! The last run of the patch was interrupted. Undoing what it changed........");
    const bool restored = RestoreGameFiles(record.backups);
    if (record.phase == RunRecord::Phase::kStaging) {
      log_.Line(u"!! Restoring audio files.......................");
      UndoStaging(gameDirectory_, record.staging,
                  {record.staging.copies.size(), record.staging.restores.size(),
                   record.staging.parks.size()},
                  fs_, StagingFolder::kListFirst);
    }
    StoreFailure failure;
    if (!RemoveTemporaryFiles(record, &failure)) {
      ReportLeftBehind(failure);
      return false;
    }
    GiveBackReadOnly(record);
    // A game file not put back keeps the record, for the next run to try again.
    if (!restored) return false;
    if (const FileStatus durable = MakeFoldersDurable(record); !durable) {
      return ReportNotDurable(durable);
    }
    if (!store_.ClearRun(&failure)) {
      ReportLeftBehind(failure);
      return false;
    }
    log_.Line(u"-> The interrupted run has been undone.");
  }
  log_.EndLine();
  RemoveLeftovers();
  return true;
}

bool PatchRun::RecordApplied(const RunRecord& record, std::vector<AppliedPatchSet> applied) {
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
    ReportStoreFailure(failure);
    log_.Line(
        u"!! The game files are as this run left them; the next run of the tool finishes "
        u"the record.");
    return false;
  };
  if (!store_.SaveApplied(after.applied, &failure)) {
    ReportStoreFailure(failure);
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

uint64_t PatchRun::PatchSetDigest(const std::vector<PreparedPatch>& prepared) {
  return tavro::PatchSetDigest(fs_, patchDirectory_, prepared);
}

bool PatchRun::HistoryStillHolds(const std::vector<std::u16string>& gameFiles,
                                 std::vector<std::u16string>* original) {
  const std::map<std::u16string, uint64_t> lastLeft = LastLeft(applied_);
  std::vector<std::u16string> changed;
  // Files another program holds open: what they hold cannot be told, which is no change.
  std::vector<std::u16string> held;
  std::string bytes;
  std::string originalBytes;
  for (const std::u16string& file : gameFiles) {
    const auto left = lastLeft.find(file);
    if (left == lastLeft.end()) continue;
    const std::u16string path = InFolder(gameDirectory_, file);
    // Digested as it is read: a big game file is not held for that.
    Digester digester;
    const ReadResult digested =
        fs_.ReadInPieces(path, [&](std::string_view piece) { digester.Add(piece); });
    if (digested == ReadStatus::kOk && digester.Value() == left->second) continue;
    if (digested != ReadStatus::kOk && digested.failure.kind == ErrorKind::kHeld) {
      held.push_back(path);
      continue;
    }
    const ReadResult read = fs_.ReadWholeFile(path, &bytes);
    if (read != ReadStatus::kOk && read.failure.kind == ErrorKind::kHeld) {
      held.push_back(path);
    } else if (read == ReadStatus::kOk &&
               fs_.ReadWholeFile(kept_.OriginalOf(file), &originalBytes) == ReadStatus::kOk &&
               originalBytes == bytes) {
      original->push_back(file);
    } else {
      changed.push_back(path);
    }
  }
  // Told first: once the game is closed, the next run tells the rest.
  if (!held.empty()) {
    log_.Line(
        u"!! These game files are held open by another program, so the tool cannot read them:");
    for (const std::u16string& path : held) log_.Line(u"!! '", path, u"'");
    log_.Line(u"!! Nothing was changed. ", kCloseTheGame, u" Then run the tool again.");
    return false;
  }
  if (!changed.empty()) {
    log_.Line(
        u"!! These game files have changed since the last patch that changed them, by another "
        u"program or by hand:");
    for (const std::u16string& path : changed) log_.Line(u"!! '", path, u"'");
    log_.Line(
        u"!! Nothing was changed. Put these files back as they were, or repair or reinstall the "
        u"game, then run the tool again.");
    return false;
  }
  return true;
}

bool PatchRun::ForgetReinstalled(const std::vector<std::u16string>& original) {
  if (original.empty()) return true;
  // A game file that holds its original again was repaired or reinstalled: no set is applied
  // to it any more, and a set whose files all went so is not applied at all.
  applied_ = ForgetGameFiles(std::move(applied_), original);
  if (StoreFailure notSaved; !store_.SaveApplied(applied_, &notSaved)) {
    ReportRecordNotWritten(notSaved);
    return false;
  }
  // A list of kept recordings that outlived the history would keep the next set from keeping
  // them anew: the run stops, and the next one empties the store (RemoveLeftovers). An original
  // that outlives its file's history holds what the file holds again, the very original a later
  // set would keep: it may stay.
  StoreFailure failure;
  if (applied_.empty()) {
    if (!kept_.RemoveAll(&failure)) {
      ReportStoreFailure(failure);
      log_.Line(u"!! No game file was changed. Run the tool again.");
      return false;
    }
  } else {
    kept_.ForgetOriginals(original);
  }
  return true;
}

PatchRun::Applied PatchRun::AppliedBefore(uint64_t patchSet) {
  std::u16string damagedFile;
  std::string why;
  switch (store_.LoadApplied(&applied_, &damagedFile, &why)) {
    case RecordStore::Load::kNone:
      return Applied::kNo;
    case RecordStore::Load::kDamaged:
      ReportDamagedRecord(damagedFile, why);
      return Applied::kRecordDamaged;
    case RecordStore::Load::kLoaded:
      break;
  }
  const AppliedPatchSet* set = LastApplied(applied_, patchSet);
  std::vector<std::u16string> files;
  if (set != nullptr) {
    for (const auto& [file, digest] : set->gameFiles) files.push_back(file);
  } else {
    for (const PreparedPatch& patch : prepared_) {
      for (const std::u16string& gameFile : patch.gameFiles) {
        files.push_back(Relative(gameDirectory_, gameFile));
      }
    }
  }
  std::vector<std::u16string> reinstalled;
  if (!HistoryStillHolds(files, &reinstalled)) return Applied::kChangedSince;
  if (set != nullptr && reinstalled.empty()) {
    // Applied, whatever was applied after it: the files hold what the last set left.
    log_.Line(u"-> This patch has been applied to the game already. Nothing was changed.");
    return Applied::kUntouched;
  }
  if (set != nullptr) {
    // Some of its files were put back by a repair: applied anew only when all were.
    if (reinstalled.size() != files.size()) {
      log_.Line(
          u"!! This patch has been applied to the game before, but these files have changed "
          u"since:");
      for (const std::u16string& file : reinstalled) {
        log_.Line(u"!! '", InFolder(gameDirectory_, file), u"'");
      }
      log_.Line(u"!! Nothing was changed. Repair or reinstall the game, then run the patch again.");
      return Applied::kChangedSince;
    }
  }
  if (!ForgetReinstalled(reinstalled)) return Applied::kChangedSince;
  if (set != nullptr) return Applied::kNo;
  return FindOlderVersion() ? Applied::kNewVersion : Applied::kNo;
}

bool PatchRun::FindOlderVersion() {
  const AppliedPatchSet* older =
      OlderVersionOf(fs_, gameDirectory_, patchDirectory_, prepared_, applied_);
  if (older != nullptr) newVersionOf_ = *older;
  return older != nullptr;
}

bool PatchRun::KeepSetFiles(StoreFailure* failure) {
  std::vector<std::u16string> recordings;
  SearchFiles(fs_, patchDirectory_, std::u16string(kAnyNewRecordingPattern), true, &recordings);
  record_.keptAs = kept_.NewSetNumber(applied_);
  record_.appliedAt = static_cast<int64_t>(std::time(nullptr));
  for (const auto& [file, digest] : record_.patchedFiles) record_.setFiles.push_back(file);
  record_.recordings = record_.staging.finals.size();
  return kept_.KeepSetFiles(patchDirectory_, patchFiles_, recordings, record_.keptAs, failure);
}

bool PatchRun::LooksLikeAFolderOfTheGame() {
  const std::optional<std::u16string> parent = GameInstalledAbove(fs_, gameDirectory_);
  if (!parent || !ChangesRecordings(stagingCheck_, prepared_)) return false;
  log_.Line(u"!! The game folder '", gameDirectory_,
            u"' has no 'audio' folder, but the folder above it has one: the game is probably "
            u"installed in '",
            *parent, u"'.");
  log_.Line(
      u"!! Nothing was changed. Make sure that the '-gameDir' parameter points to the folder the "
      u"game is installed in.");
  return true;
}

PatchRun::Prepared PatchRun::Prepare() {
  log_.Text(u"-> Looking for patch files.......................");
  patchFiles_ = FindPatchFiles(fs_, patchDirectory_);
  patcher_.NoteNewRecordingSources(AnyBelowTheTop(patchDirectory_, patchFiles_));
  const std::vector<std::u16string>& patchFiles = patchFiles_;
  if (patchFiles.empty()) {
    log_.Line(u"!! no patchfiles found! Patchfile directory is not valid!");
    log_.Line(
        u"!! Make sure that the '-patchDir' parameter points to a directory containing valid "
        u"patch files (extension: *.patch).");
    log_.Line(u"!! searched for files ending in '.patch' below the patch folder '", patchDirectory_,
              u"'.");
    return Prepared::kFailed;
  }
  log_.Count(static_cast<uint32_t>(patchFiles.size())).Text(u" patchfile(s) found!");
  log_.EndLine();

  // Every patch file is read and its game files looked up before anything changes, so that the
  // record names every backup this run may make before the first is made. The first patch file
  // that cannot be applied ends the reading: the run stops there. Each is looked at for the
  // mistakes the run refuses a set for while its bytes are in hand.
  RefusedMistakes mistakes(fs_);
  patcher_.SetInspector(&mistakes);
  for (const std::u16string& patchFile : patchFiles) {
    prepared_.emplace_back();
    if (!patcher_.Prepare(patchFile, &prepared_.back())) break;
  }
  patcher_.SetInspector(nullptr);
  if (const std::vector<const Diagnostic*> found = mistakes.Found(); !found.empty()) {
    ReportMistakes(log_, found);
    return Prepared::kMistakes;
  }

  if (prepared_.size() == patchFiles.size() && LooksLikeAFolderOfTheGame())
    return Prepared::kFailed;

  record_.patchDirectory = patchDirectory_;
  record_.patchSet = PatchSetDigest(prepared_);
  if (prepared_.size() == patchFiles.size()) {
    switch (AppliedBefore(record_.patchSet)) {
      case Applied::kUntouched:
        return Prepared::kAppliedAlready;
      case Applied::kNewVersion:
        return Prepared::kNewVersion;
      case Applied::kChangedSince:
      case Applied::kRecordDamaged:
        return Prepared::kFailed;
      case Applied::kNo:
        break;
    }
  }
  // The list of recordings the history touched is read before anything changes: one that
  // cannot be used stops the run as a damaged record does.
  std::vector<KeptRecording> recordings;
  std::string why;
  if (!kept_.LoadRecordings(&recordings, &why)) {
    ReportDamagedRecord(kept_.RecordingsFile(), why);
    return Prepared::kFailed;
  }
  std::set<std::u16string> planned;
  for (const PreparedPatch& patch : prepared_) {
    for (const std::u16string& gameFile : patch.gameFiles) {
      if (planned.insert(gameFile).second && !patcher_.BackupNameTaken(gameFile)) {
        record_.backups.push_back(Relative(gameDirectory_, gameFile));
        if (fs_.IsReadOnly(gameFile)) record_.readOnly.push_back(record_.backups.back());
        toBackUp_.push_back(gameFile);
      }
    }
  }
  return Prepared::kToApply;
}

bool PatchRun::BackUpAndPatch(Failure* failure) {
  // Without a game file to back up the run stops before it changes anything, and needs no
  // record (a game folder that is not there could not even hold one).
  if (StoreFailure notSaved; !record_.backups.empty() && !store_.SaveRun(record_, &notSaved)) {
    ReportRecordNotWritten(notSaved);
    *failure = Failure::kNothingChanged;
    return false;
  }
  log_.Line(u"-> starting to patch game files..................");

  patcher_.BackUpAhead(toBackUp_);
  *failure = Failure::kPatchFiles;
  for (PreparedPatch& patch : prepared_) {
    if (!patcher_.ProcessPatchFile(std::move(patch))) return false;
  }
  if (!patcher_.PublishAll()) return false;
  for (const auto& [file, digest] : patcher_.WrittenFiles()) {
    record_.patchedFiles.emplace_back(Relative(gameDirectory_, file), digest);
  }
  return true;
}

bool PatchRun::Stage(Failure* failure) {
  *failure = Failure::kStaging;
  StagingFailure stagingFailure;
  if (!PlanStaging(patchDirectory_, gameDirectory_, patcher_.GetAudioFileMap(), fs_,
                   &record_.staging, &stagingFailure, &patcher_.GetNewRecordingSources())) {
    ReportStagingFailure(stagingFailure);
    return false;
  }
  return StagePlanned(failure, /*keepSetFiles=*/true);
}

bool PatchRun::StagePlanned(Failure* failure, bool keepSetFiles) {
  *failure = Failure::kStaging;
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
    if (!BringInAndPark(patchDirectory_, gameDirectory_, record_.staging, fs_, &staged_,
                        &stagingFailure)) {
      ReportStagingFailure(stagingFailure);
      AdviseOn(log_, stagingFailure.errorKind);
      return false;
    }
  }
  if (StoreFailure notKept; keepSetFiles && !KeepSetFiles(&notKept)) {
    ReportNotKept(notKept);
    return false;
  }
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

int32_t PatchRun::Finish(std::u16string_view successLine) {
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
  if (!RecordApplied(record_, std::move(applied_))) {
    log_.WaitForKey();
    return -1;
  }
  log_.WaitForKey();
  log_.EndLine();
  log_.Line(successLine);
  return 0;
}

int32_t PatchRun::Run() {
  if (!SettleInterruptedRun()) return EndFailedRun(Failure::kRefused);
  switch (Prepare()) {
    case Prepared::kFailed:
      return EndFailedRun(Failure::kRefused);
    case Prepared::kMistakes:
      return EndFailedRun(Failure::kNothingChanged);
    case Prepared::kAppliedAlready:
      log_.WaitForKey();
      log_.EndLine();
      log_.Line(u"-> The patch has been successfully applied. Enjoy playing the game !");
      return 0;
    case Prepared::kNewVersion:
      return Update();
    case Prepared::kToApply:
      break;
  }
  // Only a set whose every patch file was read is measured: the others fail at their patch file.
  if (prepared_.size() == patchFiles_.size() &&
      !FitsOnDisk(fs_, patchDirectory_, gameDirectory_, prepared_, log_)) {
    return EndFailedRun(Failure::kRefused);
  }
  Failure failure = Failure::kRefused;
  if (!BackUpAndPatch(&failure) || !Stage(&failure)) return EndFailedRun(failure);
  return Finish(u"-> The patch has been successfully applied. Enjoy playing the game !");
}

int32_t RunPatch(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 FileSystem& fs, Log& log) {
  return PatchRun(patchDirectory, gameDirectory, fs, log).Run();
}

}  // namespace tavro
