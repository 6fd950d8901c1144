#include "record/history.h"

#include <algorithm>
#include <utility>

namespace tavro {
namespace {

// The set taken back leaves the history; the version it replaced, if any, is applied again
// where it stood before the new version took its place: the game is then exactly what it was
// before the update.
void TakeBack(uint32_t takenBack, std::vector<AppliedPatchSet>* applied) {
  const auto taken = std::find_if(applied->begin(), applied->end(),
                                  [&](const auto& set) { return set.kept == takenBack; });
  if (taken == applied->end()) return;
  const auto before = std::find_if(applied->begin(), applied->end(),
                                   [&](const auto& set) { return set.replacedBy == takenBack; });
  if (before != applied->end()) before->replacedBy = 0;
  applied->erase(taken);
}

// A new version takes the place of the old one, which stays to be put back by its take-back;
// the version before the old one goes (only the last two versions of a set are kept).
void Replace(uint32_t old, uint32_t newVersion, std::vector<AppliedPatchSet>* applied) {
  std::erase_if(*applied, [&](const AppliedPatchSet& set) {
    return set.replacedBy == old && set.replacedBy != 0;
  });
  for (AppliedPatchSet& set : *applied) {
    if (set.kept == old) set.replacedBy = newVersion;
  }
}

void AddApplied(const RunRecord& record, std::vector<AppliedPatchSet>* applied) {
  const auto isNew = [&](const AppliedPatchSet& set) {
    return set.patchSet == record.patchSet && set.kept == record.keptAs;
  };
  // A settled run may have come this far before: the set is added once.
  const bool added = std::any_of(applied->begin(), applied->end(), isNew);
  if (record.keptAs == 0 && record.takeBack == 0) {
    // A run recorded by an earlier version of the tool, which kept nothing of the set.
    std::erase_if(*applied,
                  [&](const AppliedPatchSet& old) { return old.patchSet == record.patchSet; });
    AppliedPatchSet set;
    set.patchSet = record.patchSet;
    set.gameFiles = record.patchedFiles;
    applied->push_back(std::move(set));
  } else if (record.keptAs != 0 && !added) {
    AppliedPatchSet set;
    set.patchSet = record.patchSet;
    set.kept = record.keptAs;
    set.appliedAt = record.appliedAt;
    set.patchDirectory = record.patchDirectory;
    set.recordings = record.recordings;
    for (const std::u16string& file : record.setFiles) set.gameFiles.emplace_back(file, 0);
    applied->push_back(std::move(set));
  }
}

}  // namespace

std::map<std::u16string, uint64_t> LastLeft(const std::vector<AppliedPatchSet>& applied) {
  std::map<std::u16string, uint64_t> lastLeft;
  for (const AppliedPatchSet& set : applied) {
    if (!set.Applied()) continue;
    for (const auto& [file, digest] : set.gameFiles) lastLeft[file] = digest;
  }
  return lastLeft;
}

const AppliedPatchSet* LastApplied(const std::vector<AppliedPatchSet>& history,
                                   std::optional<uint64_t> digest) {
  const AppliedPatchSet* set = nullptr;
  for (const AppliedPatchSet& candidate : history) {
    if (candidate.Applied() && (!digest || candidate.patchSet == *digest)) set = &candidate;
  }
  return set;
}

AfterRun HistoryAfterRun(const RunRecord& record, std::vector<AppliedPatchSet> applied) {
  if (record.takeBack != 0 && record.keptAs == 0) {
    TakeBack(record.takeBack, &applied);
  } else if (record.takeBack != 0) {
    Replace(record.takeBack, record.keptAs, &applied);
  }
  AddApplied(record, &applied);
  // Each game file the run wrote holds what the last set that changes it leaves.
  AfterRun after;
  for (const auto& [file, digest] : record.patchedFiles) {
    bool found = false;
    for (auto set = applied.rbegin(); set != applied.rend() && !found; ++set) {
      if (!set->Applied()) continue;
      for (auto& [setFile, setDigest] : set->gameFiles) {
        if (setFile == file) {
          setDigest = digest;
          found = true;
        }
      }
    }
    if (!found) after.originalsNotNeeded.push_back(file);
  }
  after.nothingKept = applied.empty();
  after.applied = std::move(applied);
  return after;
}

Staying SetsStaying(const std::vector<AppliedPatchSet>& applied, const AppliedPatchSet& takeBack,
                    bool withNewVersion) {
  Staying staying;
  for (const AppliedPatchSet& set : applied) {
    const bool stays = set.Applied() ? set.kept != takeBack.kept
                                     : !withNewVersion && set.replacedBy == takeBack.kept;
    if (set.kept == 0 || !stays) continue;
    staying.sets.push_back(&set);
    for (const auto& [file, digest] : set.gameFiles) staying.files.insert(file);
  }
  return staying;
}

std::vector<AppliedPatchSet> ForgetGameFiles(std::vector<AppliedPatchSet> applied,
                                             const std::vector<std::u16string>& gameFiles) {
  const std::set<std::u16string> back(gameFiles.begin(), gameFiles.end());
  for (AppliedPatchSet& set : applied) {
    std::erase_if(set.gameFiles, [&](const auto& file) { return back.count(file.first) != 0; });
  }
  std::erase_if(applied, [](const AppliedPatchSet& set) { return set.gameFiles.empty(); });
  return applied;
}

std::vector<AppliedPatchSet> HistoryBeforeTakeBack(const RunRecord& record,
                                                   std::vector<AppliedPatchSet> applied) {
  const auto taken = [&](const AppliedPatchSet& set) { return set.kept == record.takeBack; };
  if (std::none_of(applied.begin(), applied.end(), taken)) {
    AppliedPatchSet set;
    set.patchSet = record.patchSet;
    set.kept = record.takeBack;
    set.patchDirectory = record.patchDirectory;
    applied.insert(
        std::find_if(applied.begin(), applied.end(),
                     [&](const AppliedPatchSet& later) { return later.kept > record.takeBack; }),
        std::move(set));
  }
  return applied;
}

}  // namespace tavro
