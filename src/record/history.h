// The history of applied sets as plain values: which set is applied, what each game file held
// after its last set, the list after a run. No file system and no console: the runs act on it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "record/run_record.h"

namespace tavro {

// What each game file of the history held after the last applied set that changed it.
std::map<std::u16string, uint64_t> LastLeft(const std::vector<AppliedPatchSet>& applied);

// The last set of the history that is applied; with a digest, the last applied set of that
// digest. Null for none.
const AppliedPatchSet* LastApplied(const std::vector<AppliedPatchSet>& history,
                                   std::optional<uint64_t> digest = std::nullopt);

// The history after the run of record, and what it no longer needs kept, for the caller to
// delete.
struct AfterRun {
  // The set taken back left out, and the version it replaced applied again where it stood; the
  // set applied added (for a new version, the old one marked replaced and the version before
  // that left out); each game file the run wrote given its digest in the last set that changes
  // it.
  std::vector<AppliedPatchSet> applied;
  // The game files the run wrote that no applied set changes any more: their kept originals.
  std::vector<std::u16string> originalsNotNeeded;
  // No set is applied any more: nothing kept is needed.
  bool nothingKept = false;
};
// Done again on the history it gave (a settled run finished anew), it gives the same.
AfterRun HistoryAfterRun(const RunRecord& record, std::vector<AppliedPatchSet> applied);

// The history as the take-back that record recorded (record.takeBack) found it, from
// the history now: a take-back cut off after it wrote its new history left the set out already,
// and it stands again where its number puts it (numbers grow with the sets applied, in the
// history's order). Which set a take-back asked for again names is told against it.
std::vector<AppliedPatchSet> HistoryBeforeTakeBack(const RunRecord& record,
                                                   std::vector<AppliedPatchSet> applied);

// The sets a game is rebuilt with, in their order, when takeBack is taken back: the version it
// replaced comes back where it stood, unless a new version takes its place. Sets kept by no
// folder cannot be rebuilt and are left out. And the game files they change.
struct Staying {
  std::vector<const AppliedPatchSet*> sets;
  std::set<std::u16string> files;
};
Staying SetsStaying(const std::vector<AppliedPatchSet>& applied, const AppliedPatchSet& takeBack,
                    bool withNewVersion);

// The history without the game files given (which hold their originals again): no set is
// applied to them any more, and a set whose files all went so leaves the history.
std::vector<AppliedPatchSet> ForgetGameFiles(std::vector<AppliedPatchSet> applied,
                                             const std::vector<std::u16string>& gameFiles);

}  // namespace tavro
