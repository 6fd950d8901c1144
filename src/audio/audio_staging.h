// Carries out the recording renames the patches collected, in the game's audio directory: new
// recordings are copied in, every file to be deleted or renamed is first parked under a
// temporary name, and only then are the final names given, so files can trade names safely.
#pragma once

#include <string>

#include "content/audio_file_map.h"
#include "log/log.h"
#include "platform/file_system.h"

namespace tavro {

// True on success. On failure it rolls the whole run back itself (game files, then recordings),
// waits for a key and returns false.
bool StageAudioFiles(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                     const AudioFileMap& audioFileMap, FileSystem& fs, Log& log);

// Gives every parked recording its old name back and deletes every new one ("*Add.wav").
void RestoreAudioFiles(const std::u16string& gameDirectory, FileSystem& fs);

// Whether the staging may act on a recording name from a patch file: recordings lie directly in
// their directory, so a name holding "/" or "\", or one that is "..", is never acted on.
bool IsConfinedRecordingName(std::u16string_view name);

}  // namespace tavro
