#include "check/checker.h"

#include <algorithm>
#include <utility>

#include "audio/audio_staging.h"
#include "backup/backup.h"
#include "base/side_task.h"
#include "check/diagnostic_text.h"
#include "check/patch_text_check.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"
#include "platform/path.h"
#include "search/file_search.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {
namespace {

// The Patcher's console lines are the player's; the check has its own.
class SilentConsole : public Console {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
  void WaitForKey() override {}
};

}  // namespace

Checker::Checker(ReadableFileSystem& fs, std::u16string patchDirectory,
                 std::optional<std::u16string> gameDirectory)
    : fs_(fs),
      overlay_(fs),
      patchDirectory_(std::move(patchDirectory)),
      gameDirectory_(std::move(gameDirectory)) {}

bool Checker::Run(Diagnostics* diagnostics, std::u16string* unreadable) {
  out_ = diagnostics;
  std::vector<DirEntry> entries;
  if (!fs_.ListDirectory(patchDirectory_, &entries)) {
    *unreadable = patchDirectory_;
    return false;
  }
  if (gameDirectory_ && !fs_.ListDirectory(*gameDirectory_, &entries)) {
    *unreadable = *gameDirectory_;
    return false;
  }
  const std::vector<std::u16string> patchFiles = FindPatchFiles(overlay_, patchDirectory_);
  if (patchFiles.empty()) {
    out_->Error(patchDirectory_, 0,
                u"no patch files below the patch folder (names ending in '.patch', lower "
                u"case)");
    return true;
  }
  if (!gameDirectory_) {
    for (const std::u16string& patchFile : patchFiles) CheckPatchFile(patchFile);
    keyUses_.ReportChangedTwice(out_);
    recordings_.Check(overlay_, patchDirectory_, std::nullopt, out_);
    return true;
  }

  // The player's run, step by step, but on the overlay, and on past every failure.
  SilentConsole silent;
  Log log(silent);
  StagingCheck stagingCheck(overlay_, patchDirectory_, *gameDirectory_);
  Patcher patcher(*gameDirectory_, overlay_, log,
                  [&] { return stagingCheck.RecordingsMayBeStaged(); });
  patcher.SetListener(this);
  // As the player's run does: every patch file read and its game files looked up before the
  // first is applied.
  std::vector<PreparedPatch> prepared(patchFiles.size());
  for (size_t i = 0; i < patchFiles.size(); ++i) patcher.Prepare(patchFiles[i], &prepared[i]);
  for (size_t i = 0; i < patchFiles.size(); ++i) ApplyPatchFile(patcher, &prepared[i]);
  // The patched files take their names together once all are written; on the overlay nothing
  // can fail there that did not fail before.
  patcher.PublishAll();
  StagingFailure stagingFailure;
  std::optional<StagingFailure> failed;
  if (StageAudioFiles(patchDirectory_, *gameDirectory_, patcher.GetAudioFileMap(), overlay_,
                      &stagingFailure)) {
    std::vector<std::u16string> backedUp;
    for (const auto& [gameFile, digest] : patcher.WrittenFiles()) {
      backedUp.push_back(gameFile.substr(gameDirectory_->size() + kSeparator.size()));
    }
    RemoveBackups(overlay_, *gameDirectory_, backedUp);
  } else {
    failed = stagingFailure;
  }
  keyUses_.ReportChangedTwice(out_);
  recordings_.Check(overlay_, patchDirectory_, failed, out_);
  return true;
}

void Checker::ApplyPatchFile(Patcher& patcher, PreparedPatch* prepared) {
  const std::u16string patchFile = prepared->path;
  state_ = FileState();
  state_.gameFileName = prepared->header.gameFileName;
  state_.keyTokenCount = prepared->header.keyTokenCount;
  UTF8TextFileReader reader(overlay_);
  const bool opened = reader.Open(patchFile);
  if (opened) {
    const HeaderPlace place =
        FindHeaderPlace(reader.RawBytes(), reader.UnreadBegin(), reader.UnreadEnd());
    state_.headerLine = place.exact != 0 ? place.exact : place.loose;
  }
  // The text is checked on a second thread while the run applies the file; each side writes
  // its own findings, which join in the order they had one after the other. Which of the lines
  // too short for a key need a word of their own is known once the text check is done.
  Diagnostics textFindings;
  Diagnostics runFindings;
  Diagnostics* const all = out_;
  out_ = &runFindings;
  PatchTextFindings findings;
  {
    SideTask check([&] {
      if (!opened) return;
      findings = CheckPatchText(patchFile, reader.RawBytes(), reader.UnreadBegin(),
                                reader.UnreadEnd(), &textFindings);
    });
    if (!patcher.ProcessPatchFile(std::move(*prepared))) ReportFailure(patcher.LastFailure());
  }
  reader.Close();
  state_.explained = std::move(findings.explained);
  for (const FileState::ShortLine& line : state_.shortLines)
    NoteShort(patchFile, line.number, line.text);
  out_ = all;
  out_->Append(textFindings);
  out_->Append(runFindings);
  FinishPatchFile(patchFile);
}

