// The run that changes the game, in its phases, shared by the patch run (patch_run.cc) and the
// runs that rewrite the history of applied sets (history_run.cc: a take-back, a new version put
// in place of the old): each phase that changes the game ends by moving the record of the run to
// the next, so that an interruption anywhere is settled from what the record says.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_staging.h"
#include "log/log.h"
#include "patch/patcher.h"
#include "platform/file_system.h"
#include "record/kept_store.h"
#include "record/record_store.h"

namespace tavro {

std::u16string Relative(const std::u16string& directory, const std::u16string& path);
std::u16string InFolder(const std::u16string& directory, const std::u16string& relative);

// One run, phase by phase: prepare (read every patch file, decide whether the set is applied
// already, name every backup in the record), back up and patch, stage the recordings, finish.
// A phase that fails says how far the run came, and EndFailedRun puts back what that far
// changed.
class PatchRun {
 public:
  PatchRun(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
           FileSystem& fs, Log& log);

  int32_t Run();
  // Takes back an applied set (history_run.cc).
  int32_t Undo(bool ofPatchDirectory);

 private:
  // What a failed phase leaves for EndFailedRun to put back.
  enum class Failure {
    kRefused,         // nothing changed, and the phase said why in its own words
    kNothingChanged,  // nothing changed: the run ends with the failure line only
    kPatchFiles,      // a patch file failed: the game files the run came to go back
    kStaging,         // the recordings failed: the game files, then the recordings go back
  };
  // kMistakes: the set has mistakes that would make the run change other lines than their
  // author meant (told): refused, nothing changed.
  enum class Prepared { kToApply, kAppliedAlready, kNewVersion, kFailed, kMistakes };
  // Whether this patch set was applied before, told by the history of applied sets.
  enum class Applied {
    kNo,             // not applied, or undone since by a repair or reinstall
    kUntouched,      // applied, and its files still hold what the last set left: nothing to do
    kChangedSince,   // a game file changed since the last set that changed it (reported)
    kRecordDamaged,  // the record of applied sets cannot be read (reported)
    kNewVersion,     // a new version of an applied set (newVersionOf_)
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
  // The staging of record_.staging, planned already: the recordings it touches kept, copied in
  // and parked, the set's own files kept (keepSetFiles), the point of no return passed.
  bool StagePlanned(Failure* failure, bool keepSetFiles);
  int32_t Finish(std::u16string_view successLine);
  // The one end of a run that failed: puts back what the failure says was changed, and the
  // last lines.
  int32_t EndFailedRun(Failure failure);

  // Recordings follow their game files' lines and are not read for this.
  Applied AppliedBefore(uint64_t patchSet);
  // Whether the game files of the history among gameFiles hold what the last set that changed
  // them left: false, after telling the player, when one holds something else than its kept
  // original either (changed by another program or by hand). Those that hold their originals
  // again (the game repaired or reinstalled) are added to original.
  bool HistoryStillHolds(const std::vector<std::u16string>& gameFiles,
                         std::vector<std::u16string>* original);
  // The history of game files that hold their originals again ends: no set is applied to them
  // any more. False, after telling the player, when the record could not be written.
  bool ForgetReinstalled(const std::vector<std::u16string>& original);
  // Whether the set being applied is a new version of an applied one (sets newVersionOf_).
  bool FindOlderVersion();
  uint64_t PatchSetDigest(const std::vector<PreparedPatch>& prepared);
  // The set's own files (patch files, new recordings), kept with the history.
  bool KeepSetFiles(StoreFailure* failure);
  // The history after the run (HistoryAfterRun: the set it applied added, the one it took back
  // taken out, the game files' digests as the run left them) written; what no set needs any
  // more deleted; then the run's record goes. False, having said so, when a write, flush or
  // delete of these failed: the run's record stays, and the next run finishes the record anew
  // (done on a history that holds it already, this changes nothing but what it failed to do).
  bool RecordApplied(const RunRecord& record, std::vector<AppliedPatchSet> applied);

