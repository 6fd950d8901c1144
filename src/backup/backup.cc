#include "backup/backup.h"

#include <algorithm>
#include <set>

#include "platform/path.h"
#include "search/file_search.h"

namespace tavro {
namespace {

// Whether path names an entry, as its folder's listing shows.
bool FileIsThere(FileSystem& fs, const std::u16string& path) {
  const std::u16string_view folder = ParentFolder(path);
  if (folder.empty()) return false;
  std::vector<DirEntry> entries;
  if (!fs.ListDirectory(std::u16string(folder), &entries)) return false;
  const std::u16string_view name = FileName(path);
  return std::any_of(entries.begin(), entries.end(),
                     [&](const DirEntry& entry) { return SameEntryName(fs, entry.name, name); });
}

}  // namespace

std::u16string BackupName(std::u16string_view gameFile) {
  std::u16string backup(gameFile);
  backup += kBackupSuffix;
  return backup;
}

void Backups::MakeAhead(const std::vector<std::u16string>& gameFiles) {
  std::vector<std::u16string> linked;
  std::set<std::u16string> folders;
  for (const std::u16string& gameFile : gameFiles) {
    if (made_.count(gameFile) != 0 || taken_.count(gameFile) != 0) continue;
    if (!fs_.LinkReplacingUnflushed(gameFile, BackupName(gameFile))) continue;
    linked.push_back(gameFile);
    folders.emplace(ParentFolder(gameFile));
  }
  // A second name shares bytes that are on disk already: only the folders' new names wait.
  // Until they are durable the backups are not made: Make links them again, which finds the
  // name there and makes it durable.
  if (linked.empty() || !fs_.MakeDurable({folders.begin(), folders.end()})) return;
  made_.insert(linked.begin(), linked.end());
}

Backups::Result Backups::Make(const std::u16string& gameFile, std::string_view originalBytes,
                              FileStatus* failure) {
  const Result result = MakeNow(gameFile, originalBytes, failure);
  if (result == Result::kMade) reached_.insert(gameFile);
  return result;
}

Backups::Result Backups::MakeNow(const std::u16string& gameFile, std::string_view originalBytes,
                                 FileStatus* failure) {
  if (made_.count(gameFile) != 0) return Result::kMade;
  if (taken_.count(gameFile) != 0) return Result::kNameTaken;
  const std::u16string backup = BackupName(gameFile);
  // The backup must give back exactly the file from before the run. A second name for the file
  // does, without copying it: nothing ever writes into a game file, the patched one takes its
  // place by a rename. Where no such name can be made, the bytes as read are written out.
  if (!fs_.LinkReplacing(gameFile, backup)) {
    FileStatus written = writer_.Open(backup);
    if (written) {
      writer_.WriteBytes(originalBytes);
      written = writer_.Commit();
    }
    if (!written) {
      if (failure != nullptr) *failure = std::move(written);
      return Result::kFailed;
    }
  }
  made_.insert(gameFile);
  return Result::kMade;
}

bool RestoreBackups(FileSystem& fs, const std::u16string& gameDirectory,
                    const std::vector<std::u16string>& gameFiles,
                    const std::function<void(const std::u16string& gameFile)>& restored,
                    BackupNotRemoved* notRestored) {
  if (gameFiles.empty()) return true;
  std::set<std::u16string> wanted;
  for (const std::u16string& gameFile : gameFiles) {
    wanted.insert(BackupName(JoinPath(gameDirectory, gameFile)));
  }
  // Search order, so that the lines come in the order of the game folder.
  std::vector<std::u16string> backups;
  SearchFiles(fs, gameDirectory, u"*.old", true, &backups, RecordFolder::kPassedOver);
  bool allRestored = true;
  for (const std::u16string& backup : backups) {
    if (wanted.count(backup) == 0) continue;
    const std::u16string gameFile = backup.substr(0, backup.size() - kBackupSuffix.size());
    // Windows replaces no read-only file: the game file's attribute is cleared for the move. The
    // backup gets it first, so the restored file has it from the move on, and a run stopped on
    // the way finds it on one of the two. (A rewrite keeps the game file's attribute, but the
    // backup may have lost it when the rewrite replaced its other name.) While the backup is
    // still a second name of the game file, the two share it, and it is set again after.
    const bool readOnly = fs.IsReadOnly(gameFile) || fs.IsReadOnly(backup);
    if (readOnly) {
      fs.SetReadOnly(backup, true);
      fs.SetReadOnly(gameFile, false);
    }
    // One rename over the game file: deleting it first and then moving the backup would leave
    // neither in place if the run were killed in between.
    const FileStatus moved = fs.MoveReplacing(backup, gameFile);
    const BackupNotRemoved why{backup, moved.reason, moved.kind};
    if (readOnly) fs.SetReadOnly(gameFile, true);
    if (moved) {
      restored(gameFile);
    } else if (allRestored) {
      if (notRestored != nullptr) *notRestored = why;
      allRestored = false;
    }
  }
  return allRestored;
}

bool RemoveBackups(FileSystem& fs, const std::u16string& gameDirectory,
                   const std::vector<std::u16string>& gameFiles, BackupNotRemoved* notRemoved) {
  bool allRemoved = true;
  for (const std::u16string& relative : gameFiles) {
    const std::u16string gameFile = JoinPath(gameDirectory, relative);
    const std::u16string backup = BackupName(gameFile);
    FileStatus deleted = fs.DeleteFile(backup);
    if (deleted) continue;
    if (fs.IsReadOnly(backup)) {
      // A backup made as a second name of a read-only game file is read-only itself, and
      // Windows deletes no read-only file. While it still is a name of the game file (the
      // rewrite never came), clearing it clears the game file's too, which gets it back.
      const bool gameReadOnly = fs.IsReadOnly(gameFile);
      deleted = DeleteEvenIfReadOnly(fs, backup);
      if (gameReadOnly) fs.SetReadOnly(gameFile, true);
    }
    if (deleted) continue;
    const BackupNotRemoved why{backup, deleted.reason, deleted.kind};
    // A backup that is not there any more (removed by an earlier try) is as good as removed.
    if (!FileIsThere(fs, backup)) continue;
    if (allRemoved && notRemoved != nullptr) *notRemoved = why;
    allRemoved = false;
  }
  return allRemoved;
}

}  // namespace tavro
