#include "run/patch_run.h"

#include <vector>

#include "audio/audio_staging.h"
#include "backup/backup.h"
#include "patch/patcher.h"
#include "search/file_search.h"

namespace tavro {
namespace {

void RestoreGameFiles(const std::u16string& gameDirectory, FileSystem& fs, Log& log) {
  log.Line(u"!! Restoring changed game files.......................");
  RestoreAllBackups(fs, gameDirectory, [&](const std::u16string& gameFile) {
    log.Line(u"The gamefile '", gameFile, u"' has been restored.");
  });
}

// A patch file failed: its own lines are out, the game files go back.
int32_t FailPatchFiles(const std::u16string& gameDirectory, FileSystem& fs, Log& log) {
  log.Line(u"!! An error occured during the patch process! The patch will be aborted!");
  RestoreGameFiles(gameDirectory, fs, log);
  log.EndLine();
  log.Line(u"!! The patch couldn't be applied to your system!");
  return -1;
}

// The staging failed: the game files go back, then the recordings.
int32_t FailStaging(const std::u16string& gameDirectory, FileSystem& fs, Log& log) {
  log.Line(u"!! An error occured during the patch process! The patch will be aborted!");
  RestoreGameFiles(gameDirectory, fs, log);
  log.Line(u"!! Restoring audio files.......................");
  RestoreAudioFiles(gameDirectory, fs);
  log.EndLine();
  log.Line(u"!! The patch couldn't be applied to your system!");
  log.WaitForKey();
  return -1;
}

}  // namespace

int32_t RunPatch(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 FileSystem& fs, Log& log) {
  log.Text(u"-> Looking for patch files.......................");
  std::vector<std::u16string> patchFiles;
  SearchFiles(fs, patchDirectory, u"*.patch", true, patchFiles);
  if (patchFiles.empty()) {
    log.Line(u"!! no patchfiles found! Patchfile directory is not valid!");
    log.Line(
        u"!! Make sure that the '-patchDir' parameter points to a directory containing valid "
        u"patch files (extension: *.patch).");
    return -1;
  }
  log.Count(static_cast<uint32_t>(patchFiles.size())).Text(u" patchfile(s) found!");
  log.EndLine();
  log.Line(u"-> starting to patch game files..................");

  StagingCheck stagingCheck(fs, patchDirectory, gameDirectory);
  Patcher patcher(gameDirectory, fs, log, [&] { return stagingCheck.RecordingsMayBeStaged(); });
  for (const std::u16string& patchFile : patchFiles) {
    if (!patcher.ProcessPatchFile(patchFile)) return FailPatchFiles(gameDirectory, fs, log);
  }

  StagingFailure stagingFailure;
  if (!StageAudioFiles(patchDirectory, gameDirectory, patcher.GetAudioFileMap(), fs,
                       &stagingFailure)) {
    return FailStaging(gameDirectory, fs, log);
  }

  log.Line(u"!! Removing temporary backup files..................");
  RemoveAllBackups(fs, gameDirectory);
  log.WaitForKey();
  log.EndLine();
  log.Line(u"-> The patch has been successfully applied. Enjoy playing the game !");
  return 0;
}

}  // namespace tavro
