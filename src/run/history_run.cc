#include "run/history_run.h"

#include <algorithm>
#include <map>
#include <set>

#include "backup/backup.h"
#include "base/digest.h"
#include "base/utf8.h"
#include "content/recording_names.h"
#include "platform/overlay_file_system.h"
#include "platform/path.h"
#include "run/run_phases.h"
#include "search/file_search.h"
#include "search/tree_model.h"

namespace tavro {
namespace {

// Keeps what a rebuild's Patcher says, for the lines of a failure.
class KeptConsole : public Console {
 public:
  void Write(std::string_view bytes) override { output_ += bytes; }
  void Flush() override {}
  void WaitForKey() override {}
  // The lines that tell what went wrong.
  std::vector<std::u16string> FailureLines() const {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start < output_.size()) {
      size_t end = output_.find('\n', start);
      if (end == std::string::npos) end = output_.size();
      std::string_view line(output_.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.starts_with("!!")) lines.push_back(Utf8ToUtf16(line.substr(3)));
      start = end + 1;
    }
    return lines;
  }

 private:
  std::string output_;
};

// The game rebuilt in memory, on an overlay over the real folders, from the kept originals with
// a list of sets applied in order: the same Patcher and staging as a run, changing nothing on
// disk.
class Rebuild {
 public:
  Rebuild(FileSystem& fs, const std::u16string& gameDirectory, KeptStore& kept)
      : overlay_(fs), gameDirectory_(gameDirectory), kept_(kept) {}

  void PutBackOriginals(const std::vector<std::u16string>& gameFiles,
                        const std::vector<KeptRecording>& recordings) {
    for (const std::u16string& file : gameFiles) {
      if (kept_.HasOriginal(file)) {
        overlay_.LinkReplacing(kept_.OriginalOf(file), InFolder(gameDirectory_, file));
      }
    }
    const std::u16string audio = AudioDirectory(gameDirectory_);
    for (const KeptRecording& recording : recordings) {
      if (recording.kept) {
        overlay_.LinkReplacing(kept_.RecordingOriginal(recording.name),
                               InFolder(audio, recording.name));
      } else {
        overlay_.DeleteFile(InFolder(audio, recording.name));
      }
    }
  }

  // What applying one set left: the game files it wrote (relative) with their digests, and how
  // many recordings it staged.
  struct Applied {
    std::vector<std::u16string> files;
    uint64_t recordings = 0;
  };
  // Applies the set in patchDirectory as a run would; false with the lines of the failure.
  bool Apply(const std::u16string& patchDirectory, Applied* applied,
             std::vector<std::u16string>* failure) {
    KeptConsole console;
    Log log(console);
    StagingCheck check(overlay_, patchDirectory, gameDirectory_);
    Patcher patcher(gameDirectory_, overlay_, log, [&] { return check.RecordingsMayBeStaged(); });
    const std::vector<std::u16string> patchFiles = FindPatchFiles(overlay_, patchDirectory);
    std::vector<PreparedPatch> prepared(patchFiles.size());
    for (size_t i = 0; i < patchFiles.size(); ++i) {
      if (!patcher.Prepare(patchFiles[i], &prepared[i])) {
        prepared.resize(i + 1);
        break;
      }
    }
    for (PreparedPatch& patch : prepared) {
      if (!patcher.ProcessPatchFile(std::move(patch))) {
        *failure = console.FailureLines();
        // The kept copy's path means nothing to the player; the set's own name for it does.
        const PatchFailure& failed = patcher.LastFailure();
        std::u16string where =
            u"in its patch file '" + Relative(patchDirectory, failed.patchFile) + u"'";
        if (failed.lineNumber != 0) {
          where += u", line " + Utf8ToUtf16(std::to_string(failed.lineNumber));
        }
        failure->insert(failure->begin(), where + u":");
        return false;
      }
    }
    if (!patcher.PublishAll()) {
      *failure = console.FailureLines();
      return false;
    }
    StagingPlan plan;
    StagingFailure stagingFailure;
    StagingProgress done;
    if (!PlanStaging(patchDirectory, gameDirectory_, patcher.GetAudioFileMap(), overlay_, &plan,
                     &stagingFailure) ||
        !BringInAndPark(patchDirectory, gameDirectory_, plan, overlay_, &done, &stagingFailure) ||
        !GiveFinalNames(gameDirectory_, plan, overlay_, &stagingFailure)) {
      failure->push_back(u"could not move '" + stagingFailure.from + u"' to '" + stagingFailure.to +
                         u"': " + stagingFailure.reason);
      return false;
    }
    for (const auto& [file, digest] : patcher.WrittenFiles()) {
      applied->files.push_back(Relative(gameDirectory_, file));
    }
    RemoveBackups(overlay_, gameDirectory_, applied->files);
    applied->recordings = plan.finals.size();
    return true;
  }

