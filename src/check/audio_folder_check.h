// The warning for a game folder that the player's tool takes for a folder of the game rather
// than the folder it is installed in: it has no audio folder, the folder above it has one, and
// the set changes recordings or renumbers lines. The player's run then refuses the set and
// changes nothing.
#pragma once

#include <string>
#include <vector>

#include "audio/audio_staging.h"
#include "check/diagnostics.h"
#include "patch/patcher.h"
#include "platform/file_system.h"

namespace tavro {

// A warning at the game folder (line 0) when the player's run would refuse the set there.
void CheckAudioFolder(ReadableFileSystem& fs, const std::u16string& gameDirectory,
                      StagingCheck& stagingCheck, const std::vector<PreparedPatch>& prepared,
                      Diagnostics* out);

}  // namespace tavro
