// The names of the tool's temporary files. A temporary file lies beside its target under a
// short name of fixed length, so that it fits wherever the target's own name fits, and the name
// follows from the target's name alone, so that a run settling an interrupted one can find it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

// How many names an operation tries before it gives up: later ones are only needed while an
// earlier name is taken (a file left by a run that was killed, or two targets whose names give
// the same number).
inline constexpr int kTemporaryNameAttempts = 100;

// The attempt-th temporary name (no folder) for a target named targetName:
// ".tavro-<8 hex digits>.tmp". It never ends in ".old", so it is never taken for a backup.
std::u16string TemporaryFileName(std::u16string_view targetName, int attempt);

// Whether name (no folder) is one that TemporaryFileName gives: ".tavro-", 8 lower-case hex
// digits, ".tmp".
bool IsTemporaryFileName(std::u16string_view name);

// The attempt-th temporary path beside target: its folder and TemporaryFileName of its name.
// Either separator ends the folder, so it serves native Windows paths too.
std::u16string TemporaryPathBeside(std::u16string_view target, int attempt);

// Deletes the temporary files that interrupted writes to targets may have left beside them.
// Any of a target's names may be the one left (a write takes the first that is free, and a file
// written twice in a run may leave a later one while an earlier is free again), so each folder is
// listed once and every entry that is one of its targets' names is deleted.
// False when one could not be deleted: its path in notRemoved and the file system's reason in
// reason (when given); the others are still deleted.
bool RemoveTemporaryFilesBeside(FileSystem& fs, const std::vector<std::u16string>& targets,
                                std::u16string* notRemoved = nullptr,
                                std::u16string* reason = nullptr);

}  // namespace tavro
