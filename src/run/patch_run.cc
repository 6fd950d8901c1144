#include "run/patch_run.h"

#include <map>
#include <set>
#include <vector>

#include "audio/audio_staging.h"
#include "backup/backup.h"
#include "base/digest.h"
#include "base/utf8.h"
#include "content/recording_names.h"
#include "patch/patcher.h"
#include "platform/path.h"
#include "platform/temporary_name.h"
#include "record/record_store.h"
#include "search/file_search.h"

namespace tavro {
namespace {

std::u16string Relative(const std::u16string& directory, const std::u16string& path) {
  return path.substr(directory.size() + kSeparator.size());
}

std::u16string InFolder(const std::u16string& directory, const std::u16string& relative) {
  std::u16string path = directory;
  path += kSeparator;
  path += relative;
  return path;
}

// One run, phase by phase: prepare (read every patch file, decide whether the set is applied
// already, name every backup in the record), back up and patch, stage the recordings, finish.
// Each phase that changes the game ends by moving the record to the next phase, so that an
// interruption between two phases is settled from what the record says; a phase that fails says
// how far the run came, and EndFailedRun puts back what that far changed.
class PatchRun {
 public:
  PatchRun(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
           FileSystem& fs, Log& log)
      : patchDirectory_(patchDirectory),
        gameDirectory_(gameDirectory),
        fs_(fs),
        log_(log),
        store_(fs, gameDirectory),
        stagingCheck_(fs, patchDirectory, gameDirectory),
        patcher_(gameDirectory, fs, log, [this] { return stagingCheck_.RecordingsMayBeStaged(); }) {
  }

  int32_t Run();

 private:
  // What a failed phase leaves for EndFailedRun to put back.
  enum class Failure {
    kRefused,         // nothing changed, and the phase said why in its own words
    kNothingChanged,  // nothing changed: the run ends with the failure line only
    kPatchFiles,      // a patch file failed: the game files the run came to go back
    kStaging,         // the recordings failed: the game files, then the recordings go back
  };
  enum class Prepared { kToApply, kAppliedAlready, kFailed };
  // Whether this patch set was applied before, told by the game files it wrote.
  enum class Applied {
    kNo,             // not applied, or undone since by a repair or reinstall
    kUntouched,      // applied, and its files still hold what it left: nothing to do
    kChangedSince,   // applied, some of its files changed since (reported)
    kRecordDamaged,  // the record of applied sets cannot be read (reported)
  };

  // An interrupted run left its record: it is finished or undone before anything else.
  bool SettleInterruptedRun();
  // The phases, in their order.
  Prepared Prepare();
  // Whether the game folder given is a folder inside the game (its "data", say) rather than the
  // game's own, told, for a set that would move recordings: their renames would be lost.
  bool LooksLikeAFolderOfTheGame();
  bool BackUpAndPatch(Failure* failure);
  bool Stage(Failure* failure);
  int32_t Finish();
  // The one end of a run that failed: puts back what the failure says was changed, and the
  // last lines.
  int32_t EndFailedRun(Failure failure);

  // Recordings follow their game files' lines and are not read for this.
  Applied AppliedBefore(uint64_t patchSet);
  uint64_t PatchSetDigest(const std::vector<PreparedPatch>& prepared);
  void RecordApplied(const RunRecord& record, std::vector<AppliedPatchSet> applied);

