// What the record of runs holds, and its text form. A run writes down what it has done and is
// about to do at each change of phase, so that the next run can finish or undo it after an
// interruption; and each patch set it applied, so that the same set is not applied twice.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/audio_staging.h"

namespace tavro {

// A run that has begun to change the game and not ended. Paths are relative to the game
// folder; the staging's names to its folders (see StagingPlan).
struct RunRecord {
  enum class Phase {
    kPatching,    // game files being backed up and patched: undone after an interruption
    kStaging,     // recordings being brought in and parked: undone after an interruption
    kFinalNames,  // recordings taking their final names: finished after an interruption
  };
  Phase phase = Phase::kPatching;
  std::u16string patchDirectory;
  uint64_t patchSet = 0;  // digest of the patch set being applied
  // The game files this run backs up; a listed file's backup is this run's own.
  std::vector<std::u16string> backups;
  // Those of them that carried the read-only attribute before the run (Windows). Restoring or
  // removing a backup that is still a second name of its game file clears the attribute of
  // both for a moment; whatever an interruption then left, a settling gives it back.
  std::vector<std::u16string> readOnly;
  // From the staging phase on: the game files as the run left them, with their digests, and the
  // staging's plan.
  std::vector<std::pair<std::u16string, uint64_t>> patchedFiles;
  StagingPlan staging;

  // What the run does to the history of applied sets once it ends (HistoryChange).
  // The set it takes back, by its kept folder's number; 0 for none.
  uint32_t takeBack = 0;
  // The set it applies, kept below the record folder under this number (KeptStore); 0 for
  // none (a take-back only).
  uint32_t keptAs = 0;
  int64_t appliedAt = 0;  // seconds since 1970, UTC
  // The game files the set it applies changes, and the number of recordings it stages.
  std::vector<std::u16string> setFiles;
  uint64_t recordings = 0;
};

// A patch set that was applied in full, and each game file it wrote with the digest of the
// bytes the game file held after it (kept up to date by the runs after it that rewrote the file).
struct AppliedPatchSet {
  uint64_t patchSet = 0;
  std::vector<std::pair<std::u16string, uint64_t>> gameFiles;
  // Its own files (patch files, new recordings) kept below the record folder under this
  // number; 0 for a set applied before the tool kept sets, which cannot be taken back.
  uint32_t kept = 0;
  int64_t appliedAt = 0;          // seconds since 1970, UTC
  std::u16string patchDirectory;  // as the player gave it
  uint64_t recordings = 0;        // recordings it placed, renamed or deleted
  // Not applied: the new version kept under this number took its place, and taking that one
  // back puts this one back where it stood. 0 for a set that is applied.
  uint32_t replacedBy = 0;

  bool Applied() const { return replacedBy == 0; }
};

// The recordings any applied set touched, each with what the audio folder held under its name
// before the first of them: a kept original (KeptStore::RecordingOriginal), or nothing.
struct KeptRecording {
  std::u16string name;
  bool kept = false;  // false: the name was free
};

std::string FormatKeptRecordings(const std::vector<KeptRecording>& recordings);
bool ParseKeptRecordings(std::string_view text, std::vector<KeptRecording>* recordings,
                         std::string* error);

// Asked of every game file a record of a run names, once its name passed IsRecordedGameFile:
// false, with why, when acting on it could reach through something the tool never goes through.
using RecordedGameFileCheck = std::function<bool(std::u16string_view gameFile, std::string* why)>;

std::string FormatRunRecord(const RunRecord& record);
// False for text that is not a record of this version, or that names a file the tool could not
// have written there (record_names.h, then check when given), with why and the line in error.
bool ParseRunRecord(std::string_view text, RunRecord* record, std::string* error,
                    const RecordedGameFileCheck& check = nullptr);

// A kept set's patch files, held in one file of its folder (KeptStore::KeepSetFiles): one write
// and one flush for the set instead of one of each per patch file. Each path is relative to the
// set's folder, in the platform's separators.
struct KeptPatchFile {
  std::u16string path;
  size_t offset = 0;  // where its bytes start in the text, and how many
  size_t size = 0;
};
// Writes the form to write piece by piece; each file's bytes are asked of read in turn, so that
// a big patch file is never held twice. False when read or write fails.
bool FormatKeptPatchFiles(const std::vector<std::u16string>& paths,
                          const std::function<bool(size_t index, std::string* bytes)>& read,
                          const std::function<bool(std::string_view piece)>& write);
// Where each file's bytes lie in the text. False, with why, for text that is not that form, or
// names a path outside the set's folder (IsRecordedGameFile) or twice.
bool ParseKeptPatchFiles(std::string_view text, std::vector<KeptPatchFile>* files,
                         std::string* error);
// The same, given the text piece by piece (FileSystem::ReadInPieces), holding no more than a
// line of it: what a set's folder lists needs the paths, not the bytes.
class KeptPatchFilesParser {
 public:
  void Feed(std::string_view piece);
  // After the last piece; as ParseKeptPatchFiles.
  bool Finish(std::vector<KeptPatchFile>* files, std::string* error);

 private:
  enum class State { kHeader, kLine, kBytes, kLineEnd, kDone, kFailed };
  void TakeLine();
  void Fail(const std::string& why);
  // Names the file whose line or bytes are in hand.
  void FailAtFile(const std::string& why);

  State state_ = State::kHeader;
  std::string line_;
  uint64_t position_ = 0;  // of the next byte fed
  uint64_t remaining_ = 0;
  std::vector<KeptPatchFile> files_;
  std::set<std::u16string> paths_;
  std::string error_;
};

std::string FormatAppliedPatchSets(const std::vector<AppliedPatchSet>& sets);
// As ParseRunRecord: the game files a set wrote pass record_names.h, then check when given.
bool ParseAppliedPatchSets(std::string_view text, std::vector<AppliedPatchSet>* sets,
                           std::string* error, const RecordedGameFileCheck& check = nullptr);

}  // namespace tavro
