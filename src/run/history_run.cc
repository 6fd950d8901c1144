#include "run/history_run.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "backup/backup.h"
#include "base/digest.h"
#include "base/utf8.h"
#include "content/recording_names.h"
#include "platform/forwarding_file_system.h"
#include "platform/overlay_file_system.h"
#include "platform/path.h"
#include "record/history.h"
#include "record/kept_sets_file_system.h"
#include "run/list_run.h"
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

// The file system a rebuild runs on: the overlay, except that the game files named here go to the
// disk as they are written, each to a temporary file beside it, sealed and left there for the
// run to put in place. A rebuilt game file of a hundred megabytes is then held in memory neither
// beside the content it is written from nor once more for the write. The overlay shows each such
// file from its temporary file; of a file written twice, the later write is the one kept. These
// writes come only after the record of the run names the files (their temporary files are then
// its to remove); a write the disk refuses part way is told by Failed(), and the rebuild is made
// again in memory. Every temporary file made here is this file system's until the run takes it
// (TakeSealed) or DropSealed deletes it, whatever becomes of the write that made it: none is
// deleted unnoticed.
class RebuildFileSystem final : public ForwardingFileSystem {
 public:
  RebuildFileSystem(FileSystem& disk, OverlayFileSystem& overlay, std::set<std::u16string> toDisk)
      : ForwardingFileSystem(overlay), disk_(disk), overlay_(overlay), toDisk_(std::move(toDisk)) {}

  bool Failed() const { return failed_; }
  // Deletes the temporary files the run did not take. False, with the first that stays (and why)
  // in failure, when one could not be deleted, here or when a later write of its file took its
  // place.
  bool DropSealed(StoreFailure* failure) {
    bool dropped = dropped_;
    if (!dropped_) NoteFailure(failure, notDropped_.call, notDropped_.path, notDropped_.reason);
    for (const std::unique_ptr<AtomicFile>& file : files_)
      dropped = Drop(*file, failure) && dropped;
    files_.clear();
    published_.clear();
    dropped_ = true;
    notDropped_ = {};
    return dropped;
  }
  // The sealed temporary file holding path's last write, for the run to publish; null when the
  // file was not written to the disk.
  std::unique_ptr<AtomicFile> TakeSealed(const std::u16string& path) {
    const auto found = published_.find(path);
    if (found == published_.end()) return nullptr;
    const auto owned = std::find_if(files_.begin(), files_.end(),
                                    [&](const auto& file) { return file.get() == found->second; });
    published_.erase(found);
    if (owned == files_.end()) return nullptr;
    std::unique_ptr<AtomicFile> file = std::move(*owned);
    files_.erase(owned);
    return file;
  }

  // The one call that differs from the overlay's. The others go to it, so nothing the rebuild
  // writes is waited for: the run makes what it keeps durable itself.
  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override {
    if (toDisk_.count(path) != 0) {
      // A temporary file the disk refuses leaves this one file's bytes in memory, as the
      // overlay keeps them.
      if (std::unique_ptr<AtomicFile> file = disk_.CreateAtomicFile(path)) {
        files_.push_back(std::move(file));
        return std::make_unique<ToDisk>(*this, path, *files_.back());
      }
    }
    return ForwardingFileSystem::CreateAtomicFile(path, failure);
  }

 private:
  // A write of a game file to its temporary file on the disk, which the file system owns.
  // Publishing it shows it on the overlay and hands it to the run; the real file takes its name
  // only when the run publishes it.
  class ToDisk final : public AtomicFile {
   public:
    ToDisk(RebuildFileSystem& fs, std::u16string path, AtomicFile& file)
        : fs_(fs), path_(std::move(path)), file_(file) {}
    FileStatus Write(std::string_view bytes) override {
      return published_ ? Refused() : Went(file_.Write(bytes));
    }
    // The rebuild only seals and publishes its game files.
    FileStatus Commit() override { return Refused(); }
    FileStatus Seal() override {
      if (published_) return Refused();
      FileStatus sealed = Went(file_.Seal());
      if (sealed) temporaryPath_ = file_.TemporaryPath();
      return sealed;
    }
    const std::u16string& TemporaryPath() const override {
      return temporaryPath_.empty() ? file_.TemporaryPath() : temporaryPath_;
    }
    FileStatus Publish() override {
      if (published_ || temporaryPath_.empty()) return Refused();
      if (FileStatus shown = fs_.overlay_.ShowBaseFile(path_, temporaryPath_); !shown) {
        return shown;
      }
      published_ = true;
      // An earlier write of the file goes with its temporary file; nothing shows it any more.
      AtomicFile*& latest = fs_.published_[path_];
      if (latest != nullptr) fs_.DropEarlier(latest);
      latest = &file_;
      return {};
    }
    // Left to the file system, which deletes what the run does not take.
    FileStatus Discard() override { return {}; }

