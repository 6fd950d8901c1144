#include "patch/patcher.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/path.h"

namespace tavro {

Patcher::Patcher(std::u16string gameDirectory, FileSystem& fs,
                 std::function<bool()> recordingsMayBeStaged)
    : fs_(fs),
      gameDirectory_(std::move(gameDirectory)),
      recordingsMayBeStaged_(std::move(recordingsMayBeStaged)),
      reader_(fs),
      writer_(fs),
      backups_(fs),
      gameListings_(fs) {}

bool Patcher::Fail(PatchFailure failure) {
  failure_ = std::move(failure);
  return false;
}

bool Patcher::Prepare(const std::u16string& patchFilePath, PreparedPatch* prepared,
                      PatchFileBytes* bytes) {
  // A big patch file is walked while its game files are looked up.
  const bool read =
      ReadPatchFile(reader_, patchFilePath, prepared, [&] { FindGameFiles(prepared); });
  // A patch file the run cannot apply stops it with its own failure.
  if (read && inspector_ != nullptr && prepared->wellFormed && !prepared->gameFiles.empty()) {
    inspector_->Inspect(*prepared, reader_.RawBytes(), reader_.UnreadBegin(), reader_.UnreadEnd());
  }
  if (bytes != nullptr) {
    bytes->begin = reader_.UnreadBegin();
    bytes->end = reader_.UnreadEnd();
    bytes->bytes = reader_.TakeRawBytes();
  }
  reader_.Close();
  return !prepared->gameFiles.empty();
}

void Patcher::FindGameFiles(PreparedPatch* prepared) {
  gameListings_.Search(gameDirectory_, WithNativeSeparators(prepared->header.gameFileName),
                       &prepared->gameFiles);
  for (const std::u16string& gameFile : prepared->gameFiles) {
    // Found by the search, the path is a directory, a separator and the file's name.
    if (gameListings_.Holds(std::u16string(ParentFolder(gameFile)),
                            BackupName(FileName(gameFile)))) {
      backups_.MarkTaken(gameFile);
    }
  }
}

bool Patcher::ProcessPatchFile(PreparedPatch prepared, ApplyProgress& progress) {
  const std::u16string& patchFilePath = prepared.path;
  patchFilePath_ = patchFilePath;
  if (!prepared.opened) {
    return Fail({.kind = PatchFailure::Kind::kCannotOpen, .patchFile = patchFilePath});
  }
  keyTokenCount_ = -1;
  const PatchHeader& header = prepared.header;
  if (header.gameFileName.empty()) {
    return Fail({.kind = PatchFailure::Kind::kNoHeader, .patchFile = patchFilePath});
  }
  if (!prepared.wellFormed) {
    return Fail({.kind = PatchFailure::Kind::kMalformed,
                 .patchFile = patchFilePath,
                 .lineNumber = prepared.fileError.lineNumber,
                 .fileError = prepared.fileError});
  }
  keyTokenCount_ = header.keyTokenCount;
  const std::vector<std::u16string>& gameFiles = prepared.gameFiles;

  recordAudio_ = recordingsMayBeStaged_();
  progress.LookingForGameFiles();
  if (gameFiles.empty()) {
    return Fail({.kind = PatchFailure::Kind::kNoGameFile,
                 .patchFile = patchFilePath,
                 .gameFile = header.gameFileName,
                 .searchedBelow = gameDirectory_});
  }
  progress.GameFilesFound(gameFiles.size());

  for (size_t i = 0; i < gameFiles.size(); ++i) {
    const CarriedSteps* carried = carried_ ? carried_(patchFilePath, gameFiles[i]) : nullptr;
    const PatchSteps& steps =
        carried != nullptr && carried->steps != nullptr ? *carried->steps : prepared.steps;
    if (!PatchGameFile(gameFiles[i], steps, carried != nullptr ? &carried->failures : nullptr,
                       progress)) {
      return false;
    }
  }
  return true;
}

bool Patcher::PatchGameFile(const std::u16string& gameFile, const PatchSteps& steps,
                            const std::map<uint32_t, LineFailure>* refused,
                            ApplyProgress& progress) {
  progress.GameFileStarted(gameFile);
  // errorKind: read from the file system right after the call that failed.
  const auto fail = [&](PatchFailure::Kind kind, ErrorKind errorKind) {
    return Fail(
        {.kind = kind, .patchFile = patchFilePath_, .gameFile = gameFile, .errorKind = errorKind});
  };

  // An earlier patch file of the run patched this game file already: its result waits, sealed,
  // to take the file's name, and this one goes on from it.
  const auto earlier = sealed_.find(gameFile);
  const std::u16string& source =
      earlier != sealed_.end() ? earlier->second.file->TemporaryPath() : gameFile;
  // A file that cannot be read completely is never written back from what was read of it.
  const bool opened = reader_.Open(source);
  const ErrorKind readFailure = reader_.ReadFailure().kind;
  if (!opened || !gameFileContent_.Read(reader_)) {
    reader_.Close();
    return fail(PatchFailure::Kind::kCannotReadGameFile, readFailure);
  }

  // The content holds the file's bytes from here on; the backup is made from them before the
  // first fix changes anything.
  FileStatus notBackedUp;
  switch (backups_.Make(gameFile, gameFileContent_.FileBytes(), &notBackedUp)) {
    case Backups::Result::kMade:
      break;
    case Backups::Result::kNameTaken:
      return fail(PatchFailure::Kind::kBackupNameTaken, ErrorKind::kOther);
    case Backups::Result::kFailed:
      return fail(PatchFailure::Kind::kCannotWriteBackup, notBackedUp.kind);
  }
  // Found by the search, the path is a directory, a separator and the file's name.
  gameListings_.FileCreated(std::u16string(ParentFolder(gameFile)), BackupName(FileName(gameFile)));
  progress.BackupMade(gameFile);

  // A line the fixes write is mostly a patch line as it stands: the content keeps it as a view
  // of the steps' texts instead of a second copy.
  gameFileContent_.ShareTexts(steps.Texts());
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    if (step.kind == PatchStep::Kind::kFixStart) {
      progress.FixStarted(step.text, step.fixId);
      continue;
    }
    LineFailure lineFailure{};
    notes_ = LineNotes();
    gameFileContent_.OfferText(steps.StoredText(i));
    const auto refusedHere = refused != nullptr ? refused->find(step.lineNumber)
                                                : std::map<uint32_t, LineFailure>::const_iterator();
    const bool isRefused = refused != nullptr && refusedHere != refused->end();
    if (isRefused) lineFailure = refusedHere->second;
    if (isRefused || !ApplyOperation(step.text, step.operation, step.fixId, &lineFailure)) {
      PatchFailure failure{.kind = PatchFailure::Kind::kLine,
                           .patchFile = patchFilePath_,
                           .lineNumber = step.lineNumber,
                           .gameFile = gameFile,
                           .line = std::u16string(step.text),
                           .lineFailure = lineFailure};
      if (listener_ == nullptr) return Fail(std::move(failure));
      listener_->LineFailed(failure, step);
      continue;
    }
    if (listener_ != nullptr) listener_->LineApplied(patchFilePath_, gameFile, step, notes_);
  }
  gameFileContent_.OfferText({});