void Checker::CheckPatchFile(const std::u16string& patchFile) {
  state_ = FileState();
  UTF8TextFileReader reader(overlay_);
  if (!reader.Open(patchFile)) {
    ReportFailure({.kind = PatchFailure::Kind::kCannotOpen, .patchFile = patchFile});
    return;
  }
  PatchTextFindings findings =
      CheckPatchText(patchFile, reader.RawBytes(), reader.UnreadBegin(), reader.UnreadEnd(), out_);
  state_.explained = std::move(findings.explained);
  state_.headerLine = findings.header.exact != 0 ? findings.header.exact : findings.header.loose;
  PatchFile lines;
  std::u16string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  reader.Close();
  const PatchHeader header = FindHeader(lines);
  state_.gameFileName = header.gameFileName;
  state_.keyTokenCount = header.keyTokenCount;

  if (header.gameFileName.empty()) {
    ReportFailure({.kind = PatchFailure::Kind::kNoHeader, .patchFile = patchFile});
    return;
  }
  PatchSteps steps;
  PatchFileError fileError{};
  if (!WalkPatchFile(lines, &steps, &fileError)) {
    ReportFailure({.kind = PatchFailure::Kind::kMalformed,
                   .patchFile = patchFile,
                   .lineNumber = fileError.lineNumber,
                   .fileError = fileError});
    return;
  }
  CheckStepsAlone(patchFile, steps);
}

void Checker::CheckStepsAlone(const std::u16string& patchFile, const PatchSteps& steps) {
  const int32_t keyTokenCount = state_.keyTokenCount;
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    if (step.kind != PatchStep::Kind::kOperationLine) continue;
    if (IsShorterThanKey(step.text, keyTokenCount)) {
      NoteShort(patchFile, step.lineNumber, step.text);
      continue;
    }
    if (keyTokenCount != 1 && keyTokenCount != 2) {
      if (FindsLineByKey(step.operation)) {
        out_->Error(patchFile, step.lineNumber, std::u16string(kKeySizeText));
      }
      continue;
    }
    keyUses_.Note(patchFile, state_.gameFileName, step, keyTokenCount);
    if (keyTokenCount == 2 && WantsNewRecording(step.operation)) {
      const KeyTokens<char16_t> key = SplitKeyTokens(step.text);
      recordings_.Want(AddedAudioFileName(key.first, key.second, step.fixId), patchFile,
                       step.lineNumber, {});
    }
  }
}

void Checker::ReportFailure(const PatchFailure& failure) {
  const std::u16string gameFile = BelowGame(failure.gameFile);
  AddPatchFailure(
      failure,
      {.headerLine = state_.headerLine, .gameFileName = state_.gameFileName, .gameFile = gameFile},
      out_);
}

void Checker::LineFailed(const PatchFailure& failure) { ReportFailure(failure); }

void Checker::LineApplied(const std::u16string& patchFile, const std::u16string& gameFile,
                          const PatchStep& step, const LineNotes& notes) {
  if (notes.shorterThanKey) {
    state_.shortLines.push_back({step.lineNumber, std::u16string(step.text)});
    return;
  }
  AddLineNotes(patchFile, BelowGame(gameFile), step, notes, state_.keyTokenCount, out_);
  if (WritesLine(step.operation) && !notes.keyNotFound) {
    state_.addingLines.push_back(step.lineNumber);
    if (notes.alreadyThere) state_.alreadyThere.push_back(step.lineNumber);
  }
  if (!notes.newRecording.empty()) {
    recordings_.Want(notes.newRecording, patchFile, step.lineNumber, notes.replacedRecording);
  }
  // The copy the line was applied to, as the search found it: two headers that name one file
  // differently (with "/" or "\\" on Windows, with or without its folder) change the same lines.
  keyUses_.Note(patchFile, gameFile, step, state_.keyTokenCount);
}

void Checker::NoteShort(const std::u16string& patchFile, uint32_t lineNumber,
                        std::u16string_view line) {
  if (state_.explained.count(lineNumber) != 0) return;
  out_->Warning(patchFile, lineNumber, ShortLineText(line, state_.keyTokenCount));
}

void Checker::FinishPatchFile(const std::u16string& patchFile) {
  // Each copy of the game file hears of the same lines.
  for (std::vector<uint32_t>* lines : {&state_.addingLines, &state_.alreadyThere}) {
    std::sort(lines->begin(), lines->end());
    lines->erase(std::unique(lines->begin(), lines->end()), lines->end());
  }
  const size_t adding = state_.addingLines.size();
  if (adding > 0 && state_.alreadyThere.size() == adding) {
    out_->Warning(patchFile, state_.headerLine,
                  u"the patch looks applied already: all " + NumberText(adding) +
                      u" lines it adds or replaces are in " + Quoted(state_.gameFileName) +
                      u" as they are");
    return;
  }
  for (uint32_t line : state_.alreadyThere) {
    out_->Warning(patchFile, line,
                  u"the game file has this very line at its key already (applied before?)");
  }
}

std::u16string Checker::BelowGame(const std::u16string& path) const {
  if (gameDirectory_) {
    const std::u16string prefix = *gameDirectory_ + kPathSeparator;
    if (path.starts_with(prefix)) return path.substr(prefix.size());
  }
  return path;
}

}  // namespace tavro
