// Whether the game files of the history hold what the history says: the check every command
// that changes the game over a history makes before it changes anything (the patch run for the
// files of its set, the take-back and the update for every file of the history), so that a run
// never writes over what a game's updater, another program or the player put there.
#pragma once

#include <string>
#include <vector>

#include "log/log.h"
#include "platform/file_system.h"
#include "record/kept_store.h"
#include "record/run_record.h"

namespace tavro {

// Whether the game files of the history (applied) among gameFiles (relative) hold what the last
// set that changed them left: false, after telling the player, when one holds something else
// than its kept original either (changed by another program or by hand), or cannot be read
// (held by another program). Those that hold their originals again (the game repaired or
// reinstalled) are added to original.
bool HistoryStillHolds(const std::vector<AppliedPatchSet>& applied,
                       const std::vector<std::u16string>& gameFiles,
                       const std::u16string& gameDirectory, FileSystem& fs, KeptStore& kept,
                       Log& log, std::vector<std::u16string>* original);

}  // namespace tavro