   private:
    FileStatus Went(FileStatus done) {
      if (!done) fs_.failed_ = true;
      return done;
    }
    // A call out of the rebuild's order (a write after publishing, a commit).
    static FileStatus Refused() { return FileStatus::Failed(ErrorKind::kOther, u"refused"); }

    RebuildFileSystem& fs_;
    std::u16string path_;
    std::u16string temporaryPath_;
    AtomicFile& file_;
    bool published_ = false;
  };

  // Deletes file's temporary file, noting in failure why one stays.
  bool Drop(AtomicFile& file, StoreFailure* failure) {
    const std::u16string path = file.TemporaryPath();
    const FileStatus discarded = file.Discard();
    if (discarded) return true;
    NoteFailure(failure, StoreFailure::Call::kDelete, path, discarded);
    return false;
  }
  // An earlier write of a file that a later one replaced.
  void DropEarlier(AtomicFile* earlier) {
    const auto owned = std::find_if(files_.begin(), files_.end(),
                                    [&](const auto& file) { return file.get() == earlier; });
    if (owned == files_.end()) return;
    StoreFailure failure;
    if (!Drop(**owned, &failure) && dropped_) {
      dropped_ = false;
      notDropped_ = failure;
    }
    files_.erase(owned);
  }

  FileSystem& disk_;
  OverlayFileSystem& overlay_;
  const std::set<std::u16string> toDisk_;
  // Every temporary file made on the disk and not taken by the run; by path, the one holding its
  // last published write.
  std::vector<std::unique_ptr<AtomicFile>> files_;
  std::map<std::u16string, AtomicFile*> published_;
  bool failed_ = false;
  // Whether every earlier write dropped so far went; else the first that stayed.
  bool dropped_ = true;
  StoreFailure notDropped_;
};

// The game rebuilt from the kept originals with a list of sets applied in order, on an overlay
// over the real folders: the same Patcher and staging as a run. It changes nothing on disk but
// the temporary files of the game files it is given to write there (RebuildFileSystem).
class Rebuild {
 public:
  Rebuild(FileSystem& fs, const std::u16string& gameDirectory, KeptStore& kept,
          std::set<std::u16string> toDisk = {})
      : sets_(fs, kept.SetsFolder()),
        overlay_(sets_),
        fs_(fs, overlay_, std::move(toDisk)),
        gameDirectory_(gameDirectory),
        kept_(kept) {}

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

