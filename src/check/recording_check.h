// The new recordings a patch set's lines want, checked against the patch folder once every line
// is known: a wanted one that is missing or only in a subfolder, a recording no line uses (with
// the wanted name it is probably a slip for), a name that two lines want, and a failing staging
// step told at the line whose recording it concerns.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "audio/audio_staging.h"
#include "check/diagnostics.h"
#include "platform/file_system.h"

namespace tavro {

class RecordingCheck {
 public:
  // The line of patchFile wants the new recording name; replaced: the recording a Replace line
  // deletes with it, or empty. The first line that wants a name is the one told; each later line
  // that wants it is told that it shares it.
  void Want(const std::u16string& name, const std::u16string& patchFile, uint32_t line,
            const std::u16string& replaced);

  // A line that cannot be applied (it fails, or its patch file does) would take the new
  // recording name: a recording of that name is not told to be unused, the line's own error says
  // what is wrong.
  void WantedByLineNotApplied(const std::u16string& name) { notApplied_.insert(name); }

  // The recordings below patchDirectory on fs against the wanted ones; stagingFailure: the step
  // that failed when the run staged them, if one did.
  void Check(FileSystem& fs, const std::u16string& patchDirectory,
             const std::optional<StagingFailure>& stagingFailure, Diagnostics* out) const;

 private:
  struct Wanted {
    std::u16string patchFile;
    uint32_t line;
    std::u16string replaced;  // Replace: the recording that goes
  };
  std::map<std::u16string, Wanted> wanted_;  // by recording name
  // The later lines that want a name the first already wants: (name, patch file, line).
  std::set<std::tuple<std::u16string, std::u16string, uint32_t>> sharing_;
  std::set<std::u16string> notApplied_;
};

}  // namespace tavro