  // False, having said so, when a backup could not be moved back (its game file held open by
  // another program): the record must then stay.
  bool RestoreGameFiles(const std::vector<std::u16string>& backups);
  // After a backup that could not be put back or removed: what the player does next.
  void ReportNotPutBack(ErrorKind kind);
  // Puts on disk the folders whose entries a run's record lets it change (the audio folder, the
  // game files' folders), before the record moves on or goes: a file system that writes folder
  // changes late must not keep the record's step without the step's renames and deletes.
  FileStatus MakeFoldersDurable(const RunRecord& record);
  // The game files that were read-only before the run are so again (RunRecord::readOnly).
  void GiveBackReadOnly(const RunRecord& record);
  // Deletes the temporary files that the run of record may have left beside the files it names.
  // False, with the first that stays in failure, when one could not be deleted.
  bool RemoveTemporaryFiles(const RunRecord& record, StoreFailure* failure);
  // What runs cut short left behind, which nothing reads: the temporary files beside the game
  // files of the history and in the record folder, the unused kept files (KeptStore::
  // RemoveLeftovers). Before a run that may change the game, once no interrupted run is left.
  void RemoveLeftovers();
  // A patch file failed: its own lines are out, the game files go back. False, having said
  // so, when a backup could not be put back or removed.
  bool PutBackPatchFiles();
  void ReportStagingFailure(const StagingFailure& failure);
  void ReportRecordNotWritten(const StoreFailure& failure);
  void ReportNotKept(const StoreFailure& failure);
  // The folders a run changed could not be put on disk; false, for the caller to end with.
  bool ReportNotDurable(const FileStatus& failure);
  void ReportNotDeleted(const std::u16string& path, const std::u16string& reason);
  // A call of the record's stores that failed: the file or folder, and the reason.
  void ReportStoreFailure(const StoreFailure& failure);
  // What a failure left that the next run deletes (the record of this run stays for it).
  void ReportLeftBehind(const StoreFailure& failure);
  // The steps past the point of no return: the final names given, the backups kept as
  // originals or removed. False, after telling the player, when one failed: the record then
  // stays in its last phase, and the next run finishes the rest.
  bool FinishSteps(const RunRecord& record, StagingFolder folder);
  void ReportDamagedRecord(const std::u16string& file, const std::string& why);

  // The history runs (history_run.cc).
  int32_t Update();
  // Rebuilds the game without the set taken back (and with the new version, for an update) and
  // writes what differs, through the phases. takeBack: the applied set taken back.
  int32_t RewriteHistory(const AppliedPatchSet& takeBack, bool withNewVersion);
  // Names in the record, ahead of a rebuild, the backups of the game files it may write (the
  // files of the history and those a new version changes, relative), except those whose backup
  // name something else holds: the paths of the files named, which the rebuild may write to the
  // disk as it goes.
  std::set<std::u16string> NameBackupsAhead(const std::set<std::u16string>& historyFiles,
                                            const std::set<std::u16string>& newFiles);
  // A rebuilt game file to write, and where its bytes are: sealed beside it already, its kept
  // original (put back as a second name where linkOriginal says so, else as a copy), or else
  // the rebuild's overlay.
  struct RebuiltFile {
    std::u16string path;
    std::unique_ptr<AtomicFile> sealed;
    std::u16string original;
    bool linkOriginal = false;
  };
  // Writes the rebuilt game files (sealed, then published together) after backing them up.
  bool WriteRebuiltFiles(std::vector<RebuiltFile>* files, ReadableFileSystem& rebuilt,
                         Failure* failure);

  std::u16string SetName(const AppliedPatchSet& set) const;

  const std::u16string& patchDirectory_;
  const std::u16string& gameDirectory_;
  FileSystem& fs_;
  Log& log_;
  RecordStore store_;
  KeptStore kept_;
  // One of each serves the whole run.
  StagingCheck stagingCheck_;
  Patcher patcher_;
  std::vector<std::u16string> patchFiles_;
  std::vector<PreparedPatch> prepared_;
  RunRecord record_;
  std::vector<AppliedPatchSet> applied_;
  // The take-back that the settling of an interrupted run finished: the set it took back, and
  // the history as that take-back found it, against which a take-back asked for now is told
  // from it (Undo).
  struct FinishedTakeBack {
    uint32_t kept = 0;
    std::vector<AppliedPatchSet> history;
  };
  std::optional<FinishedTakeBack> finishedTakeBack_;
  std::optional<AppliedPatchSet> newVersionOf_;
  std::vector<std::u16string> toBackUp_;
  StagingProgress staged_;
  // A history run's own game file writes, and the game files it came to.
  std::vector<std::unique_ptr<AtomicFile>> rewritten_;
  std::vector<std::u16string> reached_;
};

}  // namespace tavro
