// Whether the set a patch run reads was applied before, told by the history of applied sets: a
// set applied already whose files hold what the last set left is not applied again; a game file
// of the history that holds neither that nor its kept original was changed by someone else; one
// that holds its original again was reinstalled and leaves the history; a set that is a new
// version of an applied one (record/set_versions.h) goes to the update (update.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/log.h"
#include "patch/patcher.h"
#include "platform/file_system.h"
#include "record/run_record.h"
#include "run/transaction.h"

namespace tavro {

enum class Applied {
  kNo,             // not applied, or undone since by a repair or reinstall
  kUntouched,      // applied, and its files still hold what the last set left: nothing to do
  kChangedSince,   // a game file changed since the last set that changed it (reported)
  kRecordDamaged,  // the record of applied sets cannot be read (reported)
  kNewVersion,     // a new version of an applied set (newVersionOf)
};

// Whether the set of digest patchSet, read from patchDirectory (prepared), was applied before.
// Recordings follow their game files' lines and are not read for this. applied gets the history
// as it is (without the game files reinstalled, which it forgets in the record); newVersionOf
// the applied set this one is a new version of.
Applied AppliedBefore(uint64_t patchSet, const std::vector<PreparedPatch>& prepared,
                      const std::u16string& patchDirectory, Transaction& txn, FileSystem& fs,
                      Log& log, std::vector<AppliedPatchSet>* applied,
                      std::optional<AppliedPatchSet>* newVersionOf);

}  // namespace tavro
