// What a run would change, shown before it runs: a unified diff of every game file it rewrites
// (patch -p1 --binary in a copy of the game folder gives the very bytes the run writes), then
// the recordings and other files it adds, renames and deletes, one line each.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/overlay_file_system.h"

namespace tavro {

// The changes of result (an overlay over base on which the run was carried out) below
// gameDirectory, as UTF-8 text with "\n" line ends (but the files' own lines in the diff). Paths
// are shown below their folder, with "/".
std::string Preview(OverlayFileSystem& result, ReadableFileSystem& base,
                    const std::u16string& gameDirectory, const std::u16string& patchDirectory);

}  // namespace tavro
