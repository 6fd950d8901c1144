// Carries out the recording renames the patches collected, in the game's audio directory: new
// recordings are copied in, every file to be deleted or renamed is first parked under a
// temporary name, and only then are the final names given, so files can trade names safely.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Everything the staging will do, worked out before it changes anything. Names are relative:
// copies name new recordings at the top of the patch folder, which arrive under the same name
// at the top of the audio folder; the moves name entries at the top of the audio folder.
struct StagingPlan {
  struct Move {
    std::u16string from;
    std::u16string to;  // empty: delete from
  };
  std::vector<std::u16string> copies;  // pass 1
  // Also pass 1, for a run that puts recordings back (a take-back): from a path relative to the
  // game folder (below the record folder, or the audio folder itself) to a name at the top of
  // the audio folder, a second name where the file system has links, else a copy.
  std::vector<Move> restores;
  std::vector<Move> parks;   // passes 2 and 3: names out of the way
  std::vector<Move> finals;  // pass 4: parked names to their final names, or deleted

  bool Empty() const {
    return copies.empty() && restores.empty() && parks.empty() && finals.empty();
  }
};

// The copy or move that made the staging fail, or would have: the plan refuses a step that
// cannot succeed before anything is changed.
struct StagingFailure {
  enum class Kind { kCopy, kMove, kDelete } kind = Kind::kMove;
  std::u16string from;  // paths
  std::u16string to;    // empty for kDelete
  std::u16string reason;
};

// Works out the plan from one listing of each folder. False, with what would fail, when a step
// cannot be done: a source missing or not a plain file, or a name the plan needs that a file
// nothing moves away already holds (a new recording's name in the audio folder, a parking
// name, a final name).
bool PlanStaging(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 const AudioFileMap& audioFileMap, FileSystem& fs, StagingPlan* plan,
                 StagingFailure* failure);

// Passes 1 to 3 of the plan: new recordings copied in, recordings parked. False at the first
// step that fails, with it in failure and the steps done so far in done (UndoStaging's input).
struct StagingProgress {
  size_t copies = 0;
  size_t restores = 0;
  size_t parks = 0;
};
bool BringInAndPark(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                    const StagingPlan& plan, FileSystem& fs, StagingProgress* done,
                    StagingFailure* failure);

// What the steps below may take for granted about the audio folder. kAsLeft: the run that
// made the plan did the steps before, so every file a step acts on is there. kListFirst: a
// run that was interrupted left it; the folder is listed once, and a step whose file the
// listing shows is not there (in any letter case) is passed over without a call, since the
// call would fail and change nothing.
enum class StagingFolder { kAsLeft, kListFirst };

// Pass 4: parked recordings take their final names, those of removed lines are deleted. A step
// whose parked file is not there (done already) is passed over, so this can be repeated. False
// when a step failed (a file held open by another program, say), with the first that failed in
// failure; every other step is still done, and a repetition finishes the rest.
bool GiveFinalNames(const std::u16string& gameDirectory, const StagingPlan& plan, FileSystem& fs,
                    StagingFailure* failure, StagingFolder folder = StagingFolder::kAsLeft);

// Undoes the first done.copies copies and done.parks parks of the plan: parked recordings get
// their names back, copied ones are deleted. Only names the plan lists are touched; the plan
// made sure that nothing else held them.
void UndoStaging(const std::u16string& gameDirectory, const StagingPlan& plan,
                 const StagingProgress& done, FileSystem& fs,
                 StagingFolder folder = StagingFolder::kAsLeft);

// The whole staging on a fresh plan, for callers without a record of runs: true on success;
// on failure false, with the staging undone.
bool StageAudioFiles(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                     const AudioFileMap& audioFileMap, FileSystem& fs, StagingFailure* failure);

// Whether the staging may act on a recording name from a patch file: recordings lie directly in
// their directory, so a name holding "/" or "\", or one that is "..", is never acted on.
bool IsConfinedRecordingName(std::u16string_view name);

}  // namespace tavro
