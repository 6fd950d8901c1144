#include "run/history_rewrite.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/digest.h"
#include "platform/path.h"
#include "run/failure_reports.h"
#include "run/history_check.h"

namespace tavro {

HistoryRewrite::HistoryRewrite(Transaction& txn, const std::u16string& patchDirectory,
                               FileSystem& fs, Log& log, std::vector<AppliedPatchSet> applied)
    : txn_(txn),
      patchDirectory_(patchDirectory),
      gameDirectory_(txn.GameDirectory()),
      fs_(fs),
      log_(log),
      kept_(txn.Kept()),
      record_(txn.Record()),
      applied_(std::move(applied)),
      stack_(fs, gameDirectory_) {}

int32_t HistoryRewrite::Run(const AppliedPatchSet& takeBack, NewVersion* newVersion) {
  takeBack_ = &takeBack;
  newVersion_ = newVersion;
  withNewVersion_ = newVersion != nullptr;
  if (!CheckHistory()) return txn_.EndFailedRun(Failure::kRefused);

  // The sets the game is rebuilt with, in their order: the set taken back goes, and the version
  // it replaced comes back where it stood; a new version goes last. And the game files they
  // change.
  staying_ = SetsStaying(applied_, takeBack, withNewVersion_);
  NameAhead();
  if (!RebuildWanted() || !PlanTheRecordings()) return Refuse();

  std::vector<RebuiltFile> toWrite = FilesToWrite();
  // The rebuilt files that are not written go with their temporary files; one that cannot be
  // deleted stops the run before it changes anything, and its record stays for the next run to
  // delete it.
  wanted_->Fs().DropSealed(&notDropped_);
  if (!notDropped_.path.empty()) {
    toWrite.clear();
    ReportLeftBehind(log_, notDropped_);
    log_.Line(u"!! Nothing was changed.");
    return txn_.EndFailedRun(Failure::kRefused);
  }
  const bool named = NameFilesToWrite(toWrite);
  if (StoreFailure notSaved;
      (named || !recordedAhead_) && !txn_.Store().SaveRun(record_, &notSaved)) {
    txn_.ReportRecordNotWritten(notSaved);
    return Refuse();
  }
  Failure failed = Failure::kRefused;
  if (!WriteRebuiltFiles(&toWrite, wanted_->Overlay(), txn_, fs_, log_, &failed)) {
    return txn_.EndFailedRun(failed);
  }
  failed = Failure::kStaging;
  if (!txn_.StageRecordings(patchDirectory_) || !txn_.PassPointOfNoReturn()) {
    return txn_.EndFailedRun(failed);
  }
  for (const std::u16string& line : ConflictLinesToTell()) log_.Line(line);
  return txn_.Finish(withNewVersion_
                         ? u"-> The patch has been successfully applied. Enjoy playing the game !"
                         : u"-> The patch has been taken back.",
                     std::move(applied_));
}

bool HistoryRewrite::CheckHistory() {
  // Every game file of the history must hold what the last set that changed it left: a take-back
  // never writes over what a game's updater or the player put there. A new version's own game
  // files were checked as the run was prepared (AppliedBefore), and are not read again.
  for (const AppliedPatchSet& set : applied_) {
    for (const auto& [file, digest] : set.gameFiles) historyFiles_.insert(file);
  }
  if (withNewVersion_) newVersionFiles_ = newVersion_->GameFiles(gameDirectory_);
  std::vector<std::u16string> toCheck;
  for (const std::u16string& file : historyFiles_) {
    if (newVersionFiles_.count(file) == 0) toCheck.push_back(file);
  }
  std::vector<std::u16string> reinstalled;
  if (!HistoryStillHolds(applied_, toCheck, gameDirectory_, fs_, kept_, log_, &reinstalled)) {
    return false;
  }
  if (!reinstalled.empty()) {
    log_.Line(
        u"!! These game files hold their original bytes again: the game was repaired or "
        u"reinstalled since the patches were applied:");
    for (const std::u16string& file : reinstalled) {
      log_.Line(u"!! '", JoinPath(gameDirectory_, file), u"'");
    }
    log_.Line(u"!! Nothing was changed. Run again each patch you want: the tool applies it anew.");
    return false;
  }
  std::string why;
  if (!kept_.LoadRecordings(&recordings_, &why)) {
    ReportDamagedRecord(log_, kept_.RecordingsFile(), why);
    return false;
  }
  if (StoreFailure notKept; withNewVersion_ && !newVersion_->keepSetFiles(applied_, &notKept)) {
    txn_.ReportNotKept(notKept);
    return false;
  }
  return true;
}

void HistoryRewrite::NameAhead() {
  // The record names every game file the rebuild may write, with its backup, before the first is
  // written: the rebuilt files can then go to the disk as they are made, beside the game files.
  // Where that record cannot be written, the game is rebuilt in memory, and the record named
  // once the rebuild is done says why the run fails.
  record_.patchDirectory = withNewVersion_ ? patchDirectory_ : takeBack_->patchDirectory;
  if (!withNewVersion_) record_.patchSet = takeBack_->patchSet;
  record_.takeBack = takeBack_->kept;
  toDisk_ = NameBackupsAhead(historyFiles_, newVersionFiles_, gameDirectory_, fs_, &record_);
  recordedAhead_ = !toDisk_.empty() && txn_.Store().SaveRun(record_);
  if (!recordedAhead_) {
    toDisk_.clear();
    record_.backups.clear();
    record_.readOnly.clear();
  }
}

bool HistoryRewrite::RebuildWanted() {
  bool rebuilt = RebuildWantedOn(toDisk_);
  // A disk that refused a write part way: the rebuild is made again, in memory.
  if (wanted_->Fs().Failed()) rebuilt = RebuildWantedOn({});
  if (rebuilt) return true;
  if (wanted_->KeptUnreadable()) {
    log_.Line(u"!! The files kept to rebuild the patch ", SetName(*failedSet_),
              u" cannot be read: ", failure_.front(), u".");
    log_.Line(u"!! Nothing was changed.");
  } else if (failedSet_ != nullptr) {
    log_.Line(u"!! The patch ", SetName(*failedSet_),
              u" cannot be applied any more without the patch ", SetName(*takeBack_), u":");
    for (const std::u16string& line : failure_) log_.Line(u"!! ", line);
    log_.Line(u"!! Nothing was changed.");
  } else {
    log_.Line(u"!! The new version cannot be applied:");
    for (const std::u16string& line : failure_) log_.Line(u"!! ", line);
    log_.Line(u"!! Nothing was changed: the version applied before stays applied.");
  }
  return false;
}

bool HistoryRewrite::RebuildWantedOn(std::set<std::u16string> writtenToDisk) {
  Drop(wanted_);
  wanted_.emplace(fs_, gameDirectory_, kept_, std::move(writtenToDisk));
  wanted_->PutBackOriginals({historyFiles_.begin(), historyFiles_.end()}, recordings_);
  rebuiltFiles_ = historyFiles_;
  failure_.clear();
  stack_.Truncate(0);
  Rebuild::Applied applied;
  conflicts_.clear();
  newVersionConflicts_.clear();
  bool afterTakenBack = false;
  size_t next = 0;
  for (const AppliedPatchSet& inHistory : applied_) {
    if (next == staying_.sets.size()) break;
    if (inHistory.kept == takeBack_->kept) afterTakenBack = true;
    if (&inHistory != staying_.sets[next]) {
      // The set taken back, or the version a new one replaces, stays in the stack, applied no
      // more, for the sets written on top of it: their keys name lines of the game as it left
      // it. One that cannot be read gives them none (a set that can only be read on top of it
      // then fails as it would alone).
      std::u16string why;
      if (inHistory.kept == takeBack_->kept && inHistory.Applied()) {
        stack_.AddKept(inHistory, &why, false);
      }
      continue;
    }
    const AppliedPatchSet* set = staying_.sets[next++];
    applied = {};
    if (!ApplyStacked(*wanted_, *set, kept_.SetFolder(set->kept), {}, &applied,
                      afterTakenBack ? &conflicts_ : nullptr)) {
      failedSet_ = set;
      return false;
    }
    rebuiltFiles_.insert(applied.files.begin(), applied.files.end());
  }
  if (withNewVersion_) {
    applied = {};
    AppliedPatchSet newVersion;
    newVersion.kept = record_.keptAs;
    newVersion.patchDirectory = patchDirectory_;
    for (const std::u16string& file : newVersionFiles_) newVersion.gameFiles.emplace_back(file, 0);
    // The new version's patch files as the run read them.
    if (!ApplyStacked(*wanted_, newVersion, kept_.SetFolder(record_.keptAs),
                      newVersion_->TakePrepared(kept_.SetFolder(record_.keptAs)), &applied,
                      &newVersionConflicts_)) {
      failedSet_ = nullptr;
      return false;
    }
    rebuiltFiles_.insert(applied.files.begin(), applied.files.end());
    record_.setFiles = applied.files;
    record_.recordings = applied.recordings;
  }
  return true;
}

bool HistoryRewrite::PlanTheRecordings() {
  if (recordings_.empty() && wanted_->Recordings().empty()) return true;
  // Its game files are only read by the sets after the one that wrote them: on the disk, they
  // go with this rebuild.
  bool nowRebuilt = RebuildNow(toDisk_);
  if (now_->Fs().Failed()) nowRebuilt = RebuildNow({});
  if (!nowRebuilt && now_->KeptUnreadable()) {
    log_.Line(u"!! The files kept to rebuild the patch ", SetName(*failedSet_),
              u" cannot be read: ", failure_.front(), u".");
    log_.Line(u"!! Nothing was changed.");
    return false;
  }
  if (!nowRebuilt) {
    log_.Line(u"!! The patches applied to the game cannot be rebuilt from what was kept: ",
              SetName(*failedSet_), u":");
    for (const std::u16string& line : failure_) log_.Line(u"!! ", line);
    log_.Line(u"!! Nothing was changed.");
    return false;
  }
  std::u16string why16;
  const bool planned = PlanRecordings(now_->Recordings(), wanted_->Recordings(), gameDirectory_,
                                      fs_, &record_.staging, &why16);
  Drop(now_);
  if (!planned) {
    log_.Line(u"!! The recordings cannot be put back: ", why16, u".");
    log_.Line(u"!! Nothing was changed.");
    return false;
  }
  return true;
}

bool HistoryRewrite::RebuildNow(std::set<std::u16string> writtenToDisk) {
  Drop(now_);
  now_.emplace(fs_, gameDirectory_, kept_, std::move(writtenToDisk));
  now_->PutBackOriginals({historyFiles_.begin(), historyFiles_.end()}, recordings_);
  failure_.clear();
  stack_.Truncate(0);
  Rebuild::Applied applied;
  for (const AppliedPatchSet& set : applied_) {
    if (set.kept == 0 || !set.Applied()) continue;
    if (!ApplyStacked(*now_, set, kept_.SetFolder(set.kept), {}, &applied)) {
      failedSet_ = &set;
      return false;
    }
  }
  return true;
}

bool HistoryRewrite::ApplyStacked(Rebuild& rebuild, const AppliedPatchSet& set,
                                  const std::u16string& folder, std::vector<PreparedPatch> prepared,
                                  Rebuild::Applied* applied,
                                  std::vector<StackConflict>* conflicts) {
  std::u16string why;
  // A kept set that cannot be read is told by the rebuild's own reading of it; it stands in the
  // stack with nothing to carry through.
  if (!stack_.AddKept(set, &why)) stack_.AddRead(set.patchDirectory, {});
  StackedSteps carried;
  if (!carried.Carry(stack_, stack_.Size() - 1, gameDirectory_, &why)) {
    failure_.push_back(why);
    return false;
  }
  if (conflicts != nullptr) {
    conflicts->insert(conflicts->end(), carried.Conflicts().begin(), carried.Conflicts().end());
  }
  return rebuild.Apply(folder, std::move(prepared), applied, &failure_, &carried);
}

std::vector<std::u16string> HistoryRewrite::ConflictLinesToTell() {
  // A new version's conflicts were never printed. Each later set's own run printed its conflicts
  // with the sets before it as they were then: what changed is told.
  std::vector<std::u16string> lines;
  for (const StackConflict& conflict : newVersionConflicts_) {
    lines.push_back(ConflictLine(conflict));
  }
  std::set<std::u16string> printed;
  bool anyToCompare = false;
  for (const StackConflict& conflict : conflicts_) {
    if (conflict.kind != KeyConflict::Kind::kNoKeyNamesIt) anyToCompare = true;
  }
  if (anyToCompare) {
    // The conflicts of the sets after the one taken back, with it still applied.
    SetStack before(fs_, gameDirectory_);
    bool afterTakenBack = false;
    for (const AppliedPatchSet& set : applied_) {
      if (set.kept == 0 || !set.Applied()) continue;
      std::u16string why;
      if (!before.AddKept(set, &why)) before.AddRead(set.patchDirectory, {});
      if (set.kept == takeBack_->kept) {
        afterTakenBack = true;
        continue;
      }
      StackedSteps carried;
      if (!afterTakenBack || !carried.Carry(before, before.Size() - 1, gameDirectory_, &why)) {
        continue;
      }
      for (const StackConflict& conflict : carried.Conflicts()) {
        printed.insert(ConflictLine(conflict));
      }
    }
  }
  // A line left out because the set it counted on is gone is told even where the same words
  // were printed before.
  for (const StackConflict& conflict : conflicts_) {
    std::u16string line = ConflictLine(conflict);
    if (conflict.kind == KeyConflict::Kind::kNoKeyNamesIt || printed.count(line) == 0) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::vector<RebuiltFile> HistoryRewrite::FilesToWrite() {
  // The game files that differ from what the rebuild holds are written. What each holds now is
  // known for the files of the history (checked above to hold what their last set left); only
  // the files a new version adds are read for it. A file a set of the rebuild wrote has the
  // digest its Patcher took; a file of the history that no set changes any more gets its kept
  // original back, which is not read (no set that stays applied names it, so its digest is not
  // kept). The others are read from the rebuild.
  const std::map<std::u16string, uint64_t> lastLeft = LastLeft(applied_);
  std::vector<RebuiltFile> toWrite;
  std::string bytes;
  for (const std::u16string& file : rebuiltFiles_) {
    const std::u16string path = JoinPath(gameDirectory_, file);
    const auto left = lastLeft.find(file);
    RebuiltFile rebuiltFile;
    rebuiltFile.path = path;
    uint64_t digest = 0;
    const uint64_t* written = wanted_->WrittenDigest(path);
    if (written != nullptr) {
      digest = *written;
    } else if (left != lastLeft.end() && staying_.files.count(file) == 0 &&
               kept_.HasOriginal(file)) {
      rebuiltFile.original = kept_.OriginalOf(file);
      // A second name of the original costs no copy; the store lets go of it in this run. One
      // with the read-only attribute is copied: the attribute goes with the name.
      rebuiltFile.linkOriginal = !fs_.IsReadOnly(path) && !fs_.IsReadOnly(rebuiltFile.original);
    } else {
      if (wanted_->Overlay().ReadWholeFile(path, &bytes) != ReadStatus::kOk) continue;
      digest = Digest(bytes);
    }
    record_.patchedFiles.emplace_back(file, digest);
    if (rebuiltFile.original.empty()) {
      if (left != lastLeft.end() && left->second == digest) continue;
      if (left == lastLeft.end() && fs_.ReadWholeFile(path, &bytes) == ReadStatus::kOk &&
          Digest(bytes) == digest) {
        continue;
      }
    }
    // Taken only to be written: what is not taken is deleted below, and told if it stays.
    if (written != nullptr) rebuiltFile.sealed = wanted_->Fs().TakeSealed(path);
    toWrite.push_back(std::move(rebuiltFile));
  }
  return toWrite;
}

bool HistoryRewrite::NameFilesToWrite(const std::vector<RebuiltFile>& toWrite) {
  bool named = false;
  for (const RebuiltFile& file : toWrite) {
    const std::u16string relative = RelativePath(gameDirectory_, file.path);
    if (std::find(record_.backups.begin(), record_.backups.end(), relative) !=
        record_.backups.end()) {
      continue;
    }
    record_.backups.push_back(relative);
    if (fs_.IsReadOnly(file.path)) record_.readOnly.push_back(relative);
    named = true;
  }
  return named;
}

void HistoryRewrite::Drop(std::optional<Rebuild>& rebuild) {
  if (rebuild) rebuild->Fs().DropSealed(&notDropped_);
  rebuild.reset();
}

int32_t HistoryRewrite::Refuse() {
  // The rebuilt files' temporary files go before the record that names them.
  Drop(wanted_);
  Drop(now_);
  StoreFailure failure = notDropped_;
  // Unnamed once the record goes, the new version's kept files are deleted by the next run if
  // not here.
  const bool setFilesGone = !withNewVersion_ || kept_.RemoveSetFiles(record_.keptAs, &failure);
  const bool cleared =
      notDropped_.path.empty() && (!recordedAhead_ || txn_.Store().ClearRun(&failure));
  if (!setFilesGone || !cleared) ReportLeftBehind(log_, failure);
  return txn_.EndFailedRun(Failure::kRefused);
}

}  // namespace tavro
