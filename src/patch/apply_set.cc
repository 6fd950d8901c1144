/*
 * Runs patch files through a Patcher in two passes. PrepareSet prepares them in order. ApplySet
 * processes each prepared patch while reporting to an ApplyProgress, then publishes everything
 * once at the end. ConsoleProgress writes each of those steps to the log.
 */
#include "patch/apply_set.h"

#include <cstdint>
#include <utility>

namespace tavro {

std::vector<PreparedPatch> PrepareSet(Patcher& patcher,
                                      const std::vector<std::u16string>& patchFiles) {
  std::vector<PreparedPatch> prepared;
  prepared.reserve(patchFiles.size());
  for (const std::u16string& patchFile : patchFiles) {
    prepared.emplace_back();
    // Stops at the first patch that fails to prepare. That patch's entry stays in the result.
    if (!patcher.Prepare(patchFile, &prepared.back())) break;
  }
  return prepared;
}

bool ApplySet(Patcher& patcher, std::vector<PreparedPatch> patches, ApplyProgress& progress,
              PatchFailure* failure) {
  for (PreparedPatch& patch : patches) {
    progress.PatchFileStarted(patch);
    // Copied before the move, because the patch is handed to ProcessPatchFile while its path is
    // still needed to report success.
    const std::u16string path = patch.path;
    if (patcher.ProcessPatchFile(std::move(patch), progress)) {
      progress.PatchFileApplied(path);
      continue;
    }
    // The progress decides whether a failed file is skipped. If it is not, the failure is passed
    // out and PublishAll never runs.
    if (progress.PatchFileFailed(patcher.LastFailure())) continue;
    *failure = patcher.LastFailure();
    return false;
  }
  if (patcher.PublishAll()) return true;
  *failure = patcher.LastFailure();
  return false;
}

void ConsoleProgress::PatchFileStarted(const PreparedPatch& patch) {
  log_.Line(u"-> processing patch file", u"'", patch.path, u"'");
}

void ConsoleProgress::LookingForGameFiles() {
  // The count follows on the same line; a failure to find any, too.
  log_.Text(u"-> looking for game files.......................");
}

void ConsoleProgress::GameFilesFound(size_t count) {
  // Finishes the line LookingForGameFiles left open, then adds a blank line.
  log_.Count(static_cast<uint32_t>(count)).Text(u" gameFile(s) found!");
  log_.EndLine();
  log_.EndLine();
}

void ConsoleProgress::GameFileStarted(const std::u16string& gameFile) {
  log_.Line(u"-> patching game file", u"'", gameFile, u"'");
}

void ConsoleProgress::BackupMade(const std::u16string& gameFile) {
  log_.Line(u"-> backup of game file", u"'", gameFile, u"'created!");
}

void ConsoleProgress::FixStarted(std::u16string_view description, std::u16string_view fixId) {
  log_.Line(u"-> fixing ", u"'", description, u"' (ID: ", fixId, u")");
}

void ConsoleProgress::GameFilePatched(const std::u16string& gameFile) {
  log_.Line(u"-> game file", u"'", gameFile, u"' patched successfully!");
  log_.Line(u"-> clearing game file content ressources ...");
  log_.EndLine();
}

void ConsoleProgress::PatchFileApplied(const std::u16string& /*patchFile*/) {
  log_.Line(u"-> clearing patch file ressources ...");
}

}  // namespace tavro
