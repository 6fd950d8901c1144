#include "run/patch_run.h"

#include <map>
#include <set>
#include <vector>

#include "audio/audio_staging.h"
#include "backup/backup.h"
#include "base/digest.h"
#include "base/utf8.h"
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

class PatchRun {
 public:
  PatchRun(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
           FileSystem& fs, Log& log)
      : patchDirectory_(patchDirectory),
        gameDirectory_(gameDirectory),
        fs_(fs),
        log_(log),
        store_(fs, gameDirectory) {}

  int32_t Run();

 private:
  // An interrupted run left its record: it is finished or undone before anything else.
  bool SettleInterruptedRun();
  // Whether this patch set was applied before, told by the game files it wrote: 1 applied and
  // untouched (nothing to do), 0 not applied, or undone since by a repair or reinstall, -1
  // applied with some of its files changed since (or the record of applied sets unreadable),
  // reported. Recordings follow their game files' lines and are not read for this.
  int AppliedBefore(uint64_t patchSet, std::vector<AppliedPatchSet>* applied);
  uint64_t PatchSetDigest(const std::vector<PreparedPatch>& prepared);
  void RecordApplied(const RunRecord& record, std::vector<AppliedPatchSet> applied);

  void RestoreGameFiles(const std::vector<std::u16string>& backups);
  void RemoveTemporaryFiles(const RunRecord& record);
  // A patch file failed: its own lines are out, the game files go back.
  int32_t FailPatchFiles(const RunRecord& record, const Patcher& patcher);
  // The staging failed: the game files go back, then the recordings.
  int32_t FailStaging(const RunRecord& record, const StagingProgress& done);
  void ReportStagingFailure(const StagingFailure& failure);
  void ReportRecordNotWritten();
  void ReportDamagedRecord(const std::u16string& file, const std::string& why);

  const std::u16string& patchDirectory_;
  const std::u16string& gameDirectory_;
  FileSystem& fs_;
  Log& log_;
  RecordStore store_;
};

void PatchRun::RestoreGameFiles(const std::vector<std::u16string>& backups) {
  log_.Line(u"!! Restoring changed game files.......................");
  RestoreBackups(fs_, gameDirectory_, backups, [&](const std::u16string& gameFile) {
    log_.Line(u"The gamefile '", gameFile, u"' has been restored.");
  });
}

void PatchRun::RemoveTemporaryFiles(const RunRecord& record) {
  // An interrupted write leaves its temporary file beside its target under the first name
  // that was free; a later name was only taken while the ones before it were.
  const auto removeBeside = [&](const std::u16string& target) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      if (!fs_.DeleteFile(TemporaryPathBeside(target, attempt))) break;
    }
  };
  for (const std::u16string& gameFile : record.backups) {
    const std::u16string path = InFolder(gameDirectory_, gameFile);
    removeBeside(path);
    removeBeside(BackupName(path));
  }
  const std::u16string audio = AudioDirectory(gameDirectory_);
  for (const std::u16string& copy : record.staging.copies) removeBeside(InFolder(audio, copy));
}

int32_t PatchRun::FailPatchFiles(const RunRecord& record, const Patcher& patcher) {
  log_.Line(u"!! An error occured during the patch process! The patch will be aborted!");
  // Backups are made ahead for every game file of the set. The files the run never came to were
  // not changed: their backups are removed, not moved back, so a file that someone else changed
  // or deleted meanwhile stays as they left it, and only the files the run came to are told of.
  std::vector<std::u16string> reached;
  std::vector<std::u16string> untouched;
  for (const std::u16string& backup : record.backups) {
    const bool came = patcher.ReachedGameFile(InFolder(gameDirectory_, backup));
    (came ? reached : untouched).push_back(backup);
  }
  RestoreGameFiles(reached);
  RemoveBackups(fs_, gameDirectory_, untouched);
  store_.ClearRun();
  log_.EndLine();
  log_.Line(u"!! The patch couldn't be applied to your system!");
  return -1;
}