  // What applying one set left: the game files it wrote (relative), and how many recordings it
  // staged.
  struct Applied {
    std::vector<std::u16string> files;
    uint64_t recordings = 0;
  };
  // Applies the set in patchDirectory as a run would; false with the lines of the failure.
  // prepared: its patch files read already (by the run, from the folder it keeps a copy of in
  // patchDirectory), or empty to read them here.
  bool Apply(const std::u16string& patchDirectory, std::vector<PreparedPatch> prepared,
             Applied* applied, std::vector<std::u16string>* failure) {
    KeptConsole console;
    Log log(console);
    StagingCheck check(fs_, patchDirectory, gameDirectory_);
    Patcher patcher(gameDirectory_, fs_, log, [&] { return check.RecordingsMayBeStaged(); });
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
      prepared.resize(patchFiles.size());
      for (size_t i = 0; i < patchFiles.size(); ++i) {
        if (!patcher.Prepare(patchFiles[i], &prepared[i])) {
          prepared.resize(i + 1);
          break;
        }
      }
    }
    std::vector<std::u16string> paths;
    for (const PreparedPatch& patch : prepared) paths.push_back(patch.path);
    patcher.NoteNewRecordingSources(AnyBelowTheTop(patchDirectory, paths));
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
    if (!PlanStaging(patchDirectory, gameDirectory_, patcher.GetAudioFileMap(), fs_, &plan,
                     &stagingFailure, &patcher.GetNewRecordingSources()) ||
        !BringInAndPark(patchDirectory, gameDirectory_, plan, fs_, &done, &stagingFailure) ||
        !GiveFinalNames(gameDirectory_, plan, fs_, &stagingFailure)) {
      failure->push_back(u"could not move '" + stagingFailure.from + u"' to '" + stagingFailure.to +
                         u"': " + stagingFailure.reason);
      return false;
    }
    for (const auto& [file, digest] : patcher.WrittenFiles()) {
      applied->files.push_back(Relative(gameDirectory_, file));
      written_[file] = digest;
    }
    RemoveBackups(fs_, gameDirectory_, applied->files);
    applied->recordings = plan.finals.size();
    return true;
  }

  // Whether the last Apply failed because the set's kept patch files cannot be read.
  bool KeptUnreadable() const { return keptUnreadable_; }
  OverlayFileSystem& Overlay() { return overlay_; }
  RebuildFileSystem& Fs() { return fs_; }
  // The digest of what the last set that wrote the game file at path gave it; null for a file
  // no set of the rebuild wrote (it holds its kept original, or what it holds on disk).
  const uint64_t* WrittenDigest(const std::u16string& path) const {
    const auto found = written_.find(path);
    return found == written_.end() ? nullptr : &found->second;
  }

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
  KeptSetsFileSystem sets_;
  OverlayFileSystem overlay_;
  RebuildFileSystem fs_;
  const std::u16string& gameDirectory_;
  KeptStore& kept_;
  std::map<std::u16string, uint64_t> written_;  // by path, as the Patcher names it
  bool keptUnreadable_ = false;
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
  uint64_t digest = 0;
  if (ofPatchDirectory) {
    patchFiles_ = FindPatchFiles(fs_, patchDirectory_);
    for (const std::u16string& patchFile : patchFiles_) {
      prepared_.emplace_back();
      patcher_.Prepare(patchFile, &prepared_.back());
    }
    digest = PatchSetDigest(prepared_);
  }
  // The set a take-back asks for in a history: the last one applied; or, from a patch folder,
  // the same set by its files, or else the last set applied from that folder (its files edited
  // since).
  const auto asked = [&](const std::vector<AppliedPatchSet>& history) {
    const AppliedPatchSet* set =
        LastApplied(history, ofPatchDirectory ? std::optional<uint64_t>(digest) : std::nullopt);
    for (auto candidate = history.rbegin();
         ofPatchDirectory && candidate != history.rend() && set == nullptr; ++candidate) {
      if (candidate->Applied() && SameFolder(fs_, candidate->patchDirectory, patchDirectory_)) {
        set = &*candidate;
      }
    }
    return set;
  };
  if (finishedTakeBack_) {
    // The player who asks again for a take-back that was cut off means that one: finishing it
    // was what was asked, and the set before it stays applied. Which set the command asks for is
    // told by the history as the take-back found it; a command that asks for another set is
    // carried out on the history as it is now.
    const AppliedPatchSet* set = asked(finishedTakeBack_->history);
    if (set != nullptr && set->kept == finishedTakeBack_->kept) {
      log_.WaitForKey();
      log_.EndLine();
      log_.Line(u"-> The patch has been taken back.");
      return 0;
    }
  }
  std::u16string damagedFile;
  std::string why;
  if (store_.LoadApplied(&applied_, &damagedFile, &why) == RecordStore::Load::kDamaged) {
    ReportDamagedRecord(damagedFile, why);
    return EndFailedRun(Failure::kRefused);
  }
  const AppliedPatchSet* set = asked(applied_);
  if (set == nullptr && ofPatchDirectory) {
    log_.Line(u"!! No patch applied to the game '", gameDirectory_, u"' came from '",
              patchDirectory_, u"'.");
    log_.Line(u"!! Nothing was changed. '-list' shows the patches applied to the game.");
    return EndFailedRun(Failure::kRefused);
  }
  if (set == nullptr) {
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
  // never writes over what a game's updater or the player put there. A new version's own game
  // files were checked as the run was prepared (AppliedBefore), and are not read again.
  std::set<std::u16string> historyFiles;
  for (const AppliedPatchSet& set : applied_) {
    for (const auto& [file, digest] : set.gameFiles) historyFiles.insert(file);
  }
  std::set<std::u16string> newVersionFiles;
  if (withNewVersion) {
    for (const PreparedPatch& patch : prepared_) {
      for (const std::u16string& gameFile : patch.gameFiles) {
        newVersionFiles.insert(Relative(gameDirectory_, gameFile));
      }
    }
  }
  std::vector<std::u16string> toCheck;
  for (const std::u16string& file : historyFiles) {
    if (newVersionFiles.count(file) == 0) toCheck.push_back(file);
  }
  std::vector<std::u16string> reinstalled;
  if (!HistoryStillHolds(toCheck, &reinstalled)) return EndFailedRun(Failure::kRefused);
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
  if (StoreFailure notKept; withNewVersion && !KeepSetFiles(&notKept)) {
    ReportNotKept(notKept);
    return EndFailedRun(Failure::kRefused);
  }

  // The sets the game is rebuilt with, in their order: the set taken back goes, and the version
  // it replaced comes back where it stood; a new version goes last. And the game files they
  // change.
  const Staying staying = SetsStaying(applied_, takeBack, withNewVersion);

  // The record names every game file the rebuild may write, with its backup, before the first is
  // written: the rebuilt files can then go to the disk as they are made, beside the game files.
  // Where that record cannot be written, the game is rebuilt in memory, and the record named
  // once the rebuild is done says why the run fails.
  record_.patchDirectory = withNewVersion ? patchDirectory_ : takeBack.patchDirectory;
  if (!withNewVersion) record_.patchSet = takeBack.patchSet;
  record_.takeBack = takeBack.kept;
  std::set<std::u16string> toDisk = NameBackupsAhead(historyFiles, newVersionFiles);
  const bool recordedAhead = !toDisk.empty() && store_.SaveRun(record_);
  if (!recordedAhead) {
    toDisk.clear();
    record_.backups.clear();
    record_.readOnly.clear();
  }

  std::optional<Rebuild> wanted;
  std::optional<Rebuild> now;
  // A rebuild's temporary files go as soon as nothing needs them, each delete checked: one that
  // stays is told, and the record of the run, which names its game file, stays for the next run
  // to delete it (notDropped holds the first).
  StoreFailure notDropped;
  const auto drop = [&](std::optional<Rebuild>& rebuild) {
    if (rebuild) rebuild->Fs().DropSealed(&notDropped);
    rebuild.reset();
  };
  const auto refuse = [&]() {
    // The rebuilt files' temporary files go before the record that names them.
    drop(wanted);
    drop(now);
    StoreFailure failure = notDropped;
    // Unnamed once the record goes, the new version's kept files are deleted by the next run if
    // not here.
    const bool setFilesGone = !withNewVersion || kept_.RemoveSetFiles(record_.keptAs, &failure);
    const bool cleared = notDropped.path.empty() && (!recordedAhead || store_.ClearRun(&failure));
    if (!setFilesGone || !cleared) ReportLeftBehind(failure);
    return EndFailedRun(Failure::kRefused);
  };

  // The new version's patch files as the run read them: the kept copies hold the same bytes and
  // give their own paths. A game file whose backup name something else holds is left to the
  // rebuild's own reading, which tells of it as a run does.
  bool newVersionRead = !withNewVersion;
  const auto newVersion = [&]() {
    std::vector<PreparedPatch> patches;
    if (newVersionRead) return patches;
    newVersionRead = true;
    for (const PreparedPatch& patch : prepared_) {
      for (const std::u16string& gameFile : patch.gameFiles) {
        if (patcher_.BackupNameTaken(gameFile)) return patches;
      }
    }
    const std::u16string folder = kept_.SetFolder(record_.keptAs);
    patches = std::move(prepared_);
    for (PreparedPatch& patch : patches) {
      patch.path = InFolder(folder, Relative(patchDirectory_, patch.path));
    }
    return patches;
  };

  // The game as it would be: the originals, the sets that stay, the new version last. A set
  // that fails is in failedSet (null: the new version).
  std::set<std::u16string> rebuiltFiles;
  std::vector<std::u16string> failure;
  const AppliedPatchSet* failedSet = nullptr;
  const auto rebuildWanted = [&](std::set<std::u16string> writtenToDisk) {
    drop(wanted);
    wanted.emplace(fs_, gameDirectory_, kept_, std::move(writtenToDisk));
    wanted->PutBackOriginals({historyFiles.begin(), historyFiles.end()}, recordings);
    rebuiltFiles = historyFiles;
    failure.clear();
    Rebuild::Applied applied;
    for (const AppliedPatchSet* set : staying.sets) {
      applied = {};
      if (!wanted->Apply(kept_.SetFolder(set->kept), {}, &applied, &failure)) {
        failedSet = set;
        return false;
      }
      rebuiltFiles.insert(applied.files.begin(), applied.files.end());
    }
    if (withNewVersion) {
      applied = {};
      if (!wanted->Apply(kept_.SetFolder(record_.keptAs), newVersion(), &applied, &failure)) {
        failedSet = nullptr;
        return false;
      }
      rebuiltFiles.insert(applied.files.begin(), applied.files.end());
      record_.setFiles = applied.files;
      record_.recordings = applied.recordings;
    }
    return true;
  };
  bool rebuilt = rebuildWanted(toDisk);
  // A disk that refused a write part way: the rebuild is made again, in memory.
  if (wanted->Fs().Failed()) rebuilt = rebuildWanted({});
  if (!rebuilt) {
    if (wanted->KeptUnreadable()) {
      log_.Line(u"!! The files kept to rebuild the patch ", SetName(*failedSet),
                u" cannot be read: ", failure.front(), u".");
      log_.Line(u"!! Nothing was changed.");
    } else if (failedSet != nullptr) {
      log_.Line(u"!! The patch ", SetName(*failedSet),
                u" cannot be applied any more without the patch ", SetName(takeBack), u":");
      for (const std::u16string& line : failure) log_.Line(u"!! ", line);
      log_.Line(u"!! Nothing was changed.");
    } else {
      log_.Line(u"!! The new version cannot be applied:");
      for (const std::u16string& line : failure) log_.Line(u"!! ", line);
      log_.Line(u"!! Nothing was changed: the version applied before stays applied.");
    }
    return refuse();
  }

  // The recordings, from what the sets applied now left to what the rebuild left.
  if (!recordings.empty() || !wanted->Recordings().empty()) {
    const auto rebuildNow = [&](std::set<std::u16string> writtenToDisk) {
      drop(now);
      now.emplace(fs_, gameDirectory_, kept_, std::move(writtenToDisk));
      now->PutBackOriginals({historyFiles.begin(), historyFiles.end()}, recordings);
      failure.clear();
      Rebuild::Applied applied;
      for (const AppliedPatchSet& set : applied_) {
        if (set.kept == 0 || !set.Applied()) continue;
        if (!now->Apply(kept_.SetFolder(set.kept), {}, &applied, &failure)) {
          failedSet = &set;
          return false;
        }
      }
      return true;
    };
    // Its game files are only read by the sets after the one that wrote them: on the disk, they
    // go with this rebuild.
    bool nowRebuilt = rebuildNow(toDisk);
    if (now->Fs().Failed()) nowRebuilt = rebuildNow({});
    if (!nowRebuilt && now->KeptUnreadable()) {
      log_.Line(u"!! The files kept to rebuild the patch ", SetName(*failedSet),
                u" cannot be read: ", failure.front(), u".");
      log_.Line(u"!! Nothing was changed.");
      return refuse();
    }
    if (!nowRebuilt) {
      log_.Line(u"!! The patches applied to the game cannot be rebuilt from what was kept: ",
                SetName(*failedSet), u":");
      for (const std::u16string& line : failure) log_.Line(u"!! ", line);
      log_.Line(u"!! Nothing was changed.");
      return refuse();
    }
    std::u16string why16;
    const bool planned = PlanRecordings(now->Recordings(), wanted->Recordings(), gameDirectory_,
                                        fs_, &record_.staging, &why16);
    drop(now);
    if (!planned) {
      log_.Line(u"!! The recordings cannot be put back: ", why16, u".");
      log_.Line(u"!! Nothing was changed.");
      return refuse();
    }
  }

  // The game files that differ from what the rebuild holds are written. What each holds now is
  // known for the files of the history (checked above to hold what their last set left); only
  // the files a new version adds are read for it. A file a set of the rebuild wrote has the
  // digest its Patcher took; a file of the history that no set changes any more gets its kept
  // original back, which is not read (no set that stays applied names it, so its digest is not
  // kept). The others are read from the rebuild.
  const std::map<std::u16string, uint64_t> lastLeft = LastLeft(applied_);
  std::vector<RebuiltFile> toWrite;
  std::string bytes;
  for (const std::u16string& file : rebuiltFiles) {
    const std::u16string path = InFolder(gameDirectory_, file);
    const auto left = lastLeft.find(file);
    RebuiltFile rebuiltFile;
    rebuiltFile.path = path;
    uint64_t digest = 0;
    const uint64_t* written = wanted->WrittenDigest(path);
    if (written != nullptr) {
      digest = *written;
    } else if (left != lastLeft.end() && staying.files.count(file) == 0 &&
               kept_.HasOriginal(file)) {
      rebuiltFile.original = kept_.OriginalOf(file);
      // A second name of the original costs no copy; the store lets go of it in this run. One
      // with the read-only attribute is copied: the attribute goes with the name.
      rebuiltFile.linkOriginal = !fs_.IsReadOnly(path) && !fs_.IsReadOnly(rebuiltFile.original);
    } else {
      if (wanted->Overlay().ReadWholeFile(path, &bytes) != ReadStatus::kOk) continue;
      digest = Digest(bytes);
    }
    record_.patchedFiles.emplace_back(file, digest);
    if (rebuiltFile.original.empty()) {
      if (left != lastLeft.end() && left->second == digest) continue;
      if (left == lastLeft.end() && fs_.ReadWholeFile(path, &bytes) == ReadStatus::kOk &&
          Digest(bytes) == digest) {
        continue;
      }
    }
    // Taken only to be written: what is not taken is deleted below, and told if it stays.
    if (written != nullptr) rebuiltFile.sealed = wanted->Fs().TakeSealed(path);
    toWrite.push_back(std::move(rebuiltFile));
  }
  std::string().swap(bytes);
  // The rebuilt files that are not written go with their temporary files; one that cannot be
  // deleted stops the run before it changes anything, and its record stays for the next run to
  // delete it.
  wanted->Fs().DropSealed(&notDropped);
  if (!notDropped.path.empty()) {
    toWrite.clear();
    ReportLeftBehind(notDropped);
    log_.Line(u"!! Nothing was changed.");
    return EndFailedRun(Failure::kRefused);
  }

  // A file to write that the record does not name yet is named before its backup is made.
  bool named = false;
  for (const RebuiltFile& file : toWrite) {
    const std::u16string relative = Relative(gameDirectory_, file.path);
    if (std::find(record_.backups.begin(), record_.backups.end(), relative) !=
        record_.backups.end()) {
      continue;
    }
    record_.backups.push_back(relative);
    if (fs_.IsReadOnly(file.path)) record_.readOnly.push_back(relative);
    named = true;
  }
  if (StoreFailure notSaved; (named || !recordedAhead) && !store_.SaveRun(record_, &notSaved)) {
    ReportRecordNotWritten(notSaved);
    return refuse();
  }
  Failure failed = Failure::kRefused;
  if (!WriteRebuiltFiles(&toWrite, wanted->Overlay(), &failed) ||
      !StagePlanned(&failed, /*keepSetFiles=*/false)) {
    return EndFailedRun(failed);
  }
  return Finish(withNewVersion
                    ? u"-> The patch has been successfully applied. Enjoy playing the game !"
                    : u"-> The patch has been taken back.");
}

