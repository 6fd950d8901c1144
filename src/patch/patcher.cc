#include "patch/patcher.h"

#include <utility>

#include "base/side_task.h"
#include "content/line_operations.h"
#include "platform/path.h"
#include "search/file_search.h"

namespace tavro {

Patcher::Patcher(std::u16string patchDirectory, std::u16string gameDirectory, FileSystem& fs,
                 Log& log)
    : fs_(fs),
      gameDirectory_(std::move(gameDirectory)),
      patchDirectory_(std::move(patchDirectory)),
      log_(log),
      reader_(fs),
      writer_(fs),
      gameListings_(fs) {}

void Patcher::ReportSyntaxError(const std::u16string& patchFilePath) {
  log_.Line(u"!! syntax error patch file", u"'", patchFilePath, u"'.");
  log_.Line(u"!! make sure that the patch file contains a valid 'FileToPatch' section.",
            patchFilePath);
  log_.Line(u"!! skipped patch file ", u"'", patchFilePath, u"'.");
}

int32_t Patcher::ProcessPatchFile(const std::u16string& patchFilePath) {
  log_.Line(u"-> processing patch file", u"'", patchFilePath, u"'");

  reader_.Open(patchFilePath);
  if (!reader_.IsOpen()) {
    log_.Line(u"!! failed to process patch file", u"'", patchFilePath, u"'.");
    log_.Line(
        u"!! make sure that the file exists and that you have the permission to read the data.");
    log_.Line(u"!! skipped patch file ", u"'", patchFilePath, u"'.");
    return -1;
  }
  // A read error leaves the list empty, which is reported as a file without a header.
  reader_.ReadAllLines(patchFile_);
  reader_.Close();

  keyTokenCount_ = -1;
  const PatchHeader header = FindHeader(patchFile_);
  // The whole file is checked before any game file is changed, so a malformed patch file
  // changes nothing. A big one takes a while to check, and meanwhile the game files are looked
  // up and the first of them is read, which changes nothing either.
  std::optional<PatchSteps> steps;
  std::vector<std::u16string> gameFiles;
  bool lookedUp = false;
  std::optional<bool> firstOpened;  // set when the first game file was opened ahead
  if (!header.gameFileName.empty()) {
    if (patchFile_.size() >= kLookAheadFromLines) {
      SideTask lookUp([&] {
        gameListings_.Search(gameDirectory_, header.gameFileName, gameFiles);
        lookedUp = true;
        if (!gameFiles.empty()) firstOpened = reader_.Open(gameFiles.front());
      });
      steps = WalkPatchFile(patchFile_);
    } else {
      steps = WalkPatchFile(patchFile_);
    }
  }
  if (!steps) {
    reader_.Close();
    ReportSyntaxError(patchFilePath);
    return -1;
  }
  keyTokenCount_ = header.keyTokenCount;
  // The steps hold everything the fixes need; a big patch file's lines would otherwise take
  // their room a second time while the game file is in memory.
  PatchFile().swap(patchFile_);

  recordAudio_ = RecordingsMayBeStaged() ? 1 : 0;
  log_.Text(u"-> looking for game files.......................");
  if (!lookedUp) gameListings_.Search(gameDirectory_, header.gameFileName, gameFiles);
  if (gameFiles.empty()) {
    log_.Line(u"!! no gameFiles found! GameFile directory appears to be invalid!");
    log_.Line(
        u"!! Make sure that the '-gameDir' parameter points to a directory containing valid game "
        u"files.");
    return -1;
  }
  log_.Count(static_cast<uint32_t>(gameFiles.size())).Text(u" gameFile(s) found!");
  log_.EndLine();
  log_.EndLine();

  for (size_t i = 0; i < gameFiles.size(); ++i) {
    if (!PatchGameFile(gameFiles[i], *steps, i == 0 ? firstOpened : std::nullopt)) return -1;
  }

  log_.Line(u"-> clearing patch file ressources ...");
  patchFile_.clear();
  return 0;
}

bool Patcher::RecordingsMayBeStaged() {
  if (!recordingsMayBeStaged_) {
    // The staging acts on recordings in the audio directory and on new ones ("...Add.wav")
    // found below the patch directory. A game without recordings and a patch without new ones
    // leave it nothing to do, whatever the fixes change, so the fixes need not plan the
    // renames. Nothing the run does before the staging adds to either directory: backups and
    // temporary files go beside game files, which would have been there already.
    DirectoryIndex audio(fs_, gameDirectory_ + std::u16string(kSeparator) + u"audio");
    DirectoryIndex patch(fs_, patchDirectory_);
    recordingsMayBeStaged_ = !audio.HoldsNothing() || patch.Finds(u"*Add.wav");
  }
  return *recordingsMayBeStaged_;
}

bool Patcher::WriteBackup(const std::u16string& gameFile, std::string_view originalBytes) {
  if (backedUp_.count(gameFile) != 0) return true;
  const std::u16string backup = gameFile + u".old";
  // The backup must give back exactly the file from before the run. A second name for the file
  // does, without copying it: nothing ever writes into a game file, the patched one takes its
  // place by a rename. Where no such name can be made, the bytes as read are written out.
  if (!fs_.LinkReplacing(gameFile, backup)) {
    if (!writer_.Open(backup)) return false;
    writer_.WriteBytes(originalBytes);
    if (!writer_.Commit()) return false;
  }
  // Found by the search, the path is a directory, a separator and the file's name.
  const size_t separator = gameFile.rfind(kPathSeparator);
  gameListings_.FileCreated(gameFile.substr(0, separator),
                            gameFile.substr(separator + 1) + u".old");
  backedUp_.insert(gameFile);
  return true;
}

bool Patcher::PatchGameFile(const std::u16string& gameFile, const PatchSteps& steps,
                            std::optional<bool> opened) {
  log_.Line(u"-> patching game file", u"'", gameFile, u"'");

  // A file that cannot be read completely is never written back from what was read of it.
  if (!opened) opened = reader_.Open(gameFile);
  if (!*opened || !gameFileContent_.Read(reader_)) {
    reader_.Close();
    log_.Line(u"!! failed to read game file", u"'", gameFile, u"'.");
    log_.Line(
        u"!! make sure that the file exists and that you have the permission to read the data.");
    log_.Line(u"!! skipped patch file ", u"'", gameFile, u"'.");
    return false;
  }

  // The content holds the file's bytes from here on; the backup is written from them before
  // the first fix changes anything.
  const bool backedUp = WriteBackup(gameFile, gameFileContent_.FileBytes());
  if (!backedUp) {
    log_.Line(u"!! failed to write backup file", u"'", gameFile + u".old", u"'.");
    log_.Line(u"!! make sure that you have the permission to write the data.");
    log_.Line(u"!! skipped patch file ", u"'", gameFile, u"'.");
    return false;
  }
  log_.Line(u"-> backup of game file", u"'", gameFile, u"'created!");

  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    if (step.kind == PatchStep::kFixStart) {
      log_.Line(u"-> fixing ", u"'", step.text, u"' (ID: ", step.fixId, u")");
    } else if (ApplyOperation(step.text, step.operation, step.fixId) < 0) {
      return false;
    }
  }

  bool written = writer_.Open(gameFile);
  if (written) {
    gameFileContent_.WriteTo(writer_);
    written = writer_.Commit();
  }
  if (!written) {
    log_.Line(u"!! failed to write patched game file", u"'", gameFile, u"'.");
    log_.Line(u"!! make sure that you have the permission to write the data.");
    log_.Line(u"!! skipped patch file ", u"'", gameFile, u"'.");
    return false;
  }
  log_.Line(u"-> game file", u"'", gameFile, u"' patched successfully!");

  log_.Line(u"-> clearing game file content ressources ...");
  log_.EndLine();
  gameFileContent_.Clear();
  recordAudio_ = 0;
  return true;
}

int32_t Patcher::ApplyOperation(std::u16string_view line, int32_t kind, std::u16string_view fixId) {
  OperationContext context{gameFileContent_, keyTokenCount_, recordAudio_, audioFileMap_, log_};
  switch (kind) {
    case kAppend:
      return Append(context, line, fixId);
    case kInsert:
      return Insert(context, line, fixId);
    case kReplace:
      return Replace(context, line, fixId);
    case kRemove:
      return Remove(context, line, fixId);
    default:
      return 0;
  }
}

}  // namespace tavro
