// The backups of game files: a game file's backup lies beside it under its name with ".old"
// appended and holds the file exactly as it was before the run. This is the one place that
// names, makes, restores and removes them. Only backups this run (or the interrupted run being
// settled) made are ever restored or removed: the caller names them.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {

inline constexpr std::u16string_view kBackupSuffix = u".old";

// The backup's path for a game file's path.
std::u16string BackupName(std::u16string_view gameFile);

// The backups one run makes. A game file's first backup of the run holds the bytes from before
// the run, so a later patch file of the same run never makes another.
class Backups {
 public:
  explicit Backups(FileSystem& fs) : fs_(fs), writer_(fs) {}

  // The backup name of gameFile is held by a file that is not this run's backup (the game's
  // own, or one left by someone else): it is never overwritten.
  void MarkTaken(const std::u16string& gameFile) { taken_.insert(gameFile); }
  bool IsTaken(const std::u16string& gameFile) const { return taken_.count(gameFile) != 0; }

  enum class Result { kMade, kNameTaken, kFailed };
  // Backs gameFile up unless this run did already; originalBytes are its bytes as read. On
  // kFailed, failure (when given) says why.
  Result Make(const std::u16string& gameFile, std::string_view originalBytes,
              FileStatus* failure = nullptr);

  // Links the backups of gameFiles before the first of them is needed, and puts them on disk
  // with one flush instead of one each: a backup must be on disk before its game file is
  // replaced, and a folder's flush per file is most of what a run over many small files costs.
  // A file whose backup cannot be made so (no links, a failed flush) is left to Make.
  void MakeAhead(const std::vector<std::u16string>& gameFiles);
  // Whether Make was asked for gameFile's backup and has it: the files the run came to. A backup
  // made ahead of a file the run never came to (it stops at the first failure) holds the file
  // as it still is.
  bool Reached(const std::u16string& gameFile) const { return reached_.count(gameFile) != 0; }
  // Whether gameFile's backup is made already (ahead, as a second name): Make then needs no bytes.
  bool Made(const std::u16string& gameFile) const { return made_.count(gameFile) != 0; }

 private:
  Result MakeNow(const std::u16string& gameFile, std::string_view originalBytes,
                 FileStatus* failure);

  FileSystem& fs_;
  UTF8TextFileWriter writer_;
  std::set<std::u16string> made_;
  std::set<std::u16string> reached_;
  std::set<std::u16string> taken_;
};

// A backup that could not be restored or removed, and the system's reason.
struct BackupNotRemoved {
  std::u16string backup;
  std::u16string reason;
  ErrorKind errorKind = ErrorKind::kOther;
};

// Moves the backups of gameFiles (paths relative to gameDirectory) back over their game files,
// in the order a search of the game directory finds them, and tells restored(gameFile) after
// each that was restored. A game file whose backup is not there is left alone. Goes on whatever
// happens to a single file. False when a backup could not be moved back (a game file that
// another program holds open), with the first such one in notRestored (when given).
bool RestoreBackups(FileSystem& fs, const std::u16string& gameDirectory,
                    const std::vector<std::u16string>& gameFiles,
                    const std::function<void(const std::u16string& gameFile)>& restored,
                    BackupNotRemoved* notRestored = nullptr);

// Deletes the backups of gameFiles (paths relative to gameDirectory). False when one could not
// be deleted, with the first such backup's path and the system's reason in notRemoved (when
// given); the others are still deleted.
bool RemoveBackups(FileSystem& fs, const std::u16string& gameDirectory,
                   const std::vector<std::u16string>& gameFiles,
                   BackupNotRemoved* notRemoved = nullptr);

}  // namespace tavro
