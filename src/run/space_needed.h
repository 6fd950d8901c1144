// The room a patch run takes on the game's disk, worked out after the patch files are read and
// before the first backup, so that a run that would not fit is refused with nothing changed
// instead of failing half way (and being put back). An estimate, on the generous side:
//   - each game file the run patches: its patched version, written beside it first, counted as
//     its size plus a sixteenth (line ends the writer makes CR LF) plus the size of every patch
//     file that names it (a patch line becomes at most one line); and its backup counted as a
//     copy of it. Where the file system makes second names (hard links) a backup costs nothing,
//     so there the estimate is one game file's size above the need; it covers, in turn, a kept
//     original that has to be a copy (a read-only game file's);
//   - each new recording of the patch folder twice: copied into the audio folder and kept with
//     the set;
//   - the patch files once more, kept with the set in one file;
//   - a cluster (4 KiB) for every file written, and 1 MiB for the record of runs.
// Not counted: the originals of recordings the set renames, which are second names of them
// (copies only on a file system without second names, such as FAT), and the room of the
// recordings' folder when it lies on another disk than the game folder (it is counted against
// the game folder's disk).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/log.h"
#include "patch/patcher.h"
#include "platform/file_system.h"

namespace tavro {

// The bytes the run of prepared (every patch file of the set, read) needs, by the estimate
// above.
uint64_t SpaceNeeded(FileSystem& fs, const std::u16string& patchDirectory,
                     const std::vector<PreparedPatch>& prepared);

// Whether the run fits on the disk of the game folder: false, after telling the player how much
// the run needs and how much is free, when the disk has less free than SpaceNeeded. A disk whose
// free space the system cannot tell refuses nothing.
bool FitsOnDisk(FileSystem& fs, const std::u16string& patchDirectory,
                const std::u16string& gameDirectory, const std::vector<PreparedPatch>& prepared,
                Log& log);

// Bytes as megabytes (of 1,048,576 bytes, as Windows counts them) with one decimal, rounded up
// or down: "12.5".
std::u16string Megabytes(uint64_t bytes, bool roundUp);

}  // namespace tavro
