#include "run/update.h"

#include "platform/path.h"
#include "run/failure_reports.h"
#include "run/history_rewrite.h"

namespace tavro {

std::set<std::u16string> NewVersion::GameFiles(const std::u16string& gameDirectory) const {
  std::set<std::u16string> files;
  for (const PreparedPatch& patch : prepared) {
    for (const std::u16string& gameFile : patch.gameFiles) {
      files.insert(RelativePath(gameDirectory, gameFile));
    }
  }
  return files;
}

std::vector<PreparedPatch> NewVersion::TakePrepared(const std::u16string& keptFolder) {
  std::vector<PreparedPatch> patches;
  if (taken) return patches;
  taken = true;
  for (const PreparedPatch& patch : prepared) {
    for (const std::u16string& gameFile : patch.gameFiles) {
      if (patcher.BackupNameTaken(gameFile)) return patches;
    }
  }
  patches = std::move(prepared);
  for (PreparedPatch& patch : patches) {
    patch.path = JoinPath(keptFolder, RelativePath(patchDirectory, patch.path));
  }
  return patches;
}

int32_t RunUpdate(const AppliedPatchSet& older, NewVersion newVersion, Transaction& txn,
                  std::vector<AppliedPatchSet> applied, FileSystem& fs, Log& log) {
  log.Line(u"-> This patch is a new version of the patch ", SetName(older),
           u": that one is taken back first.");
  HistoryRewrite rewrite(txn, newVersion.patchDirectory, fs, log, std::move(applied));
  return rewrite.Run(older, &newVersion);
}

}  // namespace tavro
