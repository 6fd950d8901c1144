#include "run/patch_run.h"

#include <ctime>
#include <optional>
#include <set>
#include <vector>

#include "audio/audio_staging.h"
#include "check/refused_mistakes.h"
#include "content/recording_names.h"
#include "patch/apply_set.h"
#include "patch/patcher.h"
#include "platform/path.h"
#include "record/history.h"
#include "record/set_stack.h"
#include "record/set_versions.h"
#include "run/applied_before.h"
#include "run/failure_reports.h"
#include "run/space_needed.h"
#include "run/stacked_steps.h"
#include "run/transaction.h"
#include "run/update.h"
#include "search/file_search.h"

namespace tavro {
namespace {

// The patch run, phase by phase: prepare (read every patch file, decide whether the set is
// applied already, name every backup in the record), back up and patch, stage the recordings,
// finish, each through the transaction (transaction.h). A set that is a new version of an
// applied one goes to the update (update.h).
class PatchRun {
 public:
  PatchRun(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
           FileSystem& fs, Log& log);

  int32_t Run();

 private:
  using Failure = Transaction::Failure;
  // kMistakes: the set has mistakes that would make the run change other lines than their
  // author meant (told): refused, nothing changed.
  enum class Prepared { kToApply, kAppliedAlready, kNewVersion, kFailed, kMistakes };

  // The phases, in their order.
  Prepared Prepare();
  // The patch files of the set found, and told; false, having said so, when there is none.
  bool LookForPatchFiles();
  // Whether the game folder given is a folder inside the game (its "data", say) rather than the
  // game's own, told, for a set that would move recordings: their renames would be lost.
  bool LooksLikeAFolderOfTheGame();
  // The set's keys carried through those of the applied sets that changed its game files;
  // false, having said so, when what they were applied with cannot be read.
  bool CarryOverApplied();
  // Every backup the run may make named in the record, with the game files that are read-only.
  void NameBackups();
  bool BackUpAndPatch(Failure* failure);
  // The staging planned and carried out, the set's own files kept, the point of no return
  // passed.
  bool Stage(Failure* failure);
  int32_t EndFailedRun(Failure failure);

  uint64_t PatchSetDigest(const std::vector<PreparedPatch>& prepared);
  // The set's own files (patch files, new recordings), kept with the history of applied sets
  // applied, under a number none of them has.
  bool KeepSetFiles(const std::vector<AppliedPatchSet>& applied, StoreFailure* failure);
  // The new version put in place of the applied one it replaces (update.h).
  int32_t Update();

