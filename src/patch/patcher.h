// Applies patch files to the game: reads one, finds every copy of its game file, backs each copy
// up, applies the fixes in memory and writes the result back. It prints nothing: what it does is
// told to an ApplyProgress, what fails is kept as a PatchFailure (LastFailure). A set is applied
// through ApplySet (apply_set.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_staging.h"
#include "backup/backup.h"
#include "content/audio_file_map.h"
#include "content/game_file_content.h"
#include "content/line_operations.h"
#include "patch/carried_keys.h"
#include "patch/patch_failure.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "search/listing_cache.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {

// Hears of every operation line as it is applied to a copy of a game file, for a check that
// reports every problem at once. With a listener, a failing line no longer stops the patch
// file: it is reported here (and not as the patch file's failure), and the fixes go on as though
// the line were not there, which is how the operations leave the content when they fail.
class PatchListener {
 public:
  virtual ~PatchListener() = default;
  // step: the line that failed.
  virtual void LineFailed(const PatchFailure& failure, const PatchStep& step) = 0;
  // What the operations noticed about a line they applied or passed over.
  virtual void LineApplied(const std::u16string& patchFile, const std::u16string& gameFile,
                           const PatchStep& step, const LineNotes& notes) = 0;
};

// What the Patcher does as it applies a patch file, told step by step in the order of the
// player's console lines (apply_set.h: ConsoleProgress shows them; ApplySet tells the patch
// files' start and end). Each does nothing unless overridden: a caller that shows nothing passes
// an ApplyProgress as it is.
class ApplyProgress {
 public:
  virtual ~ApplyProgress() = default;
  // A patch file is about to be applied.
  virtual void PatchFileStarted(const PreparedPatch& /*patch*/) {}
  // Its header and fixes are usable: its game files are looked for, and this many copies found
  // (none fails the patch file).
  virtual void LookingForGameFiles() {}
  virtual void GameFilesFound(size_t /*count*/) {}
  // A copy of the game file is read, backed up, fixed fix by fix and written.
  virtual void GameFileStarted(const std::u16string& /*gameFile*/) {}
  virtual void BackupMade(const std::u16string& /*gameFile*/) {}
  virtual void FixStarted(std::u16string_view /*description*/, std::u16string_view /*fixId*/) {}
  virtual void GameFilePatched(const std::u16string& /*gameFile*/) {}
  // The patch file was applied to every copy of its game file.
  virtual void PatchFileApplied(const std::u16string& /*patchFile*/) {}
  // The patch file failed, and nothing was said of it yet. True to go on with the next patch
  // file (the checker, which reports every failure); false (the default) stops the set there,
  // and ApplySet answers with the failure.
  virtual bool PatchFileFailed(const PatchFailure& /*failure*/) { return false; }
};

// A patch file's bytes as Prepare read them, for a caller that looks at them again later (the
// checker) instead of reading the file a second time: its lines are bytes[begin, end), cut by
// CutLine.
struct PatchFileBytes {
  std::string bytes;
  size_t begin = 0;
  size_t end = 0;
};

// Looks at each patch file that Prepare reads, while its bytes are in hand: the player's run looks
// for the mistakes it refuses a set for (check/refused_mistakes.h) without reading the file
// again.
class PatchFileInspector {
 public:
  virtual ~PatchFileInspector() = default;
  // prepared: read, walked and its game files looked up; for a patch file the run would apply
  // only (a usable header, well-formed fixes, a game file found): one it cannot apply stops the
  // run with its own failure. Its lines are bytes[begin, end), cut by CutLine.
  virtual void Inspect(const PreparedPatch& prepared, std::string_view bytes, size_t begin,
                       size_t end) = 0;
};

// Whether a set touches recordings: the staging may find something to act on, or a line
// renumbers lines (and so would move their recordings). A set that touches none (only appended
// lines, no new recordings) patches a game without recordings as it is.
bool ChangesRecordings(StagingCheck& stagingCheck, const std::vector<PreparedPatch>& prepared);

// What one copy of a patch file's game file is patched with when the set is applied over other
// sets that changed it: its keys carried through theirs (patch/carried_keys.h).
struct CarriedSteps {
  // The steps instead of the walked ones; null to apply those.
  const PatchSteps* steps = nullptr;
  // The operation lines (by line number) its author's reading of the file refuses: each fails
  // there as the operation would, whatever the file as the other sets left it holds.
  std::map<uint32_t, LineFailure> failures;
};
// The carried steps for a patch file (its path) and a copy of its game file (as the Patcher
// found it); null for none: the walked steps apply.
using CarriedStepsFor = std::function<const CarriedSteps*(const std::u16string& patchFile,
                                                          const std::u16string& gameFile)>;

class Patcher {
 public:
  // recordingsMayBeStaged answers whether the recordings' renames are worth collecting; it is
  // asked at the first patch file that gets past its syntax check.
  Patcher(std::u16string gameDirectory, FileSystem& fs,
          std::function<bool()> recordingsMayBeStaged);

