// An author's new version of an applied set put in place of the old one: the patch run finds the
// set it reads to be a new version of an applied one (record/set_versions.h), and the update
// rewrites the history with the old version taken back and the new one applied last
// (history_rewrite.h), through the record's phases like any run.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "log/log.h"
#include "patch/patcher.h"
#include "platform/file_system.h"
#include "record/run_record.h"
#include "run/transaction.h"

namespace tavro {

// The new version as the patch run read it.
struct NewVersion {
  const std::u16string& patchDirectory;
  // Its patch files, read by the run's Patcher (which tells whether a backup's name is taken).
  std::vector<PreparedPatch>& prepared;
  const Patcher& patcher;
  // Keeps the set's own files with the history (the patch run's KeepSetFiles), under a set
  // number that no set of the history given has.
  std::function<bool(const std::vector<AppliedPatchSet>& applied, StoreFailure* failure)>
      keepSetFiles;
  bool taken = false;

  // The game files it changes, relative to gameDirectory.
  std::set<std::u16string> GameFiles(const std::u16string& gameDirectory) const;
  // Its patch files as the run read them, once (empty after): the kept copies in keptFolder hold
  // the same bytes and give their own paths. Empty too when a game file's backup name is held by
  // something else: the rebuild's own reading then tells of it as a run does.
  std::vector<PreparedPatch> TakePrepared(const std::u16string& keptFolder);
};

// Puts newVersion in place of older, the applied set it is a new version of. 0 when it was
// applied, -1 otherwise.
int32_t RunUpdate(const AppliedPatchSet& older, NewVersion newVersion, Transaction& txn,
                  std::vector<AppliedPatchSet> applied, FileSystem& fs, Log& log);

}  // namespace tavro
