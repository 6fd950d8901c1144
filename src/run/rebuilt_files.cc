#include "run/rebuilt_files.h"

#include <algorithm>
#include <map>

#include "backup/backup.h"
#include "patch/patcher.h"
#include "platform/path.h"
#include "search/file_search.h"

namespace tavro {
namespace {

// The rebuilt files written so far, sealed, waiting to be published together.
struct Sealed {
  // The write that failed, deleted after the others (declared first: destroyed last).
  std::unique_ptr<AtomicFile> failed;
  std::vector<std::u16string> temporaryPaths;
  std::vector<std::u16string> publishing;  // the game file of each of files
  std::vector<std::unique_ptr<AtomicFile>> files;
  std::set<std::u16string> folders;
};

// Backs file up and writes it, sealed, into sealed (or gives it its kept original's second name
// at once). False, having said so, when the backup or the write failed.
bool WriteRebuiltFile(RebuiltFile& file, ReadableFileSystem& rebuilt, Backups& backups,
                      Transaction& txn, FileSystem& fs, Log& log, std::string& bytes,
                      Sealed* sealed) {
  const std::u16string& path = file.path;
  // A backup made ahead is a second name of the file: only a copy needs the bytes.
  if (!backups.Made(path)) fs.ReadWholeFile(path, &bytes);
  FileStatus notBackedUp;
  const Backups::Result backedUp = backups.Make(path, bytes, &notBackedUp);
  if (backedUp != Backups::Result::kMade) {
    const ErrorKind kind = notBackedUp.kind;
    log.Line(u"!! failed to write backup file", u"'", BackupName(path), u"'.");
    log.Line(WriteFailureAdvice(kind));
    return false;
  }
  txn.NoteReached(path);
  sealed->folders.emplace(ParentFolder(path));
  // The name made durable with its folder, below, as the published files' names are.
  if (file.linkOriginal && fs.LinkReplacingUnflushed(file.original, path)) return true;
  std::unique_ptr<AtomicFile> written = std::move(file.sealed);
  if (!written) {
    FileStatus status;
    written = fs.CreateAtomicFile(path, &status);
    const ReadResult read = file.original.empty() ? rebuilt.ReadWholeFile(path, &bytes)
                                                  : fs.ReadWholeFile(file.original, &bytes);
    if (read != ReadStatus::kOk) status = read.failure;
    if (status && written) status = written->Write(bytes);
    if (status && written) status = written->Seal();
    if (!status || !written) {
      const ErrorKind kind = status.kind;
      log.Line(u"!! failed to write patched game file", u"'", path, u"'.");
      log.Line(WriteFailureAdvice(kind));
      sealed->failed = std::move(written);
      return false;
    }
  }
  sealed->temporaryPaths.push_back(written->TemporaryPath());
  sealed->publishing.push_back(path);
  sealed->files.push_back(std::move(written));
  return true;
}

// The sealed files made durable, published, and their folders made durable. False, having said
// so.
bool PublishRebuiltFiles(Sealed& sealed, Transaction& txn, FileSystem& fs, Log& log) {
  FileStatus published = fs.MakeDurable(sealed.temporaryPaths);
  if (!published) {
    // The game file whose rebuilt bytes did not reach the disk; a path the flush names that is
    // none of their temporary files (their folder) is named as it is, never another file.
    const auto at =
        std::find(sealed.temporaryPaths.begin(), sealed.temporaryPaths.end(), published.path);
    const std::u16string& failed =
        at == sealed.temporaryPaths.end()
            ? published.path
            : sealed.publishing[static_cast<size_t>(at - sealed.temporaryPaths.begin())];
    log.Line(u"!! failed to write patched game file", u"'", failed, u"'.");
    if (published.kind != ErrorKind::kOther) log.Line(WriteFailureAdvice(published.kind));
  }
  for (size_t i = 0; i < sealed.files.size() && published; ++i) {
    published = sealed.files[i]->Publish();
    if (!published) {
      const ErrorKind kind = published.kind;
      log.Line(u"!! failed to write patched game file", u"'", sealed.publishing[i], u"'.");
      if (kind != ErrorKind::kOther) log.Line(WriteFailureAdvice(kind));
    }
  }
  sealed.files.clear();
  const FileStatus durable =
      published ? fs.MakeDurable({sealed.folders.begin(), sealed.folders.end()}) : FileStatus();
  if (!published || !durable) {
    if (published) txn.ReportNotDurable(durable);
    return false;
  }
  return true;
}

}  // namespace

std::set<std::u16string> NameBackupsAhead(const std::set<std::u16string>& historyFiles,
                                          const std::set<std::u16string>& newFiles,
                                          const std::u16string& gameDirectory, FileSystem& fs,
                                          RunRecord* record) {
  // The backup names something else holds, by folder: a run's record names only backups the run
  // makes, since settling an interrupted run restores every one it names. Such a file is named
  // only once it is known to be written.
  std::map<std::u16string, std::vector<std::u16string>> heldBackupNames;
  const auto backupNameHeld = [&](const std::u16string& path) {
    const std::u16string folder(ParentFolder(path));
    auto [held, listed] = heldBackupNames.try_emplace(folder);
    if (listed) {
      std::vector<DirEntry> entries;
      fs.ListDirectory(folder, &entries);
      for (const DirEntry& entry : entries) {
        // Under any case of its letters where the file system ignores case.
        if (entry.name.size() >= kBackupSuffix.size() &&
            SameEntryName(
                fs,
                std::u16string_view(entry.name).substr(entry.name.size() - kBackupSuffix.size()),
                kBackupSuffix)) {
          held->second.push_back(entry.name);
        }
      }
    }
    const std::u16string backup = BackupName(FileName(path));
    return std::any_of(held->second.begin(), held->second.end(),
                       [&](const std::u16string& name) { return SameEntryName(fs, name, backup); });
  };
  std::set<std::u16string> files = historyFiles;
  files.insert(newFiles.begin(), newFiles.end());
  std::set<std::u16string> toDisk;
  for (const std::u16string& file : files) {
    const std::u16string path = JoinPath(gameDirectory, file);
    if (backupNameHeld(path)) continue;
    record->backups.push_back(file);
    if (fs.IsReadOnly(path)) record->readOnly.push_back(file);
    toDisk.insert(path);
  }
  return toDisk;
}

bool WriteRebuiltFiles(std::vector<RebuiltFile>* files, ReadableFileSystem& rebuilt,
                       Transaction& txn, FileSystem& fs, Log& log, Transaction::Failure* failure) {
  if (files->empty()) return true;
  *failure = Transaction::Failure::kPatchFiles;
  std::vector<std::u16string> paths;
  for (const RebuiltFile& file : *files) paths.push_back(file.path);
  Backups backups(fs);
  backups.MakeAhead(paths);
  std::string bytes;
  Sealed sealed;
  for (RebuiltFile& file : *files) {
    if (!WriteRebuiltFile(file, rebuilt, backups, txn, fs, log, bytes, &sealed)) {
      // What a failure leaves: the sealed files go with their temporary files.
      files->clear();
      return false;
    }
  }
  std::string().swap(bytes);
  return PublishRebuiltFiles(sealed, txn, fs, log);
}

}  // namespace tavro
