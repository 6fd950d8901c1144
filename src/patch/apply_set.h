// Applying a patch set, the one way the player's run, a take-back's rebuild and the checker do
// it: its patch files, read ahead (PrepareSet, or Patcher::Prepare each), applied in their order
// to every copy of their game files, and the patched files put in place together. Nothing here
// prints: what failed comes back as a value (PatchFailure), for the caller that owns the console
// to word (PatchFailureLines) or to report its own way; each step of the way is told to the
// ApplyProgress the caller passes (the player's run shows it: ConsoleProgress).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "patch/patch_failure.h"
#include "patch/patch_file.h"
#include "patch/patcher.h"

namespace tavro {

// The patch files, each read and its game files looked up before any is applied (the run then
// knows every file it will change), up to the first that cannot be applied to any game file: the
// set stops there, and that one is the last of the list, for ApplySet to fail at.
std::vector<PreparedPatch> PrepareSet(Patcher& patcher,
                                      const std::vector<std::u16string>& patchFiles);

// Applies patches (prepared by patcher) in their order and puts every patched file in place
// (Patcher::PublishAll). True when all applied and all are in place. Otherwise false, with what
// failed and where in failure: at the first patch file that fails (unless progress goes on past
// it), or at the file that could not be put in place.
bool ApplySet(Patcher& patcher, std::vector<PreparedPatch> patches, ApplyProgress& progress,
              PatchFailure* failure);

// The player's console as a set is applied: which patch file, how many copies of its game file,
// each copy's backup and fixes, each copy patched.
class ConsoleProgress final : public ApplyProgress {
 public:
  explicit ConsoleProgress(Log& log) : log_(log) {}

  void PatchFileStarted(const PreparedPatch& patch) override;
  void LookingForGameFiles() override;
  void GameFilesFound(size_t count) override;
  void GameFileStarted(const std::u16string& gameFile) override;
  void BackupMade(const std::u16string& gameFile) override;
  void FixStarted(std::u16string_view description, std::u16string_view fixId) override;
  void GameFilePatched(const std::u16string& gameFile) override;
  void PatchFileApplied(const std::u16string& patchFile) override;

 private:
  Log& log_;
};

}  // namespace tavro
