// Carries out the recording renames the patches collected, in the game's audio directory: new
// recordings are copied in, every file to be deleted or renamed is first parked under a
// temporary name, and only then are the final names given, so files can trade names safely.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/audio_file_map.h"
#include "platform/file_system.h"

namespace tavro {

// The folder of the game's recordings.
std::u16string AudioDirectory(const std::u16string& gameDirectory);

// The folder above gameDirectory when gameDirectory has no audio folder and that one has: the
// game is probably installed there, and gameDirectory is one of its folders. None otherwise,
// and for a folder at the top of its drive.
std::optional<std::u16string> GameInstalledAbove(ReadableFileSystem& fs,
                                                 const std::u16string& gameDirectory);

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

// For a new recording, the patch file whose line took it first (a path as the search of the
// patch folder gives it): the recording is taken from beside that file, else from the top of
// the patch folder. An archive unpacked into a folder of its own keeps its recordings beside
// its patch files.
using NewRecordingSources = std::unordered_map<std::u16string, std::u16string>;

// Everything the staging will do, worked out before it changes anything. Names are relative:
// copies take new recordings at the top of the patch folder to names at the top of the audio
// folder; the moves name entries at the top of the audio folder, as the folder lists them.
struct StagingPlan {
  struct Move {
    std::u16string from;
    std::u16string to;  // empty: delete from
  };
  // A new recording copied in. It arrives under its own name, or, for each further line that
  // takes the same recording, under a copy name of its own (CopyName).
  struct Copy {
    std::u16string from;  // at the top of the patch folder
    std::u16string to;    // at the top of the audio folder

    Copy(std::u16string fromName, std::u16string toName)
        : from(std::move(fromName)), to(std::move(toName)) {}
    // A copy under the recording's own name.
    explicit Copy(std::u16string_view name) : from(name), to(name) {}
    Copy(const char16_t* name) : Copy(std::u16string_view(name)) {}
    // The name it arrives under: all that settling a run and keeping the recordings a run
    // touches ask of a copy.
    operator const std::u16string&() const { return to; }
    friend bool operator==(const Copy&, const Copy&) = default;
  };
  std::vector<Copy> copies;  // pass 1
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
  ErrorKind errorKind = ErrorKind::kOther;  // of reason: chooses the advice
};

// The name the n-th copy of a new recording (n from 2) arrives under when more lines than one
// take it (a line added and then replaced, two lines inserted at one key): the recording's name,
// "." and n, and the rename parking suffix. It waits for its final name as a parked recording
// does; no recording has it (a recording's name ends in ".wav", this one's stem in a digit), and
// no parking name of one.
std::u16string CopyName(std::u16string_view newRecording, size_t n);
// The new recording a name from CopyName is a copy of; any other name as it is.
std::u16string_view CopiedRecording(std::u16string_view name);

// Works out the plan from one listing of each folder. False, with what would fail, when a step
// cannot be done: a source missing or not a plain file, or a name the plan needs that a file
// nothing moves away already holds (a new recording's name in the audio folder, a parking
// name, a final name).
//
// Every final name whose entry names a new recording that the patch folder holds ends with its
// bytes: one copy for each. A removal entry ("...Remove.wav") naming such a recording removes
// nothing, since the game never had it. Names in the audio folder are taken as the file system
// takes them (NameRule::kAsFileSystem): on Windows the game's "1-3.WAV" is the "1-3.wav" of the
// map. The plan names each entry as the folder lists it, so that an undone step gives the game
// its own name back; a final name is the map's.
bool PlanStaging(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 const AudioFileMap& audioFileMap, FileSystem& fs, StagingPlan* plan,
                 StagingFailure* failure, const NewRecordingSources* sources = nullptr);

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
                     const AudioFileMap& audioFileMap, FileSystem& fs, StagingFailure* failure,
                     const NewRecordingSources* sources = nullptr);

// Whether the staging may act on a recording name from a patch file: recordings lie directly in
// their directory, so a name holding "/" or "\", or one that is "..", is never acted on.
bool IsConfinedRecordingName(std::u16string_view name);

}  // namespace tavro
