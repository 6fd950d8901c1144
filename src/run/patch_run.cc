#include "run/patch_run.h"

#include <vector>

#include "audio/audio_staging.h"
#include "patch/patcher.h"
#include "search/file_search.h"

namespace tavro {

void RestoreGameFiles(const std::u16string& gameDirectory, FileSystem& fs, Log& log) {
  std::vector<std::u16string> backups;
  SearchFiles(fs, gameDirectory, u"*.old", true, backups);
  for (const std::u16string& backup : backups) {
    const std::u16string gameFile = backup.substr(0, backup.size() - 4);
    // One rename over the game file: deleting it first and then moving the backup would leave
    // neither in place if the run were killed in between. Clean-up goes on whatever happens to
    // a single file.
    fs.MoveReplacing(backup, gameFile);
    log.Line(u"The gamefile '", gameFile, u"' has been restored.");
  }
}

void RemoveBackupFiles(const std::u16string& gameDirectory, FileSystem& fs) {
  std::vector<std::u16string> backups;
  SearchFiles(fs, gameDirectory, u"*.old", true, backups);
  for (const std::u16string& backup : backups) fs.DeleteFile(backup);
}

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

  Patcher patcher(patchDirectory, gameDirectory, fs, log);
  for (const std::u16string& patchFile : patchFiles) {
    if (patcher.ProcessPatchFile(patchFile) == -1) {
      log.Line(u"!! An error occured during the patch process! The patch will be aborted!");
      log.Line(u"!! Restoring changed game files.......................");
      RestoreGameFiles(gameDirectory, fs, log);
      log.EndLine();
      log.Line(u"!! The patch couldn't be applied to your system!");
      return -1;
    }
  }

  if (!StageAudioFiles(patchDirectory, gameDirectory, patcher.GetAudioFileMap(), fs, log)) {
    return -1;
  }

  log.Line(u"!! Removing temporary backup files..................");
  RemoveBackupFiles(gameDirectory, fs);
  log.WaitForKey();
  log.EndLine();
  log.Line(u"-> The patch has been successfully applied. Enjoy playing the game !");
  return 0;
}

}  // namespace tavro
