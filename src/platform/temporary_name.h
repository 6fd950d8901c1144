// The names of the tool's temporary files. A temporary file lies beside its target under a
// short name of fixed length, so that it fits wherever the target's own name fits, and the name
// follows from the target's name alone, so that a run settling an interrupted one can find it.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tavro {

// How many names an operation tries before it gives up: later ones are only needed while an
// earlier name is taken (a file left by a run that was killed, or two targets whose names give
// the same number).
inline constexpr int kTemporaryNameAttempts = 100;

// The attempt-th temporary name (no folder) for a target named targetName:
// ".tavro-<8 hex digits>.tmp". It never ends in ".old", so it is never taken for a backup.
std::u16string TemporaryFileName(std::u16string_view targetName, int attempt);

// The attempt-th temporary path beside target: its folder and TemporaryFileName of its name.
// Either separator ends the folder, so it serves native Windows paths too.
std::u16string TemporaryPathBeside(std::u16string_view target, int attempt);

// Deletes the temporary files an interrupted write to target may have left beside it. A write
// takes the first name that is free, and a later name only while the ones before it were
// taken, so the first name that holds nothing ends the search.
inline void RemoveTemporaryFilesBeside(FileSystem& fs, std::u16string_view target) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    if (!fs.DeleteFile(TemporaryPathBeside(target, attempt))) break;
  }
}

}  // namespace tavro