  // Reads a patch file (ReadPatchFile) and looks up the copies of its game file, changing
  // nothing. False when the patch file cannot be applied to any game file (it cannot be read,
  // has no header, or its game file is nowhere): later patch files would not be reached. bytes,
  // when given, gets the file's bytes.
  bool Prepare(const std::u16string& patchFilePath, PreparedPatch* prepared,
               PatchFileBytes* bytes = nullptr);

  // True when the patch file was applied to every copy of its game file; otherwise false, with
  // what went wrong and where in LastFailure(). The steps of the way go to progress.
  bool ProcessPatchFile(PreparedPatch prepared, ApplyProgress& progress);
  const PatchFailure& LastFailure() const { return failure_; }

  // Runs one operation line on the game file in hand.
  bool ApplyOperation(std::u16string_view line, PatchOperation kind, std::u16string_view fixId,
                      LineFailure* failure);

  // From this many lines on, a patch file is walked while its game files are looked up.
  static constexpr size_t kLookAheadFromLines = kWalkAsideFromLines;

  // The recording renames collected from every patch file so far.
  const AudioFileMap& GetAudioFileMap() const { return audioFileMap_; }
  // For each new recording a line took so far, the patch file of the first such line: the
  // staging takes the recording from beside it.
  const NewRecordingSources& GetNewRecordingSources() const { return newRecordingSources_; }
  // Whether those are noted at all (by default they are). A set whose patch files all lie at
  // the top of its folder needs none: every recording is taken from the top. A patch file of a
  // hundred thousand Replace lines would note a hundred thousand names.
  void NoteNewRecordingSources(bool note) { noteSources_ = note; }

  // The steps each copy is patched with when the set is carried over others; none (the default)
  // for the walked steps everywhere.
  void SetCarriedSteps(CarriedStepsFor carried) { carried_ = std::move(carried); }
  // Once the set is applied with carried steps: the recording map and the new recordings'
  // sources under the names its authors' keys give (UseAuthoredRecordingNames).
  void UseAuthoredRecordingNames(const std::vector<CarriedRecordingName>& names);

  // Null (the player's run) for none.
  void SetListener(PatchListener* listener) { listener_ = listener; }
  // Null for none.
  void SetInspector(PatchFileInspector* inspector) { inspector_ = inspector; }

  // Whether a file that is not a backup of this run holds gameFile's backup name.
  bool BackupNameTaken(const std::u16string& gameFile) const { return backups_.IsTaken(gameFile); }
  // Backs up gameFiles before any is patched (Backups::MakeAhead).
  void BackUpAhead(const std::vector<std::u16string>& gameFiles) { backups_.MakeAhead(gameFiles); }
  // Whether the run came to gameFile: its backup was made for a patch file that reached it.
  bool ReachedGameFile(const std::u16string& gameFile) const { return backups_.Reached(gameFile); }

  // Every game file written so far, with the digest of the bytes it was given last.
  const std::map<std::u16string, uint64_t>& WrittenFiles() const { return written_; }
  // The patched game files wait beside their game files until this puts them all in place:
  // their bytes made durable together, each renamed over its game file, their folders made
  // durable. False, with what failed in LastFailure(), at the first that fails; the ones not yet
  // in place are then dropped with the Patcher.
  bool PublishAll();

 private:
  bool PatchGameFile(const std::u16string& gameFile, const PatchSteps& steps,
                     const std::map<uint32_t, LineFailure>* refused, ApplyProgress& progress);
  // Looks up the copies of the prepared patch file's game file, and whether something else
  // holds their backup names.
  void FindGameFiles(PreparedPatch* prepared);
  // Keeps failure as the last one, and returns false.
  bool Fail(PatchFailure failure);

  FileSystem& fs_;
  std::u16string gameDirectory_;
  std::function<bool()> recordingsMayBeStaged_;
  std::u16string patchFilePath_;
  GameFileContent gameFileContent_;
  AudioFileMap audioFileMap_;
  NewRecordingSources newRecordingSources_;
  std::vector<std::u16string> newRecordings_;  // those the line in hand took
  bool noteSources_ = true;
  int32_t keyTokenCount_ = -1;
  UTF8TextFileReader reader_;
  UTF8TextFileWriter writer_;
  bool recordAudio_ = false;
  Backups backups_;
  // The game directory's listings: every patch file searches it for its game file, and the
  // only files created in it meanwhile are the backups made here.
  ListingCache gameListings_;
  PatchFailure failure_{};
  PatchListener* listener_ = nullptr;
  CarriedStepsFor carried_;
  PatchFileInspector* inspector_ = nullptr;
  LineNotes notes_;

  std::map<std::u16string, uint64_t> written_;
  struct SealedGameFile {
    std::unique_ptr<AtomicFile> file;
    std::u16string patchFile;  // the last that patched it, for a failure's lines
  };
  std::map<std::u16string, SealedGameFile> sealed_;
};

}  // namespace tavro
