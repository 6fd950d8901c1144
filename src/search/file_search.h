// The recursive file search every phase of a run uses to find patch files, game files, backups
// and recordings. Results are full paths, depth first, in the order directories list them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

// The folder where the tool keeps its record of runs, at the top of the game folder. No search
// enters it nor returns it: nothing in it is a game file, a backup or a recording.
inline constexpr std::u16string_view kRecordFolderName = u".tavropatch";

// Whether a search passes over a directory entry: "." and "..", and the record folder.
inline bool IsPassedOver(std::u16string_view name) {
  return name == u"." || name == u".." || name == kRecordFolderName;
}

// Appends to results every entry below directory (files and directories) whose path fits
// pattern. Links to directories are tested by name but never entered.
void SearchFiles(FileSystem& fs, const std::u16string& directory, const std::u16string& pattern,
                 bool recursive, std::vector<std::u16string>& results);

// "*.*" fits everything; "*rest" fits a path ending in rest; any other pattern fits a path that
// ends in separator + pattern. No other character is special.
bool MatchesPattern(std::u16string_view path, std::u16string_view pattern);

}  // namespace tavro
