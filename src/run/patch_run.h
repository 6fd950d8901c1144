// The body of a run: applies every patch file found below the patch directory, stages the
// recordings, and either deletes the backups or puts every game file back from its backup.
#pragma once

#include <cstdint>
#include <string>

#include "log/log.h"
#include "platform/file_system.h"

namespace tavro {

// 0 when the patch was applied, -1 otherwise.
int32_t RunPatch(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 FileSystem& fs, Log& log);

// Moves every ".old" file below the game directory back over its game file.
void RestoreGameFiles(const std::u16string& gameDirectory, FileSystem& fs, Log& log);

// Deletes every ".old" file below the game directory.
void RemoveBackupFiles(const std::u16string& gameDirectory, FileSystem& fs);

}  // namespace tavro
