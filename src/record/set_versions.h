// How a patch set relates to the sets applied before it: whether it is a new version of one of
// them (the player's run then takes the old one back and applies the new one in its place), and
// which keys each applied set changes (the checker warns where a new set changes them again).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "record/run_record.h"

namespace tavro {

// What makes a patch set the same set: its patch files (their paths below the patch folder and
// their bytes' digests, prepared says which) and its new recordings (the same, found below the
// folder). A new recording changed in a later version makes it another set.
uint64_t PatchSetDigest(FileSystem& fs, const std::u16string& patchDirectory,
                        const std::vector<PreparedPatch>& prepared);

// The applied set that the set in patchDirectory (its patch files as read by the run, their game
// files looked up)
// is a new version of, newest first, or null: one of its patch files has the name (its path
// below the patch folder) of one of the applied set's, names the same game file and has a fix
// ID in common with it. Authors keep their patch files' names and their fixes' IDs from one
// version to the next; a set by another author shares none of them.
const AppliedPatchSet* OlderVersionOf(FileSystem& fs, const std::u16string& gameDirectory,
                                      const std::u16string& patchDirectory,
                                      const std::vector<PreparedPatch>& prepared,
                                      const std::vector<AppliedPatchSet>& applied);

// A key an applied set's operation line changes, in the game file its header names.
struct ChangedKey {
  std::u16string gameFileName;  // as the header names it
  std::u16string key;           // "script;sequence", or the one token of a one-token key
};
// Every key the kept patch files of an applied set change; none for a set that was not kept.
std::vector<ChangedKey> KeysChangedBy(FileSystem& fs, const std::u16string& gameDirectory,
                                      const AppliedPatchSet& set);

}  // namespace tavro
