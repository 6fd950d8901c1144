// The recursive file search every phase of a run uses to find patch files, game files, backups
// and recordings, and the two rules every search of a tree keeps, here and in the tree model
// (search/tree_model.h): which entries the walk looks at and goes below, and which paths a
// pattern fits. Results are full paths, depth first, in the order directories list them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

// The folder where the tool keeps its record of runs, at the top of the game folder. A search of
// the game folder neither enters it nor returns it: nothing in it is a game file, a backup or a
// recording. A folder of that name anywhere else (below the top, in the patch folder) is the
// game's or the author's, and is searched like any other.
inline constexpr std::u16string_view kRecordFolderName = u".tavropatch";

// Whether a search of a game folder passes over the record folder at its top; kSearched for
// every other search.
enum class RecordFolder { kSearched, kPassedOver };

// Whether a search passes over a directory entry: "." and "..", and, at the top of a search that
// passes it over, the record folder.
inline bool IsPassedOver(std::u16string_view name, RecordFolder recordFolder) {
  return name == u"." || name == u".." ||
         (recordFolder == RecordFolder::kPassedOver && name == kRecordFolderName);
}

// The walk rule: calls meet(entry, enter) for every entry of a listing that a search looks at,
// in listing order. enter says whether the search goes below the entry: only a real folder,
// never a link or junction to one, which could lead out of the tree or round in a circle (it
// is still looked at by name). recordFolder: whether this is the top of a search that passes
// over the record folder.
template <typename Meet>
void ForEachWalkedEntry(std::vector<DirEntry>& listing, RecordFolder recordFolder, Meet&& meet) {
  for (DirEntry& entry : listing) {
    if (IsPassedOver(entry.name, recordFolder)) continue;
    meet(entry, entry.isDirectory && !entry.isDirectoryLink);
  }
}

// Appends to results every entry below directory (files and directories) whose path fits
// pattern. Links to directories are tested by name but never entered.
void SearchFiles(FileSystem& fs, const std::u16string& directory, const std::u16string& pattern,
                 bool recursive, std::vector<std::u16string>* results,
                 RecordFolder recordFolder = RecordFolder::kSearched);

// Whether two names of entries of one folder name the same entry, as far as the tool tells:
// exactly the same, or, where the file system ignores case, the same but for the case of ASCII
// letters.
bool SameEntryName(const ReadableFileSystem& fs, std::u16string_view a, std::u16string_view b);

// Whether two spellings of a folder's path name the same folder as far as their names tell:
// the same names in the same order (SameEntryName), whatever separators, doubled or trailing,
// and "." names stand between them. Links and ".." are not resolved: two paths that reach one
// folder only through them count as two.
bool SameFolder(const ReadableFileSystem& fs, std::u16string_view a, std::u16string_view b);

// Whether every folder on the way from directory to the last name of relative ("/" between
// names, and "\\" on Windows) is a folder that a search enters: listed by its parent under
// that name, a real folder and no link or junction to one. A name the listing does not show
// (another spelling of it, say Windows' short names) could lead anywhere and counts as a link.
// The last name itself is not looked at.
bool ReachedWithoutDirectoryLink(ReadableFileSystem& fs, const std::u16string& directory,
                                 std::u16string_view relative);

// The pattern rule: "*.*" fits everything; "*rest" fits a path ending in rest; any other
// pattern fits a path that ends in separator + pattern. No other character is special.
bool MatchesPattern(std::u16string_view path, std::u16string_view pattern);

// The names of patch files: a file below a patch folder is one when its name ends in ".patch",
// exactly so on every platform (the pattern rule compares code units, whatever the file system
// makes of case).
inline constexpr std::u16string_view kPatchFilePattern = u"*.patch";

// How the name of a file that is no patch file (kPatchFilePattern does not fit it) may still have
// been meant as one, for a check that tells the author why the run passes the file over.
enum class PatchFileNameSlip : uint8_t {
  kNone,            // nothing like a patch file's name (or a patch file's name itself)
  kAddedExtension,  // "fix.patch.txt": an editor that hides known extensions added one
  kCase,            // "fix.PATCH", "fix.Patch": the ending is compared letter for letter
  kTrailing,        // "fix.patch ", "fix.patch.": blanks or dots after the ending
  kMisspelt,        // "fix.pacth", "fix.patc": one letter off or two letters swapped
};
PatchFileNameSlip PatchFileNameSlipOf(std::u16string_view name);

// The same rule as a test of a path's last name, for the searches that look entries up by
// name instead of testing every path: a path fits the pattern only when its last name passes,
// and, where pathToo is set, MatchesPattern on the whole path decides among those.
struct NameTest {
  enum class Kind {
    kEvery,     // every name
    kEndsWith,  // names ending in text
    kEquals,    // text itself
  };
  Kind kind = Kind::kEvery;
  std::u16string_view text;  // a part of the pattern
  bool pathToo = false;
};
NameTest NameTestOf(std::u16string_view pattern);

}  // namespace tavro