  const std::u16string& patchDirectory_;
  const std::u16string& gameDirectory_;
  FileSystem& fs_;
  Log& log_;
  Transaction txn_;
  RecordStore& store_;
  KeptStore& kept_;
  RunRecord& record_;
  // One of each serves the whole run.
  StagingCheck stagingCheck_;
  Patcher patcher_;
  std::vector<std::u16string> patchFiles_;
  std::vector<PreparedPatch> prepared_;
  std::vector<AppliedPatchSet> applied_;
  std::optional<AppliedPatchSet> newVersionOf_;
  std::vector<std::u16string> toBackUp_;
  StackedSteps carried_;
};

}  // namespace

PatchRun::PatchRun(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                   FileSystem& fs, Log& log)
    : patchDirectory_(patchDirectory),
      gameDirectory_(gameDirectory),
      fs_(fs),
      log_(log),
      txn_(gameDirectory, fs, log),
      store_(txn_.Store()),
      kept_(txn_.Kept()),
      record_(txn_.Record()),
      stagingCheck_(fs, patchDirectory, gameDirectory),
      patcher_(gameDirectory, fs, [this] { return stagingCheck_.RecordingsMayBeStaged(); }) {}

int32_t PatchRun::Run() {
  if (!txn_.Settle()) return EndFailedRun(Failure::kRefused);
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
  return txn_.Finish(u"-> The patch has been successfully applied. Enjoy playing the game !",
                     std::move(applied_));
}

PatchRun::Prepared PatchRun::Prepare() {
  if (!LookForPatchFiles()) return Prepared::kFailed;
  const std::vector<std::u16string>& patchFiles = patchFiles_;

  // Every patch file is read and its game files looked up before anything changes, so that the
  // record names every backup this run may make before the first is made. The first patch file
  // that cannot be applied ends the reading: the run stops there. Each is looked at for the
  // mistakes the run refuses a set for while its bytes are in hand.
  RefusedMistakes mistakes(fs_);
  patcher_.SetInspector(&mistakes);
  prepared_ = PrepareSet(patcher_, patchFiles);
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
    switch (AppliedBefore(record_.patchSet, prepared_, patchDirectory_, txn_, fs_, log_, &applied_,
                          &newVersionOf_)) {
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
    ReportDamagedRecord(log_, kept_.RecordingsFile(), why);
    return Prepared::kFailed;
  }
  if (!CarryOverApplied()) return Prepared::kFailed;
  NameBackups();
  return Prepared::kToApply;
}

bool PatchRun::LookForPatchFiles() {
  log_.Text(u"-> Looking for patch files.......................");
  patchFiles_ = FindPatchFiles(fs_, patchDirectory_);
  patcher_.NoteNewRecordingSources(AnyBelowTheTop(patchDirectory_, patchFiles_));
  if (patchFiles_.empty()) {
    log_.Line(u"!! no patchfiles found! Patchfile directory is not valid!");
    log_.Line(
        u"!! Make sure that the '-patchDir' parameter points to a directory containing valid "
        u"patch files (extension: *.patch).");
    log_.Line(u"!! searched for files ending in '.patch' below the patch folder '", patchDirectory_,
              u"'.");
    return false;
  }
  log_.Count(static_cast<uint32_t>(patchFiles_.size())).Text(u" patchfile(s) found!");
  log_.EndLine();
  return true;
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

bool PatchRun::CarryOverApplied() {
  if (LastApplied(applied_) == nullptr) return true;
  SetStack stack(fs_, gameDirectory_);
  std::u16string why;
  if (stack.AddApplied(applied_, &why)) {
    stack.AddRead(patchDirectory_, prepared_);
    if (carried_.Carry(stack, stack.Size() - 1, gameDirectory_, &why)) return true;
  }
  // Kept sets that cannot be read are a damaged record: the way out is the record's own.
  log_.Line(u"!! What the patches applied to the game changed cannot be read: ", why, u".");
  log_.Line(u"!! Nothing was changed. The readme says what to do (\"The record of runs\").");
  return false;
}

void PatchRun::NameBackups() {
  std::set<std::u16string> planned;
  for (const PreparedPatch& patch : prepared_) {
    for (const std::u16string& gameFile : patch.gameFiles) {
      if (planned.insert(gameFile).second && !patcher_.BackupNameTaken(gameFile)) {
        record_.backups.push_back(RelativePath(gameDirectory_, gameFile));
        if (fs_.IsReadOnly(gameFile)) record_.readOnly.push_back(record_.backups.back());
        toBackUp_.push_back(gameFile);
      }
    }
  }
}

bool PatchRun::BackUpAndPatch(Failure* failure) {
  // Without a game file to back up the run stops before it changes anything, and needs no
  // record (a game folder that is not there could not even hold one).
  if (StoreFailure notSaved; !record_.backups.empty() && !store_.SaveRun(record_, &notSaved)) {
    txn_.ReportRecordNotWritten(notSaved);
    *failure = Failure::kNothingChanged;
    return false;
  }
  log_.Line(u"-> starting to patch game files..................");
  for (const StackConflict& conflict : carried_.Conflicts()) log_.Line(ConflictLine(conflict));

  patcher_.BackUpAhead(toBackUp_);
  carried_.UseIn(patcher_);
  *failure = Failure::kPatchFiles;
  ConsoleProgress progress(log_);
  PatchFailure patchFailure{};
  if (!ApplySet(patcher_, std::move(prepared_), progress, &patchFailure)) {
    for (const std::u16string& line : PatchFailureLines(patchFailure)) log_.Line(line);
    return false;
  }
  patcher_.UseAuthoredRecordingNames(carried_.RecordingNames());
  for (const auto& [file, digest] : patcher_.WrittenFiles()) {
    record_.patchedFiles.emplace_back(RelativePath(gameDirectory_, file), digest);
  }
  return true;
}

bool PatchRun::Stage(Failure* failure) {
  *failure = Failure::kStaging;
  StagingFailure stagingFailure;
  if (!PlanStaging(patchDirectory_, gameDirectory_, patcher_.GetAudioFileMap(), fs_,
                   &record_.staging, &stagingFailure, &patcher_.GetNewRecordingSources())) {
    ReportStagingFailure(log_, stagingFailure);
    return false;
  }
  if (!txn_.StageRecordings(patchDirectory_)) return false;
  if (StoreFailure notKept; !KeepSetFiles(applied_, &notKept)) {
    txn_.ReportNotKept(notKept);
    return false;
  }
  return txn_.PassPointOfNoReturn();
}

int32_t PatchRun::EndFailedRun(Failure failure) {
  return txn_.EndFailedRun(
      failure, [this](const std::u16string& path) { return patcher_.ReachedGameFile(path); });
}

uint64_t PatchRun::PatchSetDigest(const std::vector<PreparedPatch>& prepared) {
  return tavro::PatchSetDigest(fs_, patchDirectory_, prepared);
}

bool PatchRun::KeepSetFiles(const std::vector<AppliedPatchSet>& applied, StoreFailure* failure) {
  std::vector<std::u16string> recordings;
  SearchFiles(fs_, patchDirectory_, std::u16string(kAnyNewRecordingPattern), true, &recordings);
  record_.keptAs = kept_.NewSetNumber(applied);
  record_.appliedAt = static_cast<int64_t>(std::time(nullptr));
  for (const auto& [file, digest] : record_.patchedFiles) record_.setFiles.push_back(file);
  record_.recordings = record_.staging.finals.size();
  return kept_.KeepSetFiles(patchDirectory_, patchFiles_, recordings, record_.keptAs, failure);
}

int32_t PatchRun::Update() {
  return RunUpdate(
      *newVersionOf_,
      NewVersion{patchDirectory_, prepared_, patcher_,
                 [this](const std::vector<AppliedPatchSet>& applied, StoreFailure* failure) {
                   return KeepSetFiles(applied, failure);
                 }},
      txn_, std::move(applied_), fs_, log_);
}

int32_t RunPatch(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 FileSystem& fs, Log& log) {
  return PatchRun(patchDirectory, gameDirectory, fs, log).Run();
}

}  // namespace tavro
