// A set's steps carried through the sets applied before it (patch/carried_keys.h), for every copy
// of its game files that one of them changed: what the Patcher patches each copy with
// (Patcher::SetCarriedSteps), the recording names its authors' keys give, and the conflicts with
// the earlier sets, each worded for the console. The player's run carries its new set over the
// history; the history's rebuild carries each set that stays over those before it.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "patch/carried_keys.h"
#include "patch/patcher.h"
#include "platform/file_system.h"
#include "record/set_stack.h"

namespace tavro {

// Two sets that change the same line of a game file, or add lines at one place.
struct StackConflict {
  KeyConflict::Kind kind;
  std::u16string later;     // the set carried, by its folder
  std::u16string earlier;   // the set before it, by its folder
  std::u16string gameFile;  // the copy, relative to the game folder
  std::u16string key;       // as the later set's author wrote it
};

// The console line of a conflict ("-> ..."): the run goes on.
std::u16string ConflictLine(const StackConflict& conflict);

class StackedSteps {
 public:
  // Carries the set at place of stack through the sets before it, on every copy of its game
  // files that one of them changed. False, with why, when the lines a copy had as shipped
  // cannot be read. A set no earlier set shares a copy with is applied as walked.
  bool Carry(SetStack& stack, size_t place, const std::u16string& gameDirectory,
             std::u16string* why);

  // Whether any copy is patched with carried steps.
  bool Any() const { return !steps_.empty(); }
  // Makes the Patcher patch each copy with its carried steps; this must outlive its use there.
  void UseIn(Patcher& patcher) const;
  // The names the set's authors' keys give to the recordings the carried lines name, for
  // Patcher::UseAuthoredRecordingNames once the set is applied.
  const std::vector<CarriedRecordingName>& RecordingNames() const { return recordingNames_; }
  // In the order of the copies and of the set's steps.
  const std::vector<StackConflict>& Conflicts() const { return conflicts_; }

 private:
  std::u16string gameDirectory_;
  // By patch file (its path as the set's patches give it) and copy (relative).
  std::map<std::pair<std::u16string, std::u16string>, CarriedSteps> steps_;
  std::deque<PatchSteps> owned_;
  std::vector<CarriedRecordingName> recordingNames_;
  std::vector<StackConflict> conflicts_;
};

}  // namespace tavro
