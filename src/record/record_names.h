// Which names a record of runs may hold. The record lies in the game folder, where players
// unpack other people's archives, so it may come from anyone: a name read from it is acted on
// only when the tool itself could have written it.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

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
