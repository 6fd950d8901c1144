// The recursive file search every phase of a run uses to find patch files, game files, backups
// and recordings. Results are full paths, depth first, in the order directories list them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

// Appends to results every entry below directory (files and directories) whose path fits
// pattern. Links to directories are tested by name but never entered.
void SearchFiles(FileSystem& fs, const std::u16string& directory, const std::u16string& pattern,
                 bool recursive, std::vector<std::u16string>& results);

// "*.*" fits everything; "*rest" fits a path ending in rest; any other pattern fits a path that
// ends in separator + pattern. No other character is special.
bool MatchesPattern(std::u16string_view path, std::u16string_view pattern);

}  // namespace tavro