  OverlayFileSystem& Fs() { return overlay_; }

  // What each recording name the rebuild changed holds: the normalized path of the file whose
  // bytes it has, or nothing for a name that is free.
  std::map<std::u16string, std::optional<std::u16string>> Recordings() const {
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

 private:
  OverlayFileSystem overlay_;
  const std::u16string& gameDirectory_;
  KeptStore& kept_;
};

// Works out the staging that takes the audio folder from what the current sets left (now) to
// what the rebuild left (wanted): a recording that only changes its name is moved, one that
// comes back from the kept files is restored (a second name or a copy), one that goes is
// deleted. False, with why, when a name the plan needs is taken or a source lies outside the
// game folder.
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
    *why = u"a file of that name is already there: '" + InFolder(audio, name) + u"'";
    return false;
  };
  std::set<std::u16string> moved;
  const std::u16string gamePrefix =
      OverlayFileSystem::Normalize(gameDirectory) + std::u16string(kSeparator);
  for (const std::u16string& name : changing) {
    const std::optional<std::u16string> source = holds(wanted, name);
    if (!source) continue;
    if (source->empty() || !source->starts_with(gamePrefix)) {
      *why = u"the recording '" + InFolder(audio, name) + u"' has no file to come from";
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

}  // namespace

std::u16string PatchRun::SetName(const AppliedPatchSet& set) const {
  return u"'" + set.patchDirectory + u"' (applied " + AppliedAtText(set.appliedAt) + u")";
}

int32_t PatchRun::Undo(bool ofPatchDirectory) {
  if (!SettleInterruptedRun()) return EndFailedRun(Failure::kRefused);
  if (finishedTakeBack_) {
    // The player asks again for the take-back that was cut off: finishing it was what was asked.
    log_.WaitForKey();
    log_.EndLine();
    log_.Line(u"-> The patch has been taken back.");
    return 0;
  }
  std::u16string damagedFile;
  std::string why;
  if (store_.LoadApplied(&applied_, &damagedFile, &why) == RecordStore::Load::kDamaged) {
    ReportDamagedRecord(damagedFile, why);
    return EndFailedRun(Failure::kRefused);
  }
  const AppliedPatchSet* set = nullptr;
  for (const AppliedPatchSet& candidate : applied_) {
    if (candidate.Applied()) set = &candidate;
  }
  if (ofPatchDirectory) {
    set = nullptr;
    patchFiles_ = FindPatchFiles(fs_, patchDirectory_);
    for (const std::u16string& patchFile : patchFiles_) {
      prepared_.emplace_back();
      patcher_.Prepare(patchFile, &prepared_.back());
    }
    // The same set by its files, or else the last set applied from that folder (its files
    // edited since).
    const uint64_t digest = PatchSetDigest(prepared_);
    for (const AppliedPatchSet& candidate : applied_) {
      if (candidate.patchSet == digest && candidate.Applied()) set = &candidate;
    }
    for (auto candidate = applied_.rbegin(); candidate != applied_.rend() && set == nullptr;
         ++candidate) {
      if (candidate->Applied() && SameFolder(fs_, candidate->patchDirectory, patchDirectory_)) {
        set = &*candidate;
      }
    }
    if (set == nullptr) {
      log_.Line(u"!! No patch applied to the game '", gameDirectory_, u"' came from '",
                patchDirectory_, u"'.");
      log_.Line(u"!! Nothing was changed. '-list' shows the patches applied to the game.");
      return EndFailedRun(Failure::kRefused);
    }
  } else if (set == nullptr) {
    log_.Line(u"!! No patch has been applied to the game '", gameDirectory_,
              u"': there is nothing to take back.");
    return EndFailedRun(Failure::kRefused);
  }
  if (set->kept == 0) {
    log_.Line(
        u"!! That patch was applied by an earlier version of the tool, which kept nothing to take "
        u"it back with.");
    log_.Line(u"!! Nothing was changed. Repair or reinstall the game to remove it.");
    return EndFailedRun(Failure::kRefused);
  }
  const AppliedPatchSet takeBack = *set;
  log_.Line(u"-> Taking back the patch ", SetName(takeBack), u"........");
  for (const AppliedPatchSet& before : applied_) {
    if (before.replacedBy == takeBack.kept) {
      log_.Line(u"-> The version it replaced, ", SetName(before), u", is applied again.");
    }
  }
  return RewriteHistory(takeBack, false);
}

int32_t PatchRun::Update() {
  log_.Line(u"-> This patch is a new version of the patch ", SetName(*newVersionOf_),
            u": that one is taken back first.");
  return RewriteHistory(*newVersionOf_, true);
}

int32_t PatchRun::RewriteHistory(const AppliedPatchSet& takeBack, bool withNewVersion) {
  // Every game file of the history must hold what the last set that changed it left: a take-back
  // never writes over what a game's updater or the player put there.
  std::set<std::u16string> historyFiles;
  for (const AppliedPatchSet& set : applied_) {
    for (const auto& [file, digest] : set.gameFiles) historyFiles.insert(file);
  }
  std::vector<std::u16string> reinstalled;
  if (!HistoryStillHolds({historyFiles.begin(), historyFiles.end()}, &reinstalled)) {
    return EndFailedRun(Failure::kRefused);
  }
  if (!reinstalled.empty()) {
    log_.Line(
        u"!! These game files hold their original bytes again: the game was repaired or "
        u"reinstalled since the patches were applied:");
    for (const std::u16string& file : reinstalled) {
      log_.Line(u"!! '", InFolder(gameDirectory_, file), u"'");
    }
    log_.Line(u"!! Nothing was changed. Run again each patch you want: the tool applies it anew.");
    return EndFailedRun(Failure::kRefused);
  }
  std::vector<KeptRecording> recordings;
  std::string why;
  if (!kept_.LoadRecordings(&recordings, &why)) {
    ReportDamagedRecord(kept_.RecordingsFile(), why);
    return EndFailedRun(Failure::kRefused);
  }
  if (withNewVersion && !KeepSetFiles()) {
    ReportRecordNotWritten();
    return EndFailedRun(Failure::kRefused);
  }
  const auto refuse = [&]() {
    if (withNewVersion) kept_.RemoveSetFiles(record_.keptAs);
    return EndFailedRun(Failure::kRefused);
  };

  // The game as it would be: the originals, the sets that stay, the new version last.
  Rebuild wanted(fs_, gameDirectory_, kept_);
  wanted.PutBackOriginals({historyFiles.begin(), historyFiles.end()}, recordings);
  std::set<std::u16string> rebuiltFiles = historyFiles;
  std::vector<std::u16string> failure;
  Rebuild::Applied applied;
  for (const AppliedPatchSet& set : applied_) {
    // The set taken back goes, and the version it replaced comes back where it stood; a new
    // version goes last.
    const bool stays = set.Applied() ? set.kept != takeBack.kept
                                     : !withNewVersion && set.replacedBy == takeBack.kept;
    if (set.kept == 0 || !stays) continue;
    applied = {};
    if (!wanted.Apply(kept_.SetFolder(set.kept), &applied, &failure)) {
      log_.Line(u"!! The patch ", SetName(set), u" cannot be applied any more without the patch ",
                SetName(takeBack), u":");
      for (const std::u16string& line : failure) log_.Line(u"!! ", line);
      log_.Line(u"!! Nothing was changed.");
      return refuse();
    }
    rebuiltFiles.insert(applied.files.begin(), applied.files.end());
  }
  if (withNewVersion) {
    applied = {};
    if (!wanted.Apply(kept_.SetFolder(record_.keptAs), &applied, &failure)) {
      log_.Line(u"!! The new version cannot be applied:");
      for (const std::u16string& line : failure) log_.Line(u"!! ", line);
      log_.Line(u"!! Nothing was changed: the version applied before stays applied.");
      return refuse();
    }
    rebuiltFiles.insert(applied.files.begin(), applied.files.end());
    record_.setFiles = applied.files;
    record_.recordings = applied.recordings;
  }

  // The recordings, from what the sets applied now left to what the rebuild left.
  if (!recordings.empty() || !wanted.Recordings().empty()) {
    Rebuild now(fs_, gameDirectory_, kept_);
    now.PutBackOriginals({historyFiles.begin(), historyFiles.end()}, recordings);
    for (const AppliedPatchSet& set : applied_) {
      if (set.kept == 0 || !set.Applied()) continue;
      applied = {};
      if (!now.Apply(kept_.SetFolder(set.kept), &applied, &failure)) {
        log_.Line(u"!! The patches applied to the game cannot be rebuilt from what was kept: ",
                  SetName(set), u":");
        for (const std::u16string& line : failure) log_.Line(u"!! ", line);
        log_.Line(u"!! Nothing was changed.");
        return refuse();
      }
    }
    std::u16string why16;
    if (!PlanRecordings(now.Recordings(), wanted.Recordings(), gameDirectory_, fs_,
                        &record_.staging, &why16)) {
      log_.Line(u"!! The recordings cannot be put back: ", why16, u".");
      log_.Line(u"!! Nothing was changed.");
      return refuse();
    }
  }

  // The game files that differ from what the rebuild holds are written. What each holds now is
  // known for the files of the history (checked above to hold what their last set left); only
  // the files a new version adds are read for it. The rebuilt bytes are taken from the rebuild
  // one file at a time, here for their digest and again when written, so that a big game file
  // is not held twice more.
  const std::map<std::u16string, uint64_t> lastLeft = LastLeft();
  std::vector<std::u16string> toWrite;
  std::string bytes;
  for (const std::u16string& file : rebuiltFiles) {
    const std::u16string path = InFolder(gameDirectory_, file);
    if (wanted.Fs().ReadWholeFile(path, &bytes) != ReadStatus::kOk) continue;
    const uint64_t digest = Digest(bytes);
    record_.patchedFiles.emplace_back(file, digest);
    const auto left = lastLeft.find(file);
    if (left != lastLeft.end() && left->second == digest) continue;
    if (left == lastLeft.end() && fs_.ReadWholeFile(path, &bytes) == ReadStatus::kOk &&
        Digest(bytes) == digest) {
      continue;
    }
    record_.backups.push_back(file);
    if (fs_.IsReadOnly(path)) record_.readOnly.push_back(file);
    toWrite.push_back(path);
  }
  std::string().swap(bytes);

  record_.patchDirectory = withNewVersion ? patchDirectory_ : takeBack.patchDirectory;
  if (!withNewVersion) record_.patchSet = takeBack.patchSet;
  record_.takeBack = takeBack.kept;
  if (!store_.SaveRun(record_)) {
    ReportRecordNotWritten();
    return refuse();
  }
  Failure failed = Failure::kRefused;
  if (!WriteRebuiltFiles(toWrite, wanted.Fs(), &failed) ||
      !StagePlanned(&failed, /*keepSetFiles=*/false)) {
    return EndFailedRun(failed);
  }
  return Finish(withNewVersion
                    ? u"-> The patch has been successfully applied. Enjoy playing the game !"
                    : u"-> The patch has been taken back.");
}

bool PatchRun::WriteRebuiltFiles(const std::vector<std::u16string>& paths,
                                 ReadableFileSystem& rebuilt, Failure* failure) {
  if (paths.empty()) return true;
  *failure = Failure::kPatchFiles;
  Backups backups(fs_);
  backups.MakeAhead(paths);
  std::string bytes;
  std::vector<std::u16string> sealed;
  for (const std::u16string& path : paths) {
    // A backup made ahead is a second name of the file: only a copy needs the bytes.
    if (!backups.Made(path)) fs_.ReadWholeFile(path, &bytes);
    if (backups.Make(path, bytes) != Backups::Result::kMade) {
      log_.Line(u"!! failed to write backup file", u"'", BackupName(path), u"'.");
      log_.Line(u"!! make sure that you have the permission to write the data.");
      return false;
    }
    reached_.push_back(path);
    std::unique_ptr<AtomicFile> file = fs_.CreateAtomicFile(path);
    if (rebuilt.ReadWholeFile(path, &bytes) != ReadStatus::kOk || !file || !file->Write(bytes) ||
        !file->Seal()) {
      log_.Line(u"!! failed to write patched game file", u"'", path, u"'.");
      log_.Line(u"!! make sure that you have the permission to write the data.");
      return false;
    }
    sealed.push_back(file->TemporaryPath());
    rewritten_.push_back(std::move(file));
  }
  std::string().swap(bytes);
  std::set<std::u16string> folders;
  for (const std::u16string& path : paths) {
    folders.insert(path.substr(0, path.rfind(kPathSeparator)));
  }
  bool published = fs_.MakeDurable(sealed);
  for (size_t i = 0; i < rewritten_.size() && published; ++i) {
    published = rewritten_[i]->Publish();
    if (!published) {
      log_.Line(u"!! failed to write patched game file", u"'", paths[i], u"'.");
    }
  }
  rewritten_.clear();
  if (!published || !fs_.MakeDurable({folders.begin(), folders.end()})) {
    if (published) ReportNotDurable();
    return false;
  }
  return true;
}

int32_t RunUndo(const std::optional<std::u16string>& patchDirectory,
                const std::u16string& gameDirectory, FileSystem& fs, Log& log) {
  const std::u16string folder = patchDirectory.value_or(std::u16string());
  return PatchRun(folder, gameDirectory, fs, log).Undo(patchDirectory.has_value());
}

}  // namespace tavro
