#include "backup/backup.h"

#include <vector>

#include "search/file_search.h"

namespace tavro {

std::u16string BackupName(std::u16string_view gameFile) {
  std::u16string backup(gameFile);
  backup += kBackupSuffix;
  return backup;
}

bool Backups::Make(const std::u16string& gameFile, std::string_view originalBytes) {
  if (made_.count(gameFile) != 0) return true;
  const std::u16string backup = BackupName(gameFile);
  // The backup must give back exactly the file from before the run. A second name for the file
  // does, without copying it: nothing ever writes into a game file, the patched one takes its
  // place by a rename. Where no such name can be made, the bytes as read are written out.
  if (!fs_.LinkReplacing(gameFile, backup)) {
    if (!writer_.Open(backup)) return false;
    writer_.WriteBytes(originalBytes);
    if (!writer_.Commit()) return false;
  }
  made_.insert(gameFile);
  return true;
}

void RestoreAllBackups(FileSystem& fs, const std::u16string& gameDirectory,
                       const std::function<void(const std::u16string& gameFile)>& restored) {
  std::vector<std::u16string> backups;
  SearchFiles(fs, gameDirectory, u"*" + std::u16string(kBackupSuffix), true, backups);
  for (const std::u16string& backup : backups) {
    const std::u16string gameFile = backup.substr(0, backup.size() - kBackupSuffix.size());
    // One rename over the game file: deleting it first and then moving the backup would leave
    // neither in place if the run were killed in between.
    fs.MoveReplacing(backup, gameFile);
    restored(gameFile);
  }
}

void RemoveAllBackups(FileSystem& fs, const std::u16string& gameDirectory) {
  std::vector<std::u16string> backups;
  SearchFiles(fs, gameDirectory, u"*" + std::u16string(kBackupSuffix), true, backups);
  for (const std::u16string& backup : backups) fs.DeleteFile(backup);
}

}  // namespace tavro
