// Carries out the recording renames the patches collected, in the game's audio directory: new
// recordings are copied in, every file to be deleted or renamed is first parked under a
// temporary name, and only then are the final names given, so files can trade names safely.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "content/audio_file_map.h"
#include "platform/file_system.h"

namespace tavro {

// The folder of the game's recordings.
std::u16string AudioDirectory(const std::u16string& gameDirectory);

// Whether the staging can find anything to act on, asked before the fixes so that they need not
// plan recording renames that could never be carried out. Found out once, at the first question.
class StagingCheck {
 public:
  StagingCheck(FileSystem& fs, std::u16string patchDirectory, std::u16string gameDirectory)
      : fs_(fs),
        patchDirectory_(std::move(patchDirectory)),
        gameDirectory_(std::move(gameDirectory)) {}

  bool RecordingsMayBeStaged();

 private:
  FileSystem& fs_;
  std::u16string patchDirectory_;
  std::u16string gameDirectory_;
  std::optional<bool> answer_;
};

// The copy or move that made the staging fail.
struct StagingFailure {
  enum class Step { kCopyNew, kParkRemoved, kParkRenamed } step;
  std::u16string from;
  std::u16string to;
};

// True on success. On failure, false with the step that failed in failure; what was staged so
// far stays for RestoreAudioFiles to undo.
bool StageAudioFiles(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                     const AudioFileMap& audioFileMap, FileSystem& fs, StagingFailure* failure);

// Gives every parked recording its old name back and deletes every new one ("*Add.wav").
void RestoreAudioFiles(const std::u16string& gameDirectory, FileSystem& fs);

// Whether the staging may act on a recording name from a patch file: recordings lie directly in
// their directory, so a name holding "/" or "\", or one that is "..", is never acted on.
bool IsConfinedRecordingName(std::u16string_view name);

}  // namespace tavro
