// The game rebuilt from the kept originals with a list of sets applied in order, on an overlay
// over the real folders: the same Patcher and staging as a run. It changes nothing on disk but
// the temporary files of the game files it is given to write there (RebuildFileSystem). And the
// staging that takes the audio folder from what one rebuild left to what another left
// (PlanRecordings). A take-back and an update rewrite the history with it (history_rewrite.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_staging.h"
#include "patch/patcher.h"
#include "platform/file_system.h"
#include "platform/overlay_file_system.h"
#include "record/kept_sets_file_system.h"
#include "record/kept_store.h"
#include "run/rebuild_file_system.h"
#include "run/stacked_steps.h"

namespace tavro {

class Rebuild {
 public:
  Rebuild(FileSystem& fs, const std::u16string& gameDirectory, KeptStore& kept,
          std::set<std::u16string> toDisk = {})
      : sets_(fs, kept.SetsFolder()),
        overlay_(sets_),
        fs_(fs, overlay_, std::move(toDisk)),
        gameDirectory_(gameDirectory),
        kept_(kept) {}

  void PutBackOriginals(const std::vector<std::u16string>& gameFiles,
                        const std::vector<KeptRecording>& recordings);

  // What applying one set left: the game files it wrote (relative), and how many recordings it
  // staged.
  struct Applied {
    std::vector<std::u16string> files;
    uint64_t recordings = 0;
  };
  // Applies the set in patchDirectory as a run would; false with the lines of the failure (each
  // without its "!! ", which the caller puts before it).
  // prepared: its patch files read already (by the run, from the folder it keeps a copy of in
  // patchDirectory), or empty to read them here. carried, when given: the set's steps carried
  // through the sets applied before it in the rebuild, as the run applied it.
  bool Apply(const std::u16string& patchDirectory, std::vector<PreparedPatch> prepared,
             Applied* applied, std::vector<std::u16string>* failure,
             const StackedSteps* carried = nullptr);

  // Whether the last Apply failed because the set's kept patch files cannot be read.
  bool KeptUnreadable() const { return keptUnreadable_; }
  OverlayFileSystem& Overlay() { return overlay_; }
  RebuildFileSystem& Fs() { return fs_; }
  // The digest of what the last set that wrote the game file at path gave it; null for a file
  // no set of the rebuild wrote (it holds its kept original, or what it holds on disk).
  const uint64_t* WrittenDigest(const std::u16string& path) const {
    const auto found = written_.find(path);
    return found == written_.end() ? nullptr : &found->second;
  }

  // What each recording name the rebuild changed holds: the normalized path of the file whose
  // bytes it has, or nothing for a name that is free.
  std::map<std::u16string, std::optional<std::u16string>> Recordings() const;

 private:
  KeptSetsFileSystem sets_;
  OverlayFileSystem overlay_;
  RebuildFileSystem fs_;
  const std::u16string& gameDirectory_;
  KeptStore& kept_;
  std::map<std::u16string, uint64_t> written_;  // by path, as the Patcher names it
  bool keptUnreadable_ = false;
};

// Works out the staging that takes the audio folder from what the current sets left (now) to
// what the rebuild left (wanted): a recording that only changes its name is moved, one that
// comes back from the kept files is restored (a second name or a copy), one that goes is
// deleted. False, with why, when a name the plan needs is taken or a source lies outside the
// game folder.
bool PlanRecordings(const std::map<std::u16string, std::optional<std::u16string>>& now,
                    const std::map<std::u16string, std::optional<std::u16string>>& wanted,
                    const std::u16string& gameDirectory, FileSystem& fs, StagingPlan* plan,
                    std::u16string* why);

}  // namespace tavro
