#include "run/rebuild.h"

#include <string_view>

#include "backup/backup.h"
#include "base/utf8.h"
#include "content/recording_names.h"
#include "log/log.h"
#include "patch/apply_set.h"
#include "platform/path.h"
#include "search/file_search.h"
#include "search/tree_model.h"

namespace tavro {

void Rebuild::PutBackOriginals(const std::vector<std::u16string>& gameFiles,
                               const std::vector<KeptRecording>& recordings) {
  for (const std::u16string& file : gameFiles) {
    if (kept_.HasOriginal(file)) {
      overlay_.LinkReplacing(kept_.OriginalOf(file), JoinPath(gameDirectory_, file));
    }
  }
  const std::u16string audio = AudioDirectory(gameDirectory_);
  for (const KeptRecording& recording : recordings) {
    if (recording.kept) {
      overlay_.LinkReplacing(kept_.RecordingOriginal(recording.name),
                             JoinPath(audio, recording.name));
    } else {
      overlay_.DeleteFile(JoinPath(audio, recording.name));
    }
  }
}

bool Rebuild::Apply(const std::u16string& patchDirectory, std::vector<PreparedPatch> prepared,
                    Applied* applied, std::vector<std::u16string>* failure,
                    const StackedSteps* carried) {
  StagingCheck check(fs_, patchDirectory, gameDirectory_);
  Patcher patcher(gameDirectory_, fs_, [&] { return check.RecordingsMayBeStaged(); });
  if (prepared.empty()) {
    // A set whose kept patch files cannot be read would rebuild as a set that changed nothing.
    if (std::u16string why; !sets_.SetReadable(patchDirectory, &why)) {
      keptUnreadable_ = true;
      failure->push_back(why);
      return false;
    }
    const std::vector<std::u16string> patchFiles = FindPatchFiles(fs_, patchDirectory);
    // Every kept set has one; none found means its files are not where they are looked for.
    if (patchFiles.empty()) {
      keptUnreadable_ = true;
      failure->push_back(u"no patch file is kept in '" + patchDirectory + u"'");
      return false;
    }
    prepared = PrepareSet(patcher, patchFiles);
  }
  std::vector<std::u16string> paths;
  for (const PreparedPatch& patch : prepared) paths.push_back(patch.path);
  patcher.NoteNewRecordingSources(AnyBelowTheTop(patchDirectory, paths));
  if (carried != nullptr) carried->UseIn(patcher);
  // Nothing of the way is shown: the take-back tells only what stops it.
  ApplyProgress unseen;
  PatchFailure failed{};
  if (!ApplySet(patcher, std::move(prepared), unseen, &failed)) {
    // The kept copy's path means nothing to the player; the set's own name for it does.
    std::u16string where =
        u"in its patch file '" + RelativePath(patchDirectory, failed.patchFile) + u"'";
    if (failed.lineNumber != 0) {
      where += u", line " + Utf8ToUtf16(std::to_string(failed.lineNumber));
    }
    failure->push_back(where + u":");
    // The caller puts each line after its own "!! ".
    for (const std::u16string& line : PatchFailureLines(failed)) {
      failure->push_back(line.substr(kErrorMark.size()));
    }
    return false;
  }
  if (carried != nullptr) patcher.UseAuthoredRecordingNames(carried->RecordingNames());
  StagingPlan plan;
  StagingFailure stagingFailure;
  StagingProgress done;
  if (!PlanStaging(patchDirectory, gameDirectory_, patcher.GetAudioFileMap(), fs_, &plan,
                   &stagingFailure, &patcher.GetNewRecordingSources()) ||
      !BringInAndPark(patchDirectory, gameDirectory_, plan, fs_, &done, &stagingFailure) ||
      !GiveFinalNames(gameDirectory_, plan, fs_, &stagingFailure)) {
    failure->push_back(u"could not move '" + stagingFailure.from + u"' to '" + stagingFailure.to +
                       u"': " + stagingFailure.reason);
    return false;
  }
  for (const auto& [file, digest] : patcher.WrittenFiles()) {
    applied->files.push_back(RelativePath(gameDirectory_, file));
    written_[file] = digest;
  }
  RemoveBackups(fs_, gameDirectory_, applied->files);
  applied->recordings = plan.finals.size();
  return true;
}

std::map<std::u16string, std::optional<std::u16string>> Rebuild::Recordings() const {
  std::map<std::u16string, std::optional<std::u16string>> names;
  const std::u16string audio =
      OverlayFileSystem::Normalize(AudioDirectory(gameDirectory_)) + std::u16string(kSeparator);
  for (const OverlayFileSystem::Change& change : overlay_.Changes()) {
    if (!change.path.starts_with(audio)) continue;
    const std::u16string name = change.path.substr(audio.size());
    if (name.find(kPathSeparator) != std::u16string::npos) continue;
    switch (change.kind) {
      case OverlayFileSystem::Change::Kind::kDeleted:
        names[name] = std::nullopt;
        break;
      case OverlayFileSystem::Change::Kind::kSameAs:
        names[name] = change.source;
        break;
      case OverlayFileSystem::Change::Kind::kWritten:
        // Recordings are only ever copied and moved; written bytes name no file to take.
        names[name] = u"";
        break;
    }
  }
  return names;
}

bool PlanRecordings(const std::map<std::u16string, std::optional<std::u16string>>& now,
                    const std::map<std::u16string, std::optional<std::u16string>>& wanted,
                    const std::u16string& gameDirectory, FileSystem& fs, StagingPlan* plan,
                    std::u16string* why) {
  const std::u16string audio = AudioDirectory(gameDirectory);
  // Names compared as the file system compares them.
  const TreeModel folder(fs, audio, RecordFolder::kSearched, NameRule::kAsFileSystem);
  const auto isPresent = [&](const std::u16string& name) { return folder.TakenAtTop(name); };
  const std::u16string audioPrefix =
      OverlayFileSystem::Normalize(audio) + std::u16string(kSeparator);
  // A name neither rebuild changed holds its own file.
  const auto holds = [&](const std::map<std::u16string, std::optional<std::u16string>>& state,
                         const std::u16string& name) -> std::optional<std::u16string> {
    const auto found = state.find(name);
    if (found != state.end()) return found->second;
    if (isPresent(name)) return audioPrefix + name;
    return std::nullopt;
  };
  std::set<std::u16string> names;
  for (const auto& [name, source] : now) names.insert(name);
  for (const auto& [name, source] : wanted) names.insert(name);
  std::vector<std::u16string> changing;
  std::map<std::u16string, std::u16string> whereNow;  // a file's bytes -> the name holding them
  for (const std::u16string& name : names) {
    const std::optional<std::u16string> current = holds(now, name);
    if (current == holds(wanted, name)) continue;
    changing.push_back(name);
    if (current) whereNow.emplace(*current, name);
  }
  const auto free = [&](const std::u16string& name) {
    if (!isPresent(name)) return true;
    *why = u"a file of that name is already there: '" + JoinPath(audio, name) + u"'";
    return false;
  };
  std::set<std::u16string> moved;
  const std::u16string gamePrefix =
      OverlayFileSystem::Normalize(gameDirectory) + std::u16string(kSeparator);
  for (const std::u16string& name : changing) {
    const std::optional<std::u16string> source = holds(wanted, name);
    if (!source) continue;
    if (source->empty() || !source->starts_with(gamePrefix)) {
      *why = u"the recording '" + JoinPath(audio, name) + u"' has no file to come from";
      return false;
    }
    const auto from = whereNow.find(*source);
    if (from != whereNow.end() && moved.insert(from->second).second) {
      // Its bytes are in the audio folder already, under a name that changes: it moves.
      const std::u16string parked = ParkingName(from->second, false);
      if (!free(parked)) return false;
      plan->parks.push_back({from->second, parked});
      plan->finals.push_back({parked, name});
      continue;
    }
    std::u16string restored = name;
    restored += kRestoreParkingSuffix;
    if (!free(restored)) return false;
    plan->restores.push_back({source->substr(gamePrefix.size()), restored});
    plan->finals.push_back({restored, name});
  }
  for (const std::u16string& name : changing) {
    if (!holds(now, name) || moved.count(name) != 0) continue;
    const std::u16string parked = ParkingName(name, true);
    if (!free(parked)) return false;
    plan->parks.push_back({name, parked});
    plan->finals.push_back({parked, {}});
  }
  // Every name a final step gives is free by then: each name that changes was parked in passes 2
  // and 3, before any final step, or held nothing.
  return true;
}

}  // namespace tavro
