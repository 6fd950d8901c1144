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

// Whether two names of entries of one folder name the same entry, as far as the tool tells:
// exactly the same, or, where the file system ignores case, the same but for the case of ASCII
// letters.
bool SameEntryName(const ReadableFileSystem& fs, std::u16string_view a, std::u16string_view b);

// Whether every folder on the way from directory to the last name of relative ("/" between
// names, and "\\" on Windows) is a folder that a search enters: listed by its parent under
// that name, a real folder and no link or junction to one. A name the listing does not show
// (another spelling of it, say Windows' short names) could lead anywhere and counts as a link.
// The last name itself is not looked at.
bool ReachedWithoutDirectoryLink(ReadableFileSystem& fs, const std::u16string& directory,
                                 std::u16string_view relative);

// "*.*" fits everything; "*rest" fits a path ending in rest; any other pattern fits a path that
// ends in separator + pattern. No other character is special.
bool MatchesPattern(std::u16string_view path, std::u16string_view pattern);

}  // namespace tavro
