// A patch set's keys carried through the renumbering of the sets applied before it. An author
// writes a set against the game as shipped (or on top of sets they name); an Insert or Remove of
// a set applied earlier moves the keys of every later line of its script, so the keys as written
// would hit other lines. This works out, for one copy of one game file, the operation lines each
// set of a stack is applied with on the file as the sets before it left it, so that each acts
// where its author meant on the file they read, and the conflicts between the sets. Nothing is
// read, applied or printed here: the stack, the shipped lines and the results are values.
//
// How: every line of the scripts the sets name has an identity (a shipped line, or the line a
// set's operation added) and one place in one order of every line that ever was in its script.
// Each set's operations are applied by their keys to its author's reading (the shipped lines, or
// the file as the sets it names left it), which tells the identity each one means; each is then
// named by the key that identity holds on the file as the earlier sets left it, and applied
// there, one after the other, as the operations themselves renumber.
//
// Cost: the lines of each script a set names are read once from the shipped content (their
// numbers, without their text). Each set then reads such a script on a copy of those keys, a
// few bytes a line (for a set written on top of others, with theirs replayed), or, read on the
// game as shipped in a script no other set changed, on the file's own keys. A Replace or Remove
// costs a binary search in the script's index (built again after a renumbering); an Insert or
// Remove renumbers its script, as the operation does on the file. Linear in the lines of the
// scripts named, times the sets that name them, plus the operations; scripts no set names are
// never looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/audio_file_map.h"
#include "content/keyed_lines.h"
#include "content/line_operations.h"
#include "patch/patch_file.h"

namespace tavro {

// One patch file of a set that names the game file: its header's key size and its steps.
struct PatchOnFile {
  int32_t keyTokenCount = -1;
  const PatchSteps* steps = nullptr;
};

// One set of the stack: its patch files that name the game file, in the order the run applies
// them, and the sets (their places in the stack, each before this one) its author wrote it on
// top of. Its keys name lines of the file as those sets (and the sets they were written on top
// of) left it, applied in the stack's order over the game as shipped; with none named, of the
// game as shipped. A set that is not applied (one taken back that a later set was written on
// top of) changes nothing: it only gives those that name it their reading, and the later set's
// lines that name a line it added are left out as conflicts with it.
struct SetOnFile {
  std::vector<PatchOnFile> patches;
  std::vector<size_t> writtenOnTopOf;
  bool applied = true;
};

// Where a set's operation line is: its patch file (in SetOnFile::patches), its step and the
// patch file's line.
struct StepPlace {
  size_t patch = 0;
  size_t step = 0;
  uint32_t lineNumber = 0;
};

// Two sets that change the same line of the game, or add lines at the same place. The later set
// is the one carried; earlierSet is the other's place in the stack.
struct KeyConflict {
  enum class Kind : uint8_t {
    kReplaceOfReplaced,  // both replace the line: the later set's line is the one that stays
    // The earlier removed the line (or added it and is not applied): the Replace does nothing.
    kReplaceOfRemoved,
    kRemoveOfReplaced,  // the earlier replaced the line: the later removes it
    kRemoveOfRemoved,   // both remove the line (or as above): the later Remove does nothing
    // Both insert lines between the same two lines: the later set's go after the earlier's.
    kInsertAtSamePlace,
    // A line one of them appended is in a script the other renumbers: an appended line keeps the
    // key it was written with, so it moves or not by the order the sets are applied in.
    kAppendedLineRenumbered,
    // The line, or the place, can not be named by a key on the file as the earlier sets left it
    // (a line before it holds the same key): the operation does nothing.
    kNoKeyNamesIt,
  } kind;
  StepPlace place;
  std::u16string key;  // the key as the later set's author wrote it ("1;4")
  size_t earlierSet = 0;
};

// An operation line that its author's own reading of the file refuses (the reason the operation
// gives): applied alone, the set fails there.
struct CarryFailure {
  StepPlace place;
  LineFailure failure;
};

// A recording name a carried line gives and the name its author's key gives: the new recording
// ("...@Add.wav") the set's folder brings under the author's name, or the name under which a
// removed or replaced line's recording is listed for deletion ("...@Remove.wav").
struct CarriedRecordingName {
  std::u16string carried;
  std::u16string authored;
};

// What one set of the stack is applied with.
struct CarriedSet {
  // For each of its patch files: the steps to apply instead of the ones walked, or none when
  // every step stays as it was (always so for the first set of a stack on the game as shipped).
  // A carried step keeps its fix and line number; its key is the one the line it means holds.
  // An operation that does nothing where it is carried to (see KeyConflict) is left out.
  std::vector<std::optional<PatchSteps>> patches;
  std::vector<KeyConflict> conflicts;  // in the order of its steps
  std::vector<CarryFailure> failures;
  std::vector<CarriedRecordingName> recordingNames;
};

// Carries the keys of every set of the stack, in order, through those before it, on the copy of
// the game file whose lines as shipped are shipped. The result has one CarriedSet per set.
// The run applying a new set over the applied ones takes the last; a rebuild of the history
// takes them all.
std::vector<CarriedSet> CarryKeys(const KeyedLines& shipped, const std::vector<SetOnFile>& stack);

// The recording map of a run that applied carried steps, given the names the set's authors
// wrote: each new recording ("...@Add.wav") a carried line takes is the file its author's key
// names in the set's folder, and each deletion is listed under the author's key.
void UseAuthoredRecordingNames(const std::vector<CarriedRecordingName>& names,
                               AudioFileMap* audioFileMap);

}  // namespace tavro
