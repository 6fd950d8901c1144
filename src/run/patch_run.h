// The body of a run: applies every patch file found below the patch directory, stages the
// recordings, and either deletes the backups or puts every changed file back. It owns both
// ways a run can fail and what the console shows for them.
#pragma once

#include <cstdint>
#include <string>

#include "log/log.h"
#include "platform/file_system.h"

namespace tavro {

// 0 when the patch was applied, -1 otherwise.
int32_t RunPatch(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 FileSystem& fs, Log& log);

}  // namespace tavro
