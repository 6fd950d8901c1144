#include "run/take_back.h"

#include <vector>

#include "audio/audio_staging.h"
#include "patch/patch_file.h"
#include "patch/patcher.h"
#include "record/history.h"
#include "record/set_versions.h"
#include "run/failure_reports.h"
#include "run/history_rewrite.h"
#include "run/transaction.h"
#include "search/file_search.h"

namespace tavro {
namespace {

class TakeBack {
 public:
  TakeBack(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
           FileSystem& fs, Log& log, bool ofPatchDirectory)
      : patchDirectory_(patchDirectory),
        gameDirectory_(gameDirectory),
        fs_(fs),
        log_(log),
        ofPatchDirectory_(ofPatchDirectory),
        txn_(gameDirectory, fs, log),
        stagingCheck_(fs, patchDirectory, gameDirectory),
        patcher_(gameDirectory, fs, [this] { return stagingCheck_.RecordingsMayBeStaged(); }) {}

  int32_t Run();

 private:
  using Failure = Transaction::Failure;

  // The digest of the set in the patch folder given, its patch files read.
  uint64_t ReadPatchSet();
  // The set a take-back asks for in a history: the last one applied; or, from a patch folder,
  // the same set by its files, or else the last set applied from that folder (its files edited
  // since).
  const AppliedPatchSet* Asked(const std::vector<AppliedPatchSet>& history) const;
  // Whether the take-back asked for is the one the settling of an interrupted run finished.
  bool FinishedAlready() const;
  // The set asked for, found in applied_ and able to be taken back; null, having said why.
  const AppliedPatchSet* Find();

  const std::u16string& patchDirectory_;
  const std::u16string& gameDirectory_;
  FileSystem& fs_;
  Log& log_;
  const bool ofPatchDirectory_;
  uint64_t digest_ = 0;
  Transaction txn_;
  StagingCheck stagingCheck_;
  Patcher patcher_;
  std::vector<std::u16string> patchFiles_;
  std::vector<PreparedPatch> prepared_;
  std::vector<AppliedPatchSet> applied_;
};

int32_t TakeBack::Run() {
  if (!txn_.Settle()) return txn_.EndFailedRun(Failure::kRefused);
  if (ofPatchDirectory_) digest_ = ReadPatchSet();
  if (FinishedAlready()) {
    log_.WaitForKey();
    log_.EndLine();
    log_.Line(u"-> The patch has been taken back.");
    return 0;
  }
  std::u16string damagedFile;
  std::string why;
  if (txn_.Store().LoadApplied(&applied_, &damagedFile, &why) == RecordStore::Load::kDamaged) {
    ReportDamagedRecord(log_, damagedFile, why);
    return txn_.EndFailedRun(Failure::kRefused);
  }
  const AppliedPatchSet* set = Find();
  if (set == nullptr) return txn_.EndFailedRun(Failure::kRefused);
  const AppliedPatchSet takeBack = *set;
  log_.Line(u"-> Taking back the patch ", SetName(takeBack), u"........");
  for (const AppliedPatchSet& before : applied_) {
    if (before.replacedBy == takeBack.kept) {
      log_.Line(u"-> The version it replaced, ", SetName(before), u", is applied again.");
    }
  }
  return HistoryRewrite(txn_, patchDirectory_, fs_, log_, std::move(applied_))
      .Run(takeBack, nullptr);
}

uint64_t TakeBack::ReadPatchSet() {
  patchFiles_ = FindPatchFiles(fs_, patchDirectory_);
  for (const std::u16string& patchFile : patchFiles_) {
    prepared_.emplace_back();
    patcher_.Prepare(patchFile, &prepared_.back());
  }
  return PatchSetDigest(fs_, patchDirectory_, prepared_);
}

const AppliedPatchSet* TakeBack::Asked(const std::vector<AppliedPatchSet>& history) const {
  const AppliedPatchSet* set =
      LastApplied(history, ofPatchDirectory_ ? std::optional<uint64_t>(digest_) : std::nullopt);
  for (auto candidate = history.rbegin();
       ofPatchDirectory_ && candidate != history.rend() && set == nullptr; ++candidate) {
    if (candidate->Applied() && SameFolder(fs_, candidate->patchDirectory, patchDirectory_)) {
      set = &*candidate;
    }
  }
  return set;
}

bool TakeBack::FinishedAlready() const {
  // The player who asks again for a take-back that was cut off means that one: finishing it
  // was what was asked, and the set before it stays applied. Which set the command asks for is
  // told by the history as the take-back found it; a command that asks for another set is
  // carried out on the history as it is now.
  const std::optional<Transaction::FinishedTakeBack>& finished = txn_.TakeBackFinished();
  if (!finished) return false;
  const AppliedPatchSet* set = Asked(finished->history);
  return set != nullptr && set->kept == finished->kept;
}

const AppliedPatchSet* TakeBack::Find() {
  const AppliedPatchSet* set = Asked(applied_);
  if (set == nullptr && ofPatchDirectory_) {
    log_.Line(u"!! No patch applied to the game '", gameDirectory_, u"' came from '",
              patchDirectory_, u"'.");
    log_.Line(u"!! Nothing was changed. '-list' shows the patches applied to the game.");
    return nullptr;
  }
  if (set == nullptr) {
    log_.Line(u"!! No patch has been applied to the game '", gameDirectory_,
              u"': there is nothing to take back.");
    return nullptr;
  }
  if (set->kept == 0) {
    log_.Line(
        u"!! That patch was applied by an earlier version of the tool, which kept nothing to take "
        u"it back with.");
    log_.Line(u"!! Nothing was changed. Repair or reinstall the game to remove it.");
    return nullptr;
  }
  return set;
}

}  // namespace

int32_t RunUndo(const std::optional<std::u16string>& patchDirectory,
                const std::u16string& gameDirectory, FileSystem& fs, Log& log) {
  const std::u16string folder = patchDirectory.value_or(std::u16string());
  return TakeBack(folder, gameDirectory, fs, log, patchDirectory.has_value()).Run();
}

}  // namespace tavro
