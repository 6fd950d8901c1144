#include "run/applied_before.h"

#include "platform/path.h"
#include "record/history.h"
#include "record/set_versions.h"
#include "run/failure_reports.h"
#include "run/history_check.h"

namespace tavro {
namespace {

class AppliedBeforeCheck {
 public:
  AppliedBeforeCheck(const std::vector<PreparedPatch>& prepared,
                     const std::u16string& patchDirectory, Transaction& txn, FileSystem& fs,
                     Log& log, std::vector<AppliedPatchSet>& applied,
                     std::optional<AppliedPatchSet>& newVersionOf)
      : patchDirectory_(patchDirectory),
        gameDirectory_(txn.GameDirectory()),
        fs_(fs),
        log_(log),
        txn_(txn),
        store_(txn.Store()),
        kept_(txn.Kept()),
        prepared_(prepared),
        applied_(applied),
        newVersionOf_(newVersionOf) {}

  Applied Run(uint64_t patchSet);

 private:
  // The history of game files that hold their originals again ends: no set is applied to them
  // any more. False, after telling the player, when the record could not be written.
  bool ForgetReinstalled(const std::vector<std::u16string>& original);
  // Whether the set being applied is a new version of an applied one (sets newVersionOf_).
  bool FindOlderVersion();

  const std::u16string& patchDirectory_;
  const std::u16string& gameDirectory_;
  FileSystem& fs_;
  Log& log_;
  Transaction& txn_;
  RecordStore& store_;
  KeptStore& kept_;
  const std::vector<PreparedPatch>& prepared_;
  std::vector<AppliedPatchSet>& applied_;
  std::optional<AppliedPatchSet>& newVersionOf_;
};

Applied AppliedBeforeCheck::Run(uint64_t patchSet) {
  std::u16string damagedFile;
  std::string why;
  switch (store_.LoadApplied(&applied_, &damagedFile, &why)) {
    case RecordStore::Load::kNone:
      return Applied::kNo;
    case RecordStore::Load::kDamaged:
      ReportDamagedRecord(log_, damagedFile, why);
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
        files.push_back(RelativePath(gameDirectory_, gameFile));
      }
    }
  }
  std::vector<std::u16string> reinstalled;
  if (!HistoryStillHolds(applied_, files, gameDirectory_, fs_, kept_, log_, &reinstalled))
    return Applied::kChangedSince;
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
        log_.Line(u"!! '", JoinPath(gameDirectory_, file), u"'");
      }
      log_.Line(u"!! Nothing was changed. Repair or reinstall the game, then run the patch again.");
      return Applied::kChangedSince;
    }
  }
  if (!ForgetReinstalled(reinstalled)) return Applied::kChangedSince;
  if (set != nullptr) return Applied::kNo;
  return FindOlderVersion() ? Applied::kNewVersion : Applied::kNo;
}

bool AppliedBeforeCheck::ForgetReinstalled(const std::vector<std::u16string>& original) {
  if (original.empty()) return true;
  // A game file that holds its original again was repaired or reinstalled: no set is applied
  // to it any more, and a set whose files all went so is not applied at all.
  applied_ = ForgetGameFiles(std::move(applied_), original);
  if (StoreFailure notSaved; !store_.SaveApplied(applied_, &notSaved)) {
    txn_.ReportRecordNotWritten(notSaved);
    return false;
  }
  // A list of kept recordings that outlived the history would keep the next set from keeping
  // them anew: the run stops, and the next one empties the store (RemoveLeftovers). An original
  // that outlives its file's history holds what the file holds again, the very original a later
  // set would keep: it may stay.
  StoreFailure failure;
  if (applied_.empty()) {
    if (!kept_.RemoveAll(&failure)) {
      ReportStoreFailure(log_, failure);
      log_.Line(u"!! No game file was changed. Run the tool again.");
      return false;
    }
  } else {
    kept_.ForgetOriginals(original);
  }
  return true;
}

bool AppliedBeforeCheck::FindOlderVersion() {
  const AppliedPatchSet* older =
      OlderVersionOf(fs_, gameDirectory_, patchDirectory_, prepared_, applied_);
  if (older != nullptr) newVersionOf_ = *older;
  return older != nullptr;
}

}  // namespace

Applied AppliedBefore(uint64_t patchSet, const std::vector<PreparedPatch>& prepared,
                      const std::u16string& patchDirectory, Transaction& txn, FileSystem& fs,
                      Log& log, std::vector<AppliedPatchSet>* applied,
                      std::optional<AppliedPatchSet>* newVersionOf) {
  return AppliedBeforeCheck(prepared, patchDirectory, txn, fs, log, *applied, *newVersionOf)
      .Run(patchSet);
}

}  // namespace tavro