  // The patched file takes the game file's name only once every game file of the run is
  // written: then all are made durable together and renamed (PublishAll), so that a game file
  // holds its old bytes or its new ones at every moment, a power cut included, at the cost of
  // one wait for the disk for them all instead of one each.
  std::unique_ptr<AtomicFile> sealed;
  FileStatus written = writer_.Open(gameFile);
  if (written) {
    gameFileContent_.WriteTo(writer_);
    written = writer_.Seal(&sealed);
  }
  if (!written) return fail(PatchFailure::Kind::kCannotWriteGameFile, written.kind);
  sealed_[gameFile] = {std::move(sealed), patchFilePath_};
  written_[gameFile] = writer_.CommittedDigest();
  progress.GameFilePatched(gameFile);
  gameFileContent_.Clear();
  recordAudio_ = false;
  return true;
}

bool Patcher::PublishAll() {
  std::vector<std::u16string> temporaries;
  std::set<std::u16string> folders;
  for (const auto& [gameFile, pending] : sealed_) {
    temporaries.push_back(pending.file->TemporaryPath());
    folders.emplace(ParentFolder(gameFile));
  }
  const auto fail = [&](const std::u16string& gameFile, const SealedGameFile& pending,
                        const FileStatus& status) {
    return Fail({.kind = PatchFailure::Kind::kCannotWriteGameFile,
                 .patchFile = pending.patchFile,
                 .gameFile = gameFile,
                 .errorKind = status.kind});
  };
  if (const FileStatus durable = sealed_.empty() ? FileStatus() : fs_.MakeDurable(temporaries);
      !durable) {
    // The game file whose patched bytes did not reach the disk.
    auto failed = std::find_if(sealed_.begin(), sealed_.end(), [&](const auto& entry) {
      return entry.second.file->TemporaryPath() == durable.path;
    });
    if (failed == sealed_.end()) failed = sealed_.begin();
    return fail(failed->first, failed->second, durable);
  }
  for (auto it = sealed_.begin(); it != sealed_.end(); it = sealed_.erase(it)) {
    if (const FileStatus published = it->second.file->Publish(); !published) {
      return fail(it->first, it->second, published);
    }
  }
  // The new names, on disk before anything relies on them.
  if (const FileStatus durable = fs_.MakeDurable({folders.begin(), folders.end()}); !durable) {
    return Fail({.kind = PatchFailure::Kind::kCannotWriteGameFile,
                 .patchFile = patchFilePath_,
                 .gameFile = durable.path.empty() ? *folders.begin() : durable.path,
                 .errorKind = durable.kind});
  }
  return true;
}

