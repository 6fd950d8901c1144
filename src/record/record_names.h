// The names of the record of runs: the layout of the record folder (every name the tool gives
// below it), and which names a record may hold. The record lies in the game folder, where
// players unpack other people's archives, so it may come from anyone: a name read from it is
// acted on only when the tool itself could have written it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

// The record folder's layout, spelled here alone; RecordStore and KeptStore build their paths
// from it. The folder's own name (kRecordFolderName) is the search's, which passes over the
// folder; a temporary file beside any of these has the platform's temporary name
// (platform/temporary_name.h).
//
//   .tavropatch/run.txt                   the record of the run under way (RecordStore)
//   .tavropatch/applied.txt               the patch sets applied (RecordStore)
//   .tavropatch/originals/<game file>     a game file before the first set that changed it
//   .tavropatch/recordings/<name>         a recording before the first set that touched it
//   .tavropatch/recordings.txt            every recording name touched: kept, or free before
//   .tavropatch/sets/<number>/patchfiles.txt  an applied set's patch files, in one file
//   .tavropatch/sets/<number>/...         its new recordings
inline constexpr std::u16string_view kRunFileName = u"run.txt";
inline constexpr std::u16string_view kAppliedFileName = u"applied.txt";
inline constexpr std::u16string_view kOriginalsFolderName = u"originals";
inline constexpr std::u16string_view kKeptRecordingsFolderName = u"recordings";
inline constexpr std::u16string_view kKeptRecordingsListName = u"recordings.txt";
inline constexpr std::u16string_view kSetsFolderName = u"sets";
// The one file of a set's folder that holds the set's patch files (KeptSetsFileSystem shows
// them as files). No patch file or recording has such a name.
inline constexpr std::u16string_view kKeptPatchFilesName = u"patchfiles.txt";

// The record folder of the game in gameDirectory.
std::u16string RecordFolderOf(std::u16string_view gameDirectory);

// A set folder's name below "sets": the number in decimal. SetNumberOf reads it back, and no
// other spelling of a number (no leading zero, nothing past the largest number).
std::u16string SetFolderName(uint32_t number);
bool SetNumberOf(std::u16string_view name, uint32_t* number);

// A game file (which its backup and temporary files lie beside): a path below the game folder,
// relative to it. Refused: an empty name; an absolute one ("/x", "\x", "\\server\share\x");
// a drive ("C:x"); an empty, "." or ".." folder or name, with "/" or "\" between them on every
// platform (a record may be settled by the other platform's program); a NUL; a name the
// platform would not take for a plain entry (a stream or a device on Windows); names longer
// than a file system holds. False with why.
bool IsRecordedGameFile(std::u16string_view name, std::string* why);

// A recording in the audio folder: one plain name, no separator at all.
bool IsRecordedRecording(std::u16string_view name, std::string* why);

// Where a restore takes a recording from, a path relative to the game folder: a recorded game
// file below the record folder (a kept original, a kept set's file), or a recording at the top
// of the audio folder. A restore copies the file into the audio folder, so a record must not
// make it read any other file. False with why.
bool IsRecordedRestoreSource(std::u16string_view name, std::string* why);

}  // namespace tavro
