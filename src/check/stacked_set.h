// The set checked as the player's run applies it over the sets applied to the game before it: its
// keys name lines of the game as shipped (or as the sets it says it was written on top of left
// it), so on every copy of a game file that an applied set changed its lines are carried through
// those sets' renumbering (CarryKeys over the history's stack, record/set_stack.h), which also
// tells the conflicts with them and the lines that fail on the author's reading. The checker
// applies the steps this gives and reports what the carrying tells; the words of a conflict are
// here (ConflictText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "patch/carried_keys.h"
#include "patch/patch_file.h"
#include "patch/patcher.h"
#include "platform/file_system.h"
#include "record/run_record.h"

namespace tavro {

// The first operation line of a patch file whose key names another line read on the game as
// shipped than read on top of the applied sets: its line number, its key as written and the key
// of the line it changes in the game either way (empty where it changes none).
struct OtherReading {
  uint32_t lineNumber = 0;
  std::u16string authored;
  std::u16string asShipped;
  std::u16string onTop;
};

class StackedSet {
 public:
  // What the set checked is applied with on one copy of a game file that an applied set changed.
  struct Copy {
    CarriedSet carried;
    // For each of carried.patches, the patch file's place in the set.
    std::vector<size_t> patches;
    // For each set of the copy's stack (KeyConflict::earlierSet), the folder it was applied from.
    std::vector<std::u16string> setNames;
    // For each of carried.patches, what the Patcher patches the copy with (carried.patches are
    // moved to owned): the carried steps, and the lines its author's reading refuses, which fail
    // there as the run fails.
    std::vector<CarriedSteps> steps;
    std::deque<PatchSteps> owned;
    // For each of carried.patches: where its keys, read on the game as shipped (the set says of
    // no set that changed the copy that it was written on top of it), name other lines than
    // read on top of the applied sets that changed the copy; none where the readings agree.
    std::vector<std::optional<OtherReading>> otherReadings;
    // Those sets, by their folders.
    std::vector<std::u16string> changedBy;
    // The name of each new recording a carried line takes ("1-5.7@Add.wav"), by the name its
    // author's key gives it (the one in the patch folder, "1-4.7@Add.wav").
    std::unordered_map<std::u16string, std::u16string> authoredNames;
  };

  // Carries the set (prepared: its patch files, their game files looked up; from the folder
  // name) over the sets of history still applied, reading the record and the kept sets through
  // fs. False, with why, when a kept set or a copy's lines as shipped cannot be read: then nothing
  // is carried.
  bool Carry(FileSystem& fs, const std::u16string& gameDirectory,
             const std::vector<AppliedPatchSet>& history, const std::u16string& name,
             const std::vector<PreparedPatch>& prepared, std::u16string* why);

  bool Empty() const { return copies_.empty(); }
  // The carrying of the copy (its path as the Patcher found it), or null where no applied set
  // changed it and the steps go as written.
  const Copy* Of(const std::u16string& copy) const;
  // Where patch file (its place in the set) is in copy's carried.patches; none when it does not
  // change the copy.
  static std::optional<size_t> PlaceOf(const Copy& copy, size_t patch);
  // The names of the new recordings carried lines take, and their authors' names for them, of
  // every copy.
  std::vector<CarriedRecordingName> RecordingNames() const;

 private:
  std::map<std::u16string, Copy> copies_;
};

// A conflict of a line of the set checked with the applied set appliedFrom (its folder), on the
// copy gameFile (below the game folder): which line, what the applied set did and what the
// player's run does.
std::u16string ConflictText(const KeyConflict& conflict, std::u16string_view gameFile,
                            std::u16string_view appliedFrom);

// The note for a patch file read on the copy gameFile (below the game folder) as shipped, where
// the sets applied from appliedFrom (their folders) moved or added lines: which reading its keys
// get, the first line that names another line so (if any), and the lines that say the set was
// written on top of them.
std::u16string ReadAsShippedText(std::u16string_view gameFile,
                                 const std::vector<std::u16string>& appliedFrom,
                                 const OtherReading& example);

}  // namespace tavro