  void RestoreGameFiles(const std::vector<std::u16string>& backups);
  // Puts on disk the folders whose entries a run's record lets it change (the audio folder, the
  // game files' folders), before the record moves on or goes: a file system that writes folder
  // changes late must not keep the record's step without the step's renames and deletes.
  bool MakeFoldersDurable(const RunRecord& record);
  // The game files that were read-only before the run are so again (RunRecord::readOnly).
  void GiveBackReadOnly(const RunRecord& record);
  void RemoveTemporaryFiles(const RunRecord& record);
  // A patch file failed: its own lines are out, the game files go back.
  void PutBackPatchFiles();
  void ReportStagingFailure(const StagingFailure& failure);
  void ReportRecordNotWritten();
  // The folders a run changed could not be put on disk; false, for the caller to end with.
  bool ReportNotDurable();
  void ReportNotDeleted(const std::u16string& path, const std::u16string& reason);
  // The steps past the point of no return: the final names given, the backups removed. False,
  // after telling the player, when one failed: the record then stays in its last phase, and the
  // next run finishes the rest.
  bool FinishSteps(const RunRecord& record, StagingFolder folder);
  void ReportDamagedRecord(const std::u16string& file, const std::string& why);

  const std::u16string& patchDirectory_;
  const std::u16string& gameDirectory_;
  FileSystem& fs_;
  Log& log_;
  RecordStore store_;
  // One of each serves the whole run.
  StagingCheck stagingCheck_;
  Patcher patcher_;
  std::vector<PreparedPatch> prepared_;
  RunRecord record_;
  std::vector<AppliedPatchSet> applied_;
  std::vector<std::u16string> toBackUp_;
  StagingProgress staged_;
};

void PatchRun::GiveBackReadOnly(const RunRecord& record) {
  for (const std::u16string& gameFile : record.readOnly) {
    fs_.SetReadOnly(InFolder(gameDirectory_, gameFile), true);
  }
}

bool PatchRun::MakeFoldersDurable(const RunRecord& record) {
  std::set<std::u16string> folders = {AudioDirectory(gameDirectory_)};
  for (const std::u16string& gameFile : record.backups) {
    const std::u16string path = InFolder(gameDirectory_, gameFile);
    folders.insert(path.substr(0, path.rfind(kPathSeparator)));
  }
  return fs_.MakeDurable({folders.begin(), folders.end()});
}

void PatchRun::RestoreGameFiles(const std::vector<std::u16string>& backups) {
  log_.Line(u"!! Restoring changed game files.......................");
  RestoreBackups(fs_, gameDirectory_, backups, [&](const std::u16string& gameFile) {
    log_.Line(u"The gamefile '", gameFile, u"' has been restored.");
  });
}

void PatchRun::RemoveTemporaryFiles(const RunRecord& record) {
  std::vector<std::u16string> targets;
  for (const std::u16string& gameFile : record.backups) {
    const std::u16string path = InFolder(gameDirectory_, gameFile);
    targets.push_back(BackupName(path));
    targets.push_back(path);
  }
  const std::u16string audio = AudioDirectory(gameDirectory_);
  for (const std::u16string& copy : record.staging.copies) targets.push_back(InFolder(audio, copy));
  RemoveTemporaryFilesBeside(fs_, targets);
}

void PatchRun::PutBackPatchFiles() {
  // Backups are made ahead for every game file of the set. The files the run never came to were
  // not changed: their backups are removed, not moved back, so a file that someone else changed
  // or deleted meanwhile stays as they left it, and only the files the run came to are told of.
  std::vector<std::u16string> reached;
  std::vector<std::u16string> untouched;
  for (const std::u16string& backup : record_.backups) {
    const bool came = patcher_.ReachedGameFile(InFolder(gameDirectory_, backup));
    (came ? reached : untouched).push_back(backup);
  }
  RestoreGameFiles(reached);
  RemoveBackups(fs_, gameDirectory_, untouched);
}

int32_t PatchRun::EndFailedRun(Failure failure) {
  if (failure == Failure::kRefused) return -1;
  if (failure != Failure::kNothingChanged) {
    log_.Line(u"!! An error occured during the patch process! The patch will be aborted!");
    if (failure == Failure::kPatchFiles) {
      PutBackPatchFiles();
    } else {
      RestoreGameFiles(record_.backups);
      log_.Line(u"!! Restoring audio files.......................");
      UndoStaging(gameDirectory_, record_.staging, staged_, fs_);
    }
    GiveBackReadOnly(record_);
    // Patched files that never took their names go too: once the record is gone, no run would
    // know them for the tool's.
    RemoveTemporaryFiles(record_);
    // Without its folders on disk the record stays, and the next run undoes the run again.
    if (MakeFoldersDurable(record_)) store_.ClearRun();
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

bool PatchRun::FinishSteps(const RunRecord& record, StagingFolder folder) {
  StagingFailure finalNames;
  const bool named = GiveFinalNames(gameDirectory_, record.staging, fs_, &finalNames, folder);
  BackupNotRemoved backup;
  const bool removed = RemoveBackups(fs_, gameDirectory_, record.backups, &backup);
  if (!named) ReportStagingFailure(finalNames);
  if (!removed) ReportNotDeleted(backup.backup, backup.reason);
  if (named && removed) return true;
  log_.Line(
      u"!! Close the game; a virus scanner or a sync client may hold the file. Then run the patch "
      u"again to finish it.");
  return false;
}

bool PatchRun::ReportNotDurable() {
  log_.Line(u"!! failed to put the changed files on the disk", u"'", gameDirectory_, u"'.");
  log_.Line(u"!! Run the patch again to finish what it began.");
  return false;
}

void PatchRun::ReportRecordNotWritten() {
  log_.Line(u"!! failed to write the record of this run", u"'", store_.RunFile(), u"'.");
  log_.Line(u"!! make sure that you have the permission to write the data.");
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
  if (load == RecordStore::Load::kNone) return true;
  if (record.phase == RunRecord::Phase::kFinalNames) {
    // Past the point of no return: recordings have begun to take their final names, which no
    // rollback could undo safely. The run is finished as it would have finished.
    log_.Line(
        u"-> The last run of the patch was interrupted while it was finishing. Finishing it"
        u"........");
    if (!FinishSteps(record, StagingFolder::kListFirst)) return false;
    RemoveTemporaryFiles(record);
    GiveBackReadOnly(record);
    if (!MakeFoldersDurable(record)) return ReportNotDurable();
    std::vector<AppliedPatchSet> applied;
    if (store_.LoadApplied(&applied, &damagedFile, &why) == RecordStore::Load::kDamaged) {
      ReportDamagedRecord(damagedFile, why);
      return false;
    }
    RecordApplied(record, std::move(applied));
    log_.Line(u"-> The interrupted run has been finished.");
  } else {
    log_.Line(u"!! The last run of the patch was interrupted. Undoing what it changed........");
    RestoreGameFiles(record.backups);
    if (record.phase == RunRecord::Phase::kStaging) {
      log_.Line(u"!! Restoring audio files.......................");
      UndoStaging(gameDirectory_, record.staging,
                  {record.staging.copies.size(), record.staging.parks.size()}, fs_,
                  StagingFolder::kListFirst);
    }
    RemoveTemporaryFiles(record);
    GiveBackReadOnly(record);
    if (!MakeFoldersDurable(record)) return ReportNotDurable();
    store_.ClearRun();
    log_.Line(u"-> The interrupted run has been undone.");
  }
  log_.EndLine();
  return true;
}

void PatchRun::RecordApplied(const RunRecord& record, std::vector<AppliedPatchSet> applied) {
  AppliedPatchSet set;
  set.patchSet = record.patchSet;
  set.gameFiles = record.patchedFiles;
  std::erase_if(applied, [&](const AppliedPatchSet& old) { return old.patchSet == set.patchSet; });
  applied.push_back(std::move(set));
  // Without the record of it, the next run would apply the set again: the run record stays
  // then, and the next run finishes this one anew.
  if (store_.SaveApplied(applied)) store_.ClearRun();
}

uint64_t PatchRun::PatchSetDigest(const std::vector<PreparedPatch>& prepared) {
  Digester digester;
  const auto addNumber = [&](uint64_t value) {
    digester.Add(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  };
  for (const PreparedPatch& patch : prepared) {
    digester.Add(Utf16ToUtf8(Relative(patchDirectory_, patch.path)));
    addNumber(patch.digest);
  }
  // A new recording changed in a later version of the set makes it another set.
  std::vector<std::u16string> recordings;
  SearchFiles(fs_, patchDirectory_, std::u16string(kAnyNewRecordingPattern), true, &recordings);
  std::string bytes;
  for (const std::u16string& recording : recordings) {
    digester.Add(Utf16ToUtf8(Relative(patchDirectory_, recording)));
    fs_.ReadWholeFile(recording, &bytes);
    addNumber(Digest(bytes));
  }
  return digester.Value();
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
  const AppliedPatchSet* set = nullptr;
  for (const AppliedPatchSet& candidate : applied_) {
    if (candidate.patchSet == patchSet) set = &candidate;
  }
  if (set == nullptr) return Applied::kNo;
  std::vector<std::u16string> changed;
  size_t same = 0;
  std::string bytes;
  for (const auto& [file, digest] : set->gameFiles) {
    const std::u16string path = InFolder(gameDirectory_, file);
    if (fs_.ReadWholeFile(path, &bytes) == ReadStatus::kOk && Digest(bytes) == digest) {
      ++same;
    } else {
      changed.push_back(path);
    }
  }
  // A game reinstalled or repaired since holds none of what the set left: it applies anew.
  if (same == 0) return Applied::kNo;
  if (changed.empty()) {
    log_.Line(u"-> This patch has been applied to the game already. Nothing was changed.");
    return Applied::kUntouched;
  }
  log_.Line(
      u"!! This patch has been applied to the game before, but these files have changed "
      u"since:");
  for (const std::u16string& path : changed) log_.Line(u"!! '", path, u"'");
  log_.Line(u"!! Nothing was changed. Repair or reinstall the game, then run the patch again.");
  return Applied::kChangedSince;
}

bool PatchRun::LooksLikeAFolderOfTheGame() {
  // Only a game folder without recordings whose parent has them is in doubt.
  std::vector<DirEntry> entries;
  if (fs_.ListDirectory(AudioDirectory(gameDirectory_), &entries)) return false;
  // Windows takes "/" for a separator as well.
  const auto isSeparator = [](char16_t c) { return c == u'/' || c == kPathSeparator; };
  std::u16string folder = gameDirectory_;
  while (folder.size() > 1 && isSeparator(folder.back())) folder.pop_back();
  size_t separator = folder.size();
  while (separator > 0 && !isSeparator(folder[separator - 1])) --separator;
  if (separator <= 1) return false;
  --separator;
  const std::u16string parent = folder.substr(0, separator);
  if (!fs_.ListDirectory(AudioDirectory(parent), &entries)) return false;
  // A set that touches no recording (only appended lines, no new recordings) patches such a
  // game as it is. Without an audio folder, recordings may be staged only where the patch folder
  // brings new ones.
  bool movesRecordings = stagingCheck_.RecordingsMayBeStaged();
  for (const PreparedPatch& patch : prepared_) {
    for (size_t i = 0; i < patch.steps.Size() && !movesRecordings; ++i) {
      const PatchStep step = patch.steps.At(i);
      movesRecordings =
          step.kind == PatchStep::Kind::kOperationLine && MovesRecordings(step.operation);
    }
  }
  if (!movesRecordings) return false;
  log_.Line(u"!! The game folder '", gameDirectory_,
            u"' has no 'audio' folder, but the folder above it has one: the game is probably "
            u"installed in '",
            parent, u"'.");
  log_.Line(
      u"!! Nothing was changed. Make sure that the '-gameDir' parameter points to the folder the "
      u"game is installed in.");
  return true;
}

PatchRun::Prepared PatchRun::Prepare() {
  log_.Text(u"-> Looking for patch files.......................");
  const std::vector<std::u16string> patchFiles = FindPatchFiles(fs_, patchDirectory_);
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
  // that cannot be applied ends the reading: the run stops there.
  for (const std::u16string& patchFile : patchFiles) {
    prepared_.emplace_back();
    if (!patcher_.Prepare(patchFile, &prepared_.back())) break;
  }

  if (prepared_.size() == patchFiles.size() && LooksLikeAFolderOfTheGame())
    return Prepared::kFailed;

  record_.patchDirectory = patchDirectory_;
  record_.patchSet = PatchSetDigest(prepared_);
  if (prepared_.size() == patchFiles.size()) {
    switch (AppliedBefore(record_.patchSet)) {
      case Applied::kUntouched:
        return Prepared::kAppliedAlready;
      case Applied::kChangedSince:
      case Applied::kRecordDamaged:
        return Prepared::kFailed;
      case Applied::kNo:
        break;
    }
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
  if (!record_.backups.empty() && !store_.SaveRun(record_)) {
    ReportRecordNotWritten();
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
                   &record_.staging, &stagingFailure)) {
    ReportStagingFailure(stagingFailure);
    return false;
  }
  if (!record_.staging.copies.empty() || !record_.staging.parks.empty()) {
    record_.phase = RunRecord::Phase::kStaging;
    if (!store_.SaveRun(record_)) {
      ReportRecordNotWritten();
      return false;
    }
    if (!BringInAndPark(patchDirectory_, gameDirectory_, record_.staging, fs_, &staged_,
                        &stagingFailure)) {
      ReportStagingFailure(stagingFailure);
      return false;
    }
  }
  // Until here a crash is undone from the backups. From here on it is finished instead, and the
  // backups go: everything the run changed must be on disk first. The game files are (they took
  // their names durably); the recordings copied in are; the parked names are made so here.
  if (!MakeFoldersDurable(record_)) {
    log_.Line(u"!! failed to put the changed files on the disk", u"'", gameDirectory_, u"'.");
    return false;
  }
  // The point of no return: from here on an interrupted run is finished, not undone.
  record_.phase = RunRecord::Phase::kFinalNames;
  if (!store_.SaveRun(record_)) {
    ReportRecordNotWritten();
    return false;
  }
  return true;
}

int32_t PatchRun::Finish() {
  log_.Line(u"!! Removing temporary backup files..................");
  // The record stays when a step failed or the folders are not on disk: the next run finishes
  // the run anew, passing over what is done.
  const bool finished = FinishSteps(record_, StagingFolder::kAsLeft);
  // What was done is put on disk even when a step failed.
  const bool durable = MakeFoldersDurable(record_);
  if (!durable) ReportNotDurable();
  if (!finished || !durable) {
    log_.WaitForKey();
    return -1;
  }
  RecordApplied(record_, std::move(applied_));
  log_.WaitForKey();
  log_.EndLine();
  log_.Line(u"-> The patch has been successfully applied. Enjoy playing the game !");
  return 0;
}

int32_t PatchRun::Run() {
  if (!SettleInterruptedRun()) return EndFailedRun(Failure::kRefused);
  switch (Prepare()) {
    case Prepared::kFailed:
      return EndFailedRun(Failure::kRefused);
    case Prepared::kAppliedAlready:
      log_.WaitForKey();
      log_.EndLine();
      log_.Line(u"-> The patch has been successfully applied. Enjoy playing the game !");
      return 0;
    case Prepared::kToApply:
      break;
  }
  Failure failure = Failure::kRefused;
  if (!BackUpAndPatch(&failure) || !Stage(&failure)) return EndFailedRun(failure);
  return Finish();
}

}  // namespace

int32_t RunPatch(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 FileSystem& fs, Log& log) {
  return PatchRun(patchDirectory, gameDirectory, fs, log).Run();
}

}  // namespace tavro