std::set<std::u16string> PatchRun::NameBackupsAhead(const std::set<std::u16string>& historyFiles,
                                                    const std::set<std::u16string>& newFiles) {
  // The backup names something else holds, by folder: a run's record names only backups the run
  // makes, since settling an interrupted run restores every one it names. Such a file is named
  // only once it is known to be written.
  std::map<std::u16string, std::vector<std::u16string>> heldBackupNames;
  const auto backupNameHeld = [&](const std::u16string& path) {
    const size_t separator = path.rfind(kPathSeparator);
    const std::u16string folder = path.substr(0, separator);
    auto [held, listed] = heldBackupNames.try_emplace(folder);
    if (listed) {
      std::vector<DirEntry> entries;
      fs_.ListDirectory(folder, &entries);
      for (const DirEntry& entry : entries) {
        // Under any case of its letters where the file system ignores case.
        if (entry.name.size() >= kBackupSuffix.size() &&
            SameEntryName(
                fs_,
                std::u16string_view(entry.name).substr(entry.name.size() - kBackupSuffix.size()),
                kBackupSuffix)) {
          held->second.push_back(entry.name);
        }
      }
    }
    const std::u16string backup = BackupName(path.substr(separator + 1));
    return std::any_of(held->second.begin(), held->second.end(), [&](const std::u16string& name) {
      return SameEntryName(fs_, name, backup);
    });
  };
  std::set<std::u16string> files = historyFiles;
  files.insert(newFiles.begin(), newFiles.end());
  std::set<std::u16string> toDisk;
  for (const std::u16string& file : files) {
    const std::u16string path = InFolder(gameDirectory_, file);
    if (backupNameHeld(path)) continue;
    record_.backups.push_back(file);
    if (fs_.IsReadOnly(path)) record_.readOnly.push_back(file);
    toDisk.insert(path);
  }
  return toDisk;
}

