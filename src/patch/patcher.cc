#include "patch/patcher.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "base/digest.h"
#include "base/side_task.h"
#include "platform/path.h"

namespace tavro {

std::u16string_view LineFailureText(LineFailure failure) {
  switch (failure) {
    case LineFailure::kKeyInUse:
      return u"!! can't find a position to insert as the primary key is already in use.";
    case LineFailure::kNoScript:
      return u"!! could not find specified script number.";
    case LineFailure::kNoSequence:
      return u"!! could not find specified sequence number.";
    case LineFailure::kKeyNotInUse:
      return u"!! can't find a position to remove as the primary key is not in use.";
    case LineFailure::kUnexpectedKeyTokenCount:
      break;
  }
  return u"!! unexspected count of primary key tokens.";
}

namespace {

constexpr std::u16string_view kHeldAdvice =
    u"!! another program holds the file open. Close the game; a virus scanner or a sync client "
    u"may hold the file. Then run the patch again.";
constexpr std::u16string_view kDiskFullAdvice =
    u"!! the disk is full. Free some space on that disk, then run the patch again.";

}  // namespace

std::u16string_view ReadFailureAdvice(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kHeld:
      return kHeldAdvice;
    case ErrorKind::kDiskFull:
    case ErrorKind::kOther:
      break;
  }
  return u"!! make sure that the file exists and that you have the permission to read the data.";
}

std::u16string_view WriteFailureAdvice(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kHeld:
      return kHeldAdvice;
    case ErrorKind::kDiskFull:
      return kDiskFullAdvice;
    case ErrorKind::kOther:
      break;
  }
  return u"!! make sure that you have the permission to write the data.";
}

Patcher::Patcher(std::u16string gameDirectory, FileSystem& fs, Log& log,
                 std::function<bool()> recordingsMayBeStaged)
    : fs_(fs),
      gameDirectory_(std::move(gameDirectory)),
      log_(log),
      recordingsMayBeStaged_(std::move(recordingsMayBeStaged)),
      reader_(fs),
      writer_(fs),
      backups_(fs),
      gameListings_(fs) {}

bool Patcher::Fail(PatchFailure failure) {
  failure_ = std::move(failure);
  Report(failure_);
  return false;
}

void Patcher::Report(const PatchFailure& failure) {
  const std::u16string& patchFile = failure.patchFile;
  const std::u16string& gameFile = failure.gameFile;
  switch (failure.kind) {
    case PatchFailure::Kind::kCannotOpen:
      log_.Line(u"!! failed to process patch file", u"'", patchFile, u"'.");
      log_.Line(
          u"!! make sure that the file exists and that you have the permission to read the "
          u"data.");
      log_.Line(u"!! skipped patch file ", u"'", patchFile, u"'.");
      return;
    case PatchFailure::Kind::kNoHeader:
    case PatchFailure::Kind::kMalformed:
      log_.Line(u"!! syntax error patch file", u"'", patchFile, u"'.");
      log_.Line(u"!! make sure that the patch file contains a valid 'FileToPatch' section.",
                patchFile);
      log_.Line(u"!! skipped patch file ", u"'", patchFile, u"'.");
      return;
    case PatchFailure::Kind::kNoGameFile:
      log_.Line(u"!! no gameFiles found! GameFile directory appears to be invalid!");
      log_.Line(
          u"!! Make sure that the '-gameDir' parameter points to a directory containing valid "
          u"game files.");
      // A missing folder, a wrong one and a mistyped name read alike above: this says which
      // name was looked for where.
      log_.Line(u"!! searched for '", gameFile, u"' below the game folder '", gameDirectory_,
                u"'.");
      return;
    case PatchFailure::Kind::kCannotReadGameFile:
      log_.Line(u"!! failed to read game file", u"'", gameFile, u"'.");
      log_.Line(ReadFailureAdvice(failure.errorKind));
      log_.Line(u"!! skipped patch file ", u"'", gameFile, u"'.");
      return;
    case PatchFailure::Kind::kCannotWriteBackup:
      log_.Line(u"!! failed to write backup file", u"'", BackupName(gameFile), u"'.");
      log_.Line(WriteFailureAdvice(failure.errorKind));
      log_.Line(u"!! skipped patch file ", u"'", gameFile, u"'.");
      return;
    case PatchFailure::Kind::kBackupNameTaken:
      log_.Line(u"!! failed to write backup file", u"'", BackupName(gameFile), u"'.");
      log_.Line(
          u"!! a file of that name is there already and it is not a backup made by this tool: "
          u"move it elsewhere and run the patch again.");
      log_.Line(u"!! skipped patch file ", u"'", gameFile, u"'.");
      return;
    case PatchFailure::Kind::kLine:
      log_.Line(u"!! could not fix line ", u"'", failure.line, u"'.");
      log_.Line(LineFailureText(failure.lineFailure));
      log_.Line(u"!! skipped patch line ", u"'", failure.line, u"'.");
      return;
    case PatchFailure::Kind::kCannotWriteGameFile:
      log_.Line(u"!! failed to write patched game file", u"'", gameFile, u"'.");
      log_.Line(WriteFailureAdvice(failure.errorKind));
      log_.Line(u"!! skipped patch file ", u"'", gameFile, u"'.");
      return;
  }
}

