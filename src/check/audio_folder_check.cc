#include "check/audio_folder_check.h"

#include "content/line_operations.h"
#include "platform/path.h"

namespace tavro {

void CheckAudioFolder(ReadableFileSystem& fs, const std::u16string& gameDirectory,
                      StagingCheck& stagingCheck, const std::vector<PreparedPatch>& prepared,
                      Diagnostics* out) {
  const std::optional<std::u16string> above = GameInstalledAbove(fs, gameDirectory);
  if (!above || !ChangesRecordings(stagingCheck, prepared)) return;
  out->Add(Rule::kGameFolderWithoutAudio, gameDirectory, 0,
           u"the game folder has no 'audio' folder, but the folder above it has one: the "
           u"player's tool refuses this patch set here, as it changes recordings or renumbers "
           u"lines (the game is probably installed in " +
               Quoted(*above) + u")");
}

}  // namespace tavro