void Patcher::UseAuthoredRecordingNames(const std::vector<CarriedRecordingName>& names) {
  if (names.empty()) return;
  tavro::UseAuthoredRecordingNames(names, &audioFileMap_);
  // All renamed at once: one line's carried name may be another's authored one.
  std::unordered_map<std::u16string, std::u16string> authored;
  for (const CarriedRecordingName& name : names) authored.emplace(name.carried, name.authored);
  NewRecordingSources sources;
  for (auto& [name, patchFile] : newRecordingSources_) {
    const auto found = authored.find(name);
    sources.try_emplace(found != authored.end() ? found->second : name, std::move(patchFile));
  }
  newRecordingSources_ = std::move(sources);
}

bool ChangesRecordings(StagingCheck& stagingCheck, const std::vector<PreparedPatch>& prepared) {
  // Without an audio folder, recordings may be staged only where the patch folder brings new
  // ones.
  if (stagingCheck.RecordingsMayBeStaged()) return true;
  for (const PreparedPatch& patch : prepared) {
    for (size_t i = 0; i < patch.steps.Size(); ++i) {
      const PatchStep step = patch.steps.At(i);
      if (step.kind == PatchStep::Kind::kOperationLine && MovesRecordings(step.operation)) {
        return true;
      }
    }
  }
  return false;
}

bool Patcher::ApplyOperation(std::u16string_view line, PatchOperation kind,
                             std::u16string_view fixId, LineFailure* failure) {
  OperationContext context{gameFileContent_,
                           keyTokenCount_,
                           recordAudio_,
                           audioFileMap_,
                           listener_ != nullptr ? &notes_ : nullptr,
                           recordAudio_ && noteSources_ ? &newRecordings_ : nullptr};
  newRecordings_.clear();
  const bool applied = ApplyLineOperation(kind, context, line, fixId, failure);
  for (std::u16string& name : newRecordings_) {
    newRecordingSources_.try_emplace(std::move(name), patchFilePath_);
  }
  return applied;
}

}  // namespace tavro
