// The check of a patch set: the player's run carried out on an overlay of the real folders, with
// every failing line reported and passed over instead of ending the run, and what the run
// passes over silently reported too; and, against the sets applied to the game before, whether
// the player's run takes this set for a new version of one and where it changes their lines
// again. Without a game folder, the patch files and recordings alone are checked. The words of the
// findings, the keys changed twice and the recordings are each worked out in a file of their own;
// this one drives the run and hands them what it meets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/audio_staging.h"
#include "base/side_task.h"
#include "check/diagnostics.h"
#include "check/key_uses.h"
#include "check/order_check.h"
#include "check/patch_text_check.h"
#include "check/recording_check.h"
#include "check/renumbering_check.h"
#include "check/stacked_set.h"
#include "patch/patcher.h"
#include "platform/file_system.h"
#include "platform/overlay_file_system.h"
#include "record/run_record.h"

namespace tavro {

class Checker final : private PatchListener, private ApplyProgress {
 public:
  // Reads the real folders through fs and writes nothing to it.
  Checker(ReadableFileSystem& fs, std::u16string patchDirectory,
          std::optional<std::u16string> gameDirectory);

  // False, naming the folder in unreadable, when a folder cannot be listed: then nothing was
  // checked. Otherwise every finding is added to diagnostics.
  bool Run(Diagnostics* diagnostics, std::u16string* unreadable);

  // After Run: the files as the player's run would leave them (with a game folder).
  OverlayFileSystem& Result() { return overlay_; }

 private:
  struct FileState {
    std::u16string patchFile;
    std::u16string gameFileName;
    int32_t keyTokenCount = -1;
    uint32_t headerLine = 0;  // of "[FileToPatch]"
    LineIndents indents;      // for the columns of the findings on trimmed lines
    std::set<uint32_t> explained;
    std::vector<uint32_t> addingLines;  // Append, Insert and Replace lines applied
    std::vector<uint32_t> alreadyThere;
    // Lines the run passed over as too short for a key, told once the text check is done.
    struct ShortLine {
      uint32_t number;
      std::u16string text;
    };
    std::vector<ShortLine> shortLines;
    // With a game folder: whether the walk took the file whole, and the sections it found.
    bool walked = false;
    std::vector<std::pair<uint32_t, PatchOperation>> sections;
    // The text's findings and the run's, kept apart while the two go side by side, and where
    // the findings go once they join.
    PatchTextFindings textResult;
    Diagnostics textFindings;
    Diagnostics runFindings;
    Diagnostics* out = nullptr;
    // Its place in the set, and, when a copy of its game file is carried over the applied sets,
    // its operation lines as its author wrote them, by their line numbers.
    size_t patch = 0;
    std::unordered_map<uint32_t, std::u16string> authored;
  };

  // The sets applied to the game, oldest first; none, after a warning, when their record cannot
  // be read.
  std::vector<AppliedPatchSet> ReadHistory();
  // The applied set whose lines the player's run takes this set's own: the set it would take the
  // place of as a new version (planning the note that says so), or the set it is file for file,
  // which the run takes for applied already. Null for a set that stacks on the others.
  const AppliedPatchSet* OwnSetOf(const std::vector<AppliedPatchSet>& applied,
                                  const std::vector<PreparedPatch>& prepared);
  // The set carried over the applied sets as the player's run applies it; false, after a
  // warning, when the kept sets cannot be read (the set is then checked on the game as it is).
  bool CarryOverApplied(const std::vector<AppliedPatchSet>& applied,
                        const std::vector<PreparedPatch>& prepared);
  // What the carrying tells of the patch file in hand on one copy: its conflicts with the applied
  // sets, the lines that fail on its author's reading, the lines it leaves out.
  void ReportCarried(const PreparedPatch& prepared, const StackedSet::Copy& copy, size_t place,
                     const std::u16string& gameFile);
  // step as its author wrote it: a carried step has the key of the line it means in the game.
  PatchStep Authored(const PatchStep& step) const;
  // The keys the other applied sets changed, for KeyUses to compare.
  std::vector<KeyUses::AppliedSet> KeysOfOthers(const std::vector<AppliedPatchSet>& applied,
                                                const AppliedPatchSet* own);

  // With a game folder: the run applies each patch file (ApplySet) while its text is checked,
  // from its bytes as the run read them (bytes_).
  void PatchFileStarted(const PreparedPatch& patch) override;
  void PatchFileApplied(const std::u16string& patchFile) override;
  bool PatchFileFailed(const PatchFailure& failure) override;
  // The patch file's text checked and its findings added, after the run's.
  void EndPatchFile();
  // Without one: the text, then the steps alone.
  void CheckPatchFile(const std::u16string& patchFile);
  // The steps of the patch file without a game: their form, keys and recordings.
  void CheckStepsAlone(const std::u16string& patchFile, const PatchSteps& steps);
  void ReportFailure(const PatchFailure& failure);
  void NoteShort(const std::u16string& patchFile, uint32_t lineNumber, std::u16string_view line);
  void FinishPatchFile(const std::u16string& patchFile);
  std::u16string BelowGame(const std::u16string& path) const;
  // A warning for each copy of a game file, first named by patchFile, that the run writes back in
  // another form than it has.
  void CheckFileForms(const std::u16string& patchFile,
                      const std::vector<std::u16string>& gameFiles);
  // Whether two game file names of headers may name one file, for the order of patch files
  // checked without a game folder.
  SameGameFile MayBeSameGameFile() const;

  // PatchListener
  void LineFailed(const PatchFailure& failure, const PatchStep& step) override;
  // The new recording a line that is not applied would take, if any: not one to be told unused.
  void NoteNotApplied(const PatchStep& step);
  void LineApplied(const std::u16string& patchFile, const std::u16string& gameFile,
                   const PatchStep& step, const LineNotes& notes) override;

  ReadableFileSystem& fs_;
  OverlayFileSystem overlay_;
  std::u16string patchDirectory_;
  std::optional<std::u16string> gameDirectory_;
  Diagnostics* out_ = nullptr;
  FileState state_;
  // The patch file whose header is told that the set is a new version, and the folder the old
  // version was applied from.
  struct VersionNote {
    std::u16string patchFile;
    std::u16string olderFrom;
  };
  std::optional<VersionNote> versionNote_;
  KeyUses keyUses_;
  RecordingCheck recordings_;
  RenumberingCheck renumbering_;
  StackedSet stacked_;
  size_t nextPatch_ = 0;
  // The copies of game files whose form was looked at: each is told of once.
  std::set<std::u16string> formChecked_;
  // Each patch file's bytes as the run read them, until its text is checked; the one in hand,
  // and the check of its text on a second thread while the run applies it.
  std::map<std::u16string, PatchFileBytes> bytes_;
  PatchFileBytes text_;
  std::optional<SideTask> textCheck_;
};

}  // namespace tavro