bool PatchRun::WriteRebuiltFiles(std::vector<RebuiltFile>* files, ReadableFileSystem& rebuilt,
                                 Failure* failure) {
  if (files->empty()) return true;
  *failure = Failure::kPatchFiles;
  std::vector<std::u16string> paths;
  for (const RebuiltFile& file : *files) paths.push_back(file.path);
  Backups backups(fs_);
  backups.MakeAhead(paths);
  // What a failure leaves: the sealed files go with their temporary files.
  const auto fail = [&]() {
    files->clear();
    rewritten_.clear();
    return false;
  };
  std::string bytes;
  std::vector<std::u16string> sealed;
  std::vector<std::u16string> publishing;  // the game file of each of rewritten_
  std::set<std::u16string> folders;
  for (RebuiltFile& file : *files) {
    const std::u16string& path = file.path;
    // A backup made ahead is a second name of the file: only a copy needs the bytes.
    if (!backups.Made(path)) fs_.ReadWholeFile(path, &bytes);
    FileStatus notBackedUp;
    const Backups::Result backedUp = backups.Make(path, bytes, &notBackedUp);
    if (backedUp != Backups::Result::kMade) {
      const ErrorKind kind = notBackedUp.kind;
      log_.Line(u"!! failed to write backup file", u"'", BackupName(path), u"'.");
      log_.Line(WriteFailureAdvice(kind));
      return fail();
    }
    reached_.push_back(path);
    folders.insert(path.substr(0, path.rfind(kPathSeparator)));
    // The name made durable with its folder, below, as the published files' names are.
    if (file.linkOriginal && fs_.LinkReplacingUnflushed(file.original, path)) continue;
    std::unique_ptr<AtomicFile> written = std::move(file.sealed);
    if (!written) {
      FileStatus status;
      written = fs_.CreateAtomicFile(path, &status);
      const ReadResult read = file.original.empty() ? rebuilt.ReadWholeFile(path, &bytes)
                                                    : fs_.ReadWholeFile(file.original, &bytes);
      if (read != ReadStatus::kOk) status = read.failure;
      if (status && written) status = written->Write(bytes);
      if (status && written) status = written->Seal();
      if (!status || !written) {
        const ErrorKind kind = status.kind;
        log_.Line(u"!! failed to write patched game file", u"'", path, u"'.");
        log_.Line(WriteFailureAdvice(kind));
        return fail();
      }
    }
    sealed.push_back(written->TemporaryPath());
    publishing.push_back(path);
    rewritten_.push_back(std::move(written));
  }
  std::string().swap(bytes);
  FileStatus published = fs_.MakeDurable(sealed);
  if (!published && !publishing.empty()) {
    // The game file whose rebuilt bytes did not reach the disk.
    const auto at = std::find(sealed.begin(), sealed.end(), published.path);
    log_.Line(u"!! failed to write patched game file", u"'",
              publishing[at == sealed.end() ? 0 : at - sealed.begin()], u"'.");
    if (published.kind != ErrorKind::kOther) log_.Line(WriteFailureAdvice(published.kind));
  }
  for (size_t i = 0; i < rewritten_.size() && published; ++i) {
    published = rewritten_[i]->Publish();
    if (!published) {
      const ErrorKind kind = published.kind;
      log_.Line(u"!! failed to write patched game file", u"'", publishing[i], u"'.");
      if (kind != ErrorKind::kOther) log_.Line(WriteFailureAdvice(kind));
    }
  }
  rewritten_.clear();
  const FileStatus durable =
      published ? fs_.MakeDurable({folders.begin(), folders.end()}) : FileStatus();
  if (!published || !durable) {
    if (published) ReportNotDurable(durable);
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
