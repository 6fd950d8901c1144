// The patch run: applies every patch file found below the patch directory and stages the
// recordings, phase by phase through the transaction (transaction.h), which keeps the backups
// as originals or puts every changed file back; a set applied already is not applied again
// (applied_before.h), a new version of an applied set goes to the update (update.h).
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
