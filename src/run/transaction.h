// A run that changes the game, as one transaction, for every command that changes it (the patch
// run, patch_run.cc; the take-back, take_back.cc; the update, update.cc): the game folder held
// for the run alone (HoldGameFolder); an interrupted run settled before anything else (Settle);
// the record of the run moved from phase to phase as the game changes, each step put on disk
// before the record moves on (MakeFoldersDurable); the one end of a failed run, which puts back
// what the run changed (EndFailedRun); the end of a run that went through (Finish: the final
// names, the history written, the record gone). The commands say what changes; this says how it
// changes safely: an interruption anywhere is settled from what the record says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_staging.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "record/kept_store.h"
#include "record/record_store.h"

namespace tavro {

// Takes the game folder for this run alone, before anything reads the record of runs: a second
// run at the same time would take the first one's record for an interrupted run and undo it
// underneath it. False, with the player told, when another run of the tool holds it. A folder
// that cannot be locked (missing, or on a file system that keeps no locks) is worked on
// unlocked, as it always was: refusing would strand the player on such a drive.
bool HoldGameFolder(const std::u16string& gameDirectory, FileSystem& fs, Log& log,
                    std::unique_ptr<FolderLock>* lock);

class Transaction {
 public:
  // What a failed phase leaves for EndFailedRun to put back.
  enum class Failure {
    kRefused,         // nothing changed, and the phase said why in its own words
    kNothingChanged,  // nothing changed: the run ends with the failure line only
    kPatchFiles,      // a patch file failed: the game files the run came to go back
    kStaging,         // the recordings failed: the game files, then the recordings go back
  };
  // The take-back that the settling of an interrupted run finished: the set it took back, and
  // the history as that take-back found it, against which a take-back asked for now is told
  // from it (take_back.cc).
  struct FinishedTakeBack {
    uint32_t kept = 0;
    std::vector<AppliedPatchSet> history;
  };
  // Whether the run came to a game file (by its path) through a Patcher, for EndFailedRun.
  using Reached = std::function<bool(const std::u16string& path)>;

  Transaction(const std::u16string& gameDirectory, FileSystem& fs, Log& log);

  // An interrupted run left its record: it is finished or undone before anything else; then
  // what runs cut short left behind goes. False, having said so, when the run must stop.
  bool Settle();
  const std::optional<FinishedTakeBack>& TakeBackFinished() const { return finishedTakeBack_; }

  const std::u16string& GameDirectory() const { return gameDirectory_; }
  // The record of this run, which the command fills phase by phase, and the stores.
  RunRecord& Record() { return record_; }
  RecordStore& Store() { return store_; }
  KeptStore& Kept() { return kept_; }
  // A game file the command wrote itself (its backup made), for EndFailedRun to put back.
  void NoteReached(const std::u16string& path) { reached_.push_back(path); }

  // The staging phase, on the record's plan (record.staging): the recordings it touches kept,
  // the record moved to the staging phase, the recordings copied in and parked.
  bool StageRecordings(const std::u16string& patchDirectory);
  // Everything the run changed put on disk, then the point of no return passed: from here on an
  // interrupted run is finished, not undone.
  bool PassPointOfNoReturn();
  // The steps past the point of no return, then the history after the run (applied, with the
  // run's set added or taken out) written and the record gone: the success line and 0, or -1.
  int32_t Finish(std::u16string_view successLine, std::vector<AppliedPatchSet> applied);
  // The one end of a run that failed: puts back what the failure says was changed, and the
  // last lines. reached: the game files a Patcher of the run came to, besides those noted.
  int32_t EndFailedRun(Failure failure, const Reached& reached = {});

  // The record of the run (or a call on its way: its folder, its flush) failed.
  void ReportRecordNotWritten(const StoreFailure& failure);
  // What the record keeps of the set (its patch files, the recordings it replaces) could not
  // be kept: the call that failed, its file and reason.
  void ReportNotKept(const StoreFailure& failure);
  // The folders a run changed could not be put on disk; false, for the caller to end with.
  bool ReportNotDurable(const FileStatus& failure);

 private:
  // The interrupted run of record, past its point of no return, finished; before it, undone.
  bool FinishInterrupted(const RunRecord& record);
  bool UndoInterrupted(const RunRecord& record);
  // The history after the run (HistoryAfterRun: the set it applied added, the one it took back
  // taken out, the game files' digests as the run left them) written; what no set needs any
  // more deleted; then the run's record goes. False, having said so, when a write, flush or
  // delete of these failed: the run's record stays, and the next run finishes the record anew
  // (done on a history that holds it already, this changes nothing but what it failed to do).
  bool RecordApplied(const RunRecord& record, std::vector<AppliedPatchSet> applied);
  // What runs cut short left behind, which nothing reads: the temporary files beside the game
  // files of the history and in the record folder, the unused kept files (KeptStore::
  // RemoveLeftovers). Before a run that may change the game, once no interrupted run is left.
  void RemoveLeftovers();
  // False, having said so, when a backup could not be moved back (its game file held open by
  // another program): the record must then stay.
  bool RestoreGameFiles(const std::vector<std::u16string>& backups);
  // A patch file failed: its own lines are out, the game files go back. False, having said
  // so, when a backup could not be put back or removed.
  bool PutBackPatchFiles(const Reached& reached);
  // Puts on disk the folders whose entries a run's record lets it change (the audio folder, the
  // game files' folders), before the record moves on or goes: a file system that writes folder
  // changes late must not keep the record's step without the step's renames and deletes.
  FileStatus MakeFoldersDurable(const RunRecord& record);
  // The game files that were read-only before the run are so again (RunRecord::readOnly).
  void GiveBackReadOnly(const RunRecord& record);
  // Deletes the temporary files that the run of record may have left beside the files it names.
  // False, with the first that stays in failure, when one could not be deleted.
  bool RemoveTemporaryFiles(const RunRecord& record, StoreFailure* failure);
  // The steps past the point of no return: the final names given, the backups kept as
  // originals or removed. False, after telling the player, when one failed: the record then
  // stays in its last phase, and the next run finishes the rest.
  bool FinishSteps(const RunRecord& record, StagingFolder folder);

  const std::u16string& gameDirectory_;
  FileSystem& fs_;
  Log& log_;
  RecordStore store_;
  KeptStore kept_;
  RunRecord record_;
  StagingProgress staged_;
  // The game files a command wrote itself and came to (NoteReached).
  std::vector<std::u16string> reached_;
  std::optional<FinishedTakeBack> finishedTakeBack_;
};

}  // namespace tavro
