// The backups of game files: a game file's backup lies beside it under its name with ".old"
// appended and holds the file exactly as it was before the run. This is the one place that
// names, makes, restores and removes them.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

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

  // Backs gameFile up unless this run did already; originalBytes are its bytes as read. True
  // when the backup is in place.
  bool Make(const std::u16string& gameFile, std::string_view originalBytes);

 private:
  FileSystem& fs_;
  UTF8TextFileWriter writer_;
  std::set<std::u16string> made_;
};

// Moves every backup below gameDirectory back over its game file, telling restored(gameFile)
// after each. Goes on whatever happens to a single file.
void RestoreAllBackups(FileSystem& fs, const std::u16string& gameDirectory,
                       const std::function<void(const std::u16string& gameFile)>& restored);

// Deletes every backup below gameDirectory.
void RemoveAllBackups(FileSystem& fs, const std::u16string& gameDirectory);

}  // namespace tavro