bool Patcher::Prepare(const std::u16string& patchFilePath, PreparedPatch* prepared) {
  *prepared = PreparedPatch();
  prepared->path = patchFilePath;
  prepared->opened = reader_.Open(patchFilePath);
  if (!prepared->opened) return false;
  prepared->digest = Digest(reader_.RawBytes());
  // A read error leaves no lines, which is reported as a file without a header.
  const bool readFailed = reader_.ReadFailed();
  const PatchFileText lines(reader_.RawBytes(), reader_.UnreadBegin(),
                            readFailed ? reader_.UnreadBegin() : reader_.UnreadEnd());
  prepared->header = FindHeader(lines);
  if (prepared->header.gameFileName.empty()) {
    reader_.Close();
    return false;
  }
  // The whole file is checked before any game file is changed, so a malformed patch file
  // changes nothing; a big one is walked while its game files are looked up.
  prepared->steps.Reserve(lines.size(), reader_.RawBytes().size());
  const auto walk = [&] {
    prepared->wellFormed = WalkPatchFile(lines, &prepared->steps, &prepared->fileError);
  };
  {
    std::optional<SideTask> walking;
    if (lines.size() >= kLookAheadFromLines) {
      walking.emplace(walk);
    } else {
      walk();
    }
    gameListings_.Search(gameDirectory_, WithNativeSeparators(prepared->header.gameFileName),
                         &prepared->gameFiles);
  }
  // A patch file the run cannot apply stops it with its own failure.
  if (inspector_ != nullptr && prepared->wellFormed && !prepared->gameFiles.empty()) {
    inspector_->Inspect(*prepared, reader_.RawBytes(), reader_.UnreadBegin(), reader_.UnreadEnd());
  }
  reader_.Close();
  for (const std::u16string& gameFile : prepared->gameFiles) {
    // Found by the search, the path is a directory, a separator and the file's name.
    const size_t separator = gameFile.rfind(kPathSeparator);
    if (gameListings_.Holds(gameFile.substr(0, separator),
                            BackupName(gameFile.substr(separator + 1)))) {
      backups_.MarkTaken(gameFile);
    }
  }
  return !prepared->gameFiles.empty();
}

bool Patcher::ProcessPatchFile(const std::u16string& patchFilePath) {
  PreparedPatch prepared;
  Prepare(patchFilePath, &prepared);
  return ProcessPatchFile(std::move(prepared));
}

bool Patcher::ProcessPatchFile(PreparedPatch prepared) {
  const std::u16string& patchFilePath = prepared.path;
  log_.Line(u"-> processing patch file", u"'", patchFilePath, u"'");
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
  log_.Text(u"-> looking for game files.......................");
  if (gameFiles.empty()) {
    return Fail({.kind = PatchFailure::Kind::kNoGameFile,
                 .patchFile = patchFilePath,
                 .gameFile = header.gameFileName});
  }
  log_.Count(static_cast<uint32_t>(gameFiles.size())).Text(u" gameFile(s) found!");
  log_.EndLine();
  log_.EndLine();

  for (size_t i = 0; i < gameFiles.size(); ++i) {
    if (!PatchGameFile(gameFiles[i], prepared.steps)) return false;
  }

  log_.Line(u"-> clearing patch file ressources ...");
  return true;
}

bool Patcher::PatchGameFile(const std::u16string& gameFile, const PatchSteps& steps) {
  log_.Line(u"-> patching game file", u"'", gameFile, u"'");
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
  const size_t separator = gameFile.rfind(kPathSeparator);
  gameListings_.FileCreated(gameFile.substr(0, separator),
                            BackupName(gameFile.substr(separator + 1)));
  log_.Line(u"-> backup of game file", u"'", gameFile, u"'created!");

  // A line the fixes write is mostly a patch line as it stands: the content keeps it as a view
  // of the steps' texts instead of a second copy.
  gameFileContent_.ShareTexts(steps.Texts());
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    if (step.kind == PatchStep::Kind::kFixStart) {
      log_.Line(u"-> fixing ", u"'", step.text, u"' (ID: ", step.fixId, u")");
      continue;
    }
    LineFailure lineFailure{};
    notes_ = LineNotes();
    gameFileContent_.OfferText(steps.StoredText(i));
    if (!ApplyOperation(step.text, step.operation, step.fixId, &lineFailure)) {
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
  log_.Line(u"-> game file", u"'", gameFile, u"' patched successfully!");

  log_.Line(u"-> clearing game file content ressources ...");
  log_.EndLine();
  gameFileContent_.Clear();
  recordAudio_ = false;
  return true;
}

bool Patcher::PublishAll() {
  std::vector<std::u16string> temporaries;
  std::set<std::u16string> folders;
  for (const auto& [gameFile, pending] : sealed_) {
    temporaries.push_back(pending.file->TemporaryPath());
    folders.insert(gameFile.substr(0, gameFile.rfind(kPathSeparator)));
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