int32_t PatchRun::FailStaging(const RunRecord& record, const StagingProgress& done) {
  log_.Line(u"!! An error occured during the patch process! The patch will be aborted!");
  RestoreGameFiles(record.backups);
  log_.Line(u"!! Restoring audio files.......................");
  UndoStaging(gameDirectory_, record.staging, done, fs_);
  store_.ClearRun();
  log_.EndLine();
  log_.Line(u"!! The patch couldn't be applied to your system!");
  log_.WaitForKey();
  return -1;
}

void PatchRun::ReportStagingFailure(const StagingFailure& failure) {
  const std::u16string_view verb =
      failure.kind == StagingFailure::Kind::kCopy ? u"!! could not copy '" : u"!! could not move '";
  if (failure.reason.empty()) {
    log_.Line(verb, failure.from, u"' to '", failure.to, u"'.");
  } else {
    log_.Line(verb, failure.from, u"' to '", failure.to, u"': ", failure.reason, u".");
  }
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
  switch (store_.LoadRun(&record, &damagedFile, &why)) {
    case RecordStore::Load::kNone:
      return true;
    case RecordStore::Load::kDamaged:
      ReportDamagedRecord(damagedFile, why);
      return false;
    case RecordStore::Load::kLoaded:
      break;
  }
  if (record.phase == RunRecord::Phase::kFinalNames) {
    // Past the point of no return: recordings have begun to take their final names, which no
    // rollback could undo safely. The run is finished as it would have finished.
    log_.Line(
        u"-> The last run of the patch was interrupted while it was finishing. Finishing it"
        u"........");
    GiveFinalNames(gameDirectory_, record.staging, fs_, StagingFolder::kListFirst);
    RemoveBackups(fs_, gameDirectory_, record.backups);
    RemoveTemporaryFiles(record);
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
  SearchFiles(fs_, patchDirectory_, u"*Add.wav", true, recordings);
  std::string bytes;
  for (const std::u16string& recording : recordings) {
    digester.Add(Utf16ToUtf8(Relative(patchDirectory_, recording)));
    fs_.ReadWholeFile(recording, &bytes);
    addNumber(Digest(bytes));
  }
  return digester.Value();
}

int PatchRun::AppliedBefore(uint64_t patchSet, std::vector<AppliedPatchSet>* applied) {
  std::u16string damagedFile;
  std::string why;
  switch (store_.LoadApplied(applied, &damagedFile, &why)) {
    case RecordStore::Load::kNone:
      return 0;
    case RecordStore::Load::kDamaged:
      ReportDamagedRecord(damagedFile, why);
      return -1;
    case RecordStore::Load::kLoaded:
      break;
  }
  const AppliedPatchSet* set = nullptr;
  for (const AppliedPatchSet& candidate : *applied) {
    if (candidate.patchSet == patchSet) set = &candidate;
  }
  if (set == nullptr) return 0;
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
  if (same == 0) return 0;
  if (changed.empty()) {
    log_.Line(u"-> This patch has been applied to the game already. Nothing was changed.");
    return 1;
  }
  log_.Line(
      u"!! This patch has been applied to the game before, but these files have changed "
      u"since:");
  for (const std::u16string& path : changed) log_.Line(u"!! '", path, u"'");
  log_.Line(u"!! Nothing was changed. Repair or reinstall the game, then run the patch again.");
  return -1;
}

int32_t PatchRun::Run() {
  if (!SettleInterruptedRun()) return -1;

  log_.Text(u"-> Looking for patch files.......................");
  std::vector<std::u16string> patchFiles;
  SearchFiles(fs_, patchDirectory_, u"*.patch", true, patchFiles);
  if (patchFiles.empty()) {
    log_.Line(u"!! no patchfiles found! Patchfile directory is not valid!");
    log_.Line(
        u"!! Make sure that the '-patchDir' parameter points to a directory containing valid "
        u"patch files (extension: *.patch).");
    return -1;
  }
  log_.Count(static_cast<uint32_t>(patchFiles.size())).Text(u" patchfile(s) found!");
  log_.EndLine();

  // Every patch file is read and its game files looked up before anything changes, so that the
  // record names every backup this run may make before the first is made. The first patch file
  // that cannot be applied ends the reading: the run stops there.
  StagingCheck stagingCheck(fs_, patchDirectory_, gameDirectory_);
  Patcher patcher(gameDirectory_, fs_, log_, [&] { return stagingCheck.RecordingsMayBeStaged(); });
  std::vector<PreparedPatch> prepared;
  for (const std::u16string& patchFile : patchFiles) {
    prepared.emplace_back();
    if (!patcher.Prepare(patchFile, &prepared.back())) break;
  }

  RunRecord record;
  record.patchDirectory = patchDirectory_;
  record.patchSet = PatchSetDigest(prepared);
  std::vector<AppliedPatchSet> applied;
  if (prepared.size() == patchFiles.size()) {
    switch (AppliedBefore(record.patchSet, &applied)) {
      case 1:
        log_.WaitForKey();
        log_.EndLine();
        log_.Line(u"-> The patch has been successfully applied. Enjoy playing the game !");
        return 0;
      case -1:
        return -1;
      default:
        break;
    }
  }
  std::set<std::u16string> planned;
  std::vector<std::u16string> toBackUp;
  for (const PreparedPatch& patch : prepared) {
    for (const std::u16string& gameFile : patch.gameFiles) {
      if (planned.insert(gameFile).second && !patcher.BackupNameTaken(gameFile)) {
        record.backups.push_back(Relative(gameDirectory_, gameFile));
        toBackUp.push_back(gameFile);
      }
    }
  }
  // Without a game file to back up the run stops before it changes anything, and needs no
  // record (a game folder that is not there could not even hold one).
  if (!record.backups.empty() && !store_.SaveRun(record)) {
    ReportRecordNotWritten();
    log_.EndLine();
    log_.Line(u"!! The patch couldn't be applied to your system!");
    return -1;
  }
  log_.Line(u"-> starting to patch game files..................");

  patcher.BackUpAhead(toBackUp);
  for (PreparedPatch& patch : prepared) {
    if (!patcher.ProcessPatchFile(std::move(patch))) return FailPatchFiles(record, patcher);
  }

  for (const auto& [file, digest] : patcher.WrittenFiles()) {
    record.patchedFiles.emplace_back(Relative(gameDirectory_, file), digest);
  }
  StagingFailure stagingFailure;
  StagingProgress done;
  if (!PlanStaging(patchDirectory_, gameDirectory_, patcher.GetAudioFileMap(), fs_, &record.staging,
                   &stagingFailure)) {
    ReportStagingFailure(stagingFailure);
    return FailStaging(record, done);
  }
  if (!record.staging.copies.empty() || !record.staging.parks.empty()) {
    record.phase = RunRecord::Phase::kStaging;
    if (!store_.SaveRun(record)) {
      ReportRecordNotWritten();
      return FailStaging(record, done);
    }
    if (!BringInAndPark(patchDirectory_, gameDirectory_, record.staging, fs_, &done,
                        &stagingFailure)) {
      ReportStagingFailure(stagingFailure);
      return FailStaging(record, done);
    }
  }
  // Until here a crash is undone from the backups, so what the run wrote had not to be on disk
  // yet. From here on it is finished instead, and the backups go: everything it wrote (the
  // game files, the recordings copied and parked) is put on disk first, in one flush.
  std::vector<std::u16string> written;
  for (const auto& [file, digest] : patcher.WrittenFiles()) written.push_back(file);
  written.push_back(AudioDirectory(gameDirectory_));
  if (!fs_.FlushAll(written)) {
    log_.Line(u"!! failed to put the changed files on the disk", u"'", gameDirectory_, u"'.");
    return FailStaging(record, done);
  }
  // The point of no return: from here on an interrupted run is finished, not undone.
  record.phase = RunRecord::Phase::kFinalNames;
  if (!store_.SaveRun(record)) {
    ReportRecordNotWritten();
    return FailStaging(record, done);
  }
  GiveFinalNames(gameDirectory_, record.staging, fs_);

  log_.Line(u"!! Removing temporary backup files..................");
  RemoveBackups(fs_, gameDirectory_, record.backups);
  RecordApplied(record, std::move(applied));
  log_.WaitForKey();
  log_.EndLine();
  log_.Line(u"-> The patch has been successfully applied. Enjoy playing the game !");
  return 0;
}

}  // namespace

int32_t RunPatch(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 FileSystem& fs, Log& log) {
  return PatchRun(patchDirectory, gameDirectory, fs, log).Run();
}

}  // namespace tavro
