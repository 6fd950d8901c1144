#include "check/checker.h"

#include <algorithm>
#include <utility>

#include "audio/audio_staging.h"
#include "backup/backup.h"
#include "base/side_task.h"
#include "base/utf8.h"
#include "check/patch_text_check.h"
#include "content/number_text.h"
#include "content/operation_helpers.h"
#include "content/split_line.h"
#include "patch/white_space.h"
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

std::u16string Number(size_t n) { return WriteNumber(static_cast<int32_t>(n)); }

std::u16string_view OperationName(PatchOperation operation) {
  switch (operation) {
    case PatchOperation::kAppend:
      return u"Append";
    case PatchOperation::kInsert:
      return u"Insert";
    case PatchOperation::kReplace:
      return u"Replace";
    case PatchOperation::kRemove:
      return u"Remove";
    case PatchOperation::kNone:
      break;
  }
  return u"";
}

// The key of an operation line as the patch file writes it: its first one or two tokens.
std::u16string KeyText(std::u16string_view line, int32_t keyTokenCount) {
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  if (keyTokenCount == 1) return std::u16string(key.first);
  return std::u16string(key.first) + u";" + std::u16string(key.second);
}

std::u16string_view LastName(std::u16string_view path) {
  const size_t separator = path.rfind(kPathSeparator);
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

size_t EditDistance(std::u16string_view a, std::u16string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

constexpr std::u16string_view kKeySizeText =
    u"the key size after the game file's name is neither 1 nor 2, so no Insert, Replace or "
    u"Remove line can be applied";

}  // namespace

Checker::Checker(ReadableFileSystem& fs, std::u16string patchDirectory,
                 std::optional<std::u16string> gameDirectory)
    : fs_(fs),
      overlay_(fs),
      patchDirectory_(std::move(patchDirectory)),
      gameDirectory_(std::move(gameDirectory)) {}

bool Checker::Run(Diagnostics& diagnostics, std::u16string* unreadable) {
  out_ = &diagnostics;
  std::vector<DirEntry> entries;
  if (!fs_.ListDirectory(patchDirectory_, &entries)) {
    *unreadable = patchDirectory_;
    return false;
  }
  if (gameDirectory_ && !fs_.ListDirectory(*gameDirectory_, &entries)) {
    *unreadable = *gameDirectory_;
    return false;
  }
  std::vector<std::u16string> patchFiles;
  SearchFiles(overlay_, patchDirectory_, u"*.patch", true, patchFiles);
  if (patchFiles.empty()) {
    out_->Error(patchDirectory_, 0,
                u"no patch files below the patch folder (names ending in '.patch', lower "
                u"case)");
    return true;
  }
  if (!gameDirectory_) {
    for (const std::u16string& patchFile : patchFiles) CheckPatchFile(patchFile);
    ReportKeysChangedTwice();
    CheckRecordings(std::nullopt);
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
  ReportKeysChangedTwice();
  CheckRecordings(failed);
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
                                reader.UnreadEnd(), textFindings);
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
      CheckPatchText(patchFile, reader.RawBytes(), reader.UnreadBegin(), reader.UnreadEnd(), *out_);
  state_.explained = std::move(findings.explained);
  state_.headerLine = findings.header.exact != 0 ? findings.header.exact : findings.header.loose;
  PatchFile lines;
  std::u16string line;
  while (reader.ReadLine(line)) lines.push_back(line);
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
      if (step.operation != PatchOperation::kAppend) {
        out_->Error(patchFile, step.lineNumber, std::u16string(kKeySizeText));
      }
      continue;
    }
    NoteKey(patchFile, state_.gameFileName, step);
    if (keyTokenCount == 2 && step.operation != PatchOperation::kRemove) {
      const KeyTokens<char16_t> key = SplitKeyTokens(step.text);
      wanted_.try_emplace(AddedAudioFileName(key.first, key.second, step.fixId),
                          Wanted{patchFile, step.lineNumber, {}});
    }
  }
}

void Checker::ReportFailure(const PatchFailure& failure) {
  const std::u16string& patchFile = failure.patchFile;
  const uint32_t nameLine = state_.headerLine == 0 ? 0 : state_.headerLine + 1;
  const std::u16string gameFile = Quoted(BelowGame(failure.gameFile));
  switch (failure.kind) {
    case PatchFailure::Kind::kCannotOpen:
      out_->Error(patchFile, 0, u"cannot read the patch file");
      return;
    case PatchFailure::Kind::kNoHeader:
      if (state_.headerLine == 0) {
        out_->Error(patchFile, 1,
                    u"no '[FileToPatch]' header: the patch file must name its game file");
      } else {
        out_->Error(patchFile, state_.headerLine,
                    u"no usable header: '[FileToPatch]' must stand alone on its line, with the "
                    u"game file's name on the next line and the key size on the line after");
      }
      return;
    case PatchFailure::Kind::kMalformed:
      if (failure.fileError.kind == PatchFileError::Kind::kFixWithoutTitle) {
        out_->Error(patchFile, failure.lineNumber, u"'[Fix]' on the last line has no title");
      } else {
        out_->Error(patchFile, failure.lineNumber + 1,
                    u"the fix title after '[Fix]' needs an ID and a description: "
                    u"'ID@description'");
      }
      return;
    case PatchFailure::Kind::kNoGameFile:
      out_->Error(patchFile, nameLine,
                  u"no file named " + Quoted(state_.gameFileName) + u" below the game folder");
      return;
    case PatchFailure::Kind::kCannotReadGameFile:
      out_->Error(patchFile, nameLine, u"cannot read the game file " + gameFile);
      return;
    case PatchFailure::Kind::kCannotWriteBackup:
      out_->Error(patchFile, nameLine, u"cannot write the backup of the game file " + gameFile);
      return;
    case PatchFailure::Kind::kBackupNameTaken:
      out_->Error(patchFile, nameLine,
                  u"the backup name of the game file " + gameFile +
                      u" is taken by a file that is not a backup of this tool: move it away");
      return;
    case PatchFailure::Kind::kCannotWriteGameFile:
      out_->Error(patchFile, nameLine, u"cannot write the game file " + gameFile);
      return;
    case PatchFailure::Kind::kLine:
      break;
  }
  const KeyTokens<char16_t> key = SplitKeyTokens(std::u16string_view(failure.line));
  std::u16string text;
  switch (failure.lineFailure) {
    case LineFailure::kKeyInUse:
      text = u"Insert: the key " + Quoted(key.first) + u" is in use in " + gameFile +
             u"; with a one-field key an Insert needs a new key";
      break;
    case LineFailure::kNoScript:
      text = u"Insert: no line of " + gameFile + u" has the script number " + Quoted(key.first);
      break;
    case LineFailure::kNoSequence:
      text = u"Insert: " + gameFile + u" has no line of script " + Quoted(key.first) +
             u" numbered just before " + Quoted(key.second) + u" to put the line after";
      break;
    case LineFailure::kKeyNotInUse:
      text = u"Remove: no line of " + gameFile + u" has the key " + Quoted(key.first);
      break;
    case LineFailure::kUnexpectedKeyTokenCount:
      text = std::u16string(kKeySizeText);
      break;
  }
  out_->Error(patchFile, failure.lineNumber, text);
}

void Checker::LineFailed(const PatchFailure& failure) { ReportFailure(failure); }

void Checker::LineApplied(const std::u16string& patchFile, const std::u16string& gameFile,
                          const PatchStep& step, const LineNotes& notes) {
  if (notes.shorterThanKey) {
    state_.shortLines.push_back({step.lineNumber, std::u16string(step.text)});
    return;
  }
  if (notes.keyNotFound) {
    out_->Warning(patchFile, step.lineNumber,
                  std::u16string(OperationName(step.operation)) + u": no line of " +
                      Quoted(BelowGame(gameFile)) + u" has the key " +
                      Quoted(KeyText(step.text, state_.keyTokenCount)) +
                      u": the line changes nothing");
  }
  if (notes.keyInUse && !notes.alreadyThere) {
    out_->Warning(patchFile, step.lineNumber,
                  u"Append: the key " + Quoted(KeyText(step.text, state_.keyTokenCount)) +
                      u" is in use in " + Quoted(BelowGame(gameFile)) +
                      u" already: the line goes in a second time");
  }
  if (step.operation != PatchOperation::kRemove && !notes.keyNotFound) {
    state_.addingLines.push_back(step.lineNumber);
    if (notes.alreadyThere) state_.alreadyThere.push_back(step.lineNumber);
  }
  if (!notes.newRecording.empty()) {
    wanted_.try_emplace(notes.newRecording,
                        Wanted{patchFile, step.lineNumber, notes.replacedRecording});
  }
  // The copy the line was applied to, as the search found it: two headers that name one file
  // differently (with "/" or "\\" on Windows, with or without its folder) change the same lines.
  NoteKey(patchFile, gameFile, step);
}

void Checker::NoteShort(const std::u16string& patchFile, uint32_t lineNumber,
                        std::u16string_view line) {
  if (state_.explained.count(lineNumber) != 0) return;
  std::u16string text = u"the line has fewer fields than the key's " +
                        Number(static_cast<uint32_t>(state_.keyTokenCount)) + u" and is skipped";
  if (line.find(u',') != std::u16string_view::npos) {
    text += u" (fields are separated by ';', not ',')";
  } else if (line.find(u'\t') != std::u16string_view::npos) {
    text += u" (fields are separated by ';', not by tabs)";
  }
  out_->Warning(patchFile, lineNumber, text);
}

void Checker::NoteKey(const std::u16string& patchFile, std::u16string_view file,
                      const PatchStep& step) {
  if (state_.keyTokenCount != 1 && state_.keyTokenCount != 2) return;
  if (patchFiles_.empty() || patchFiles_.back() != patchFile) patchFiles_.push_back(patchFile);
  if (fixIds_.empty() || fixIds_.back() != step.fixId) fixIds_.emplace_back(step.fixId);
  const size_t start = keyTexts_.size();
  // The file by a number of its own: a path for each of a hundred thousand lines would be long.
  if (keyFileIds_.empty() || file != lastKeyFile_) {
    lastKeyFile_ = std::u16string(file);
    lastKeyFileId_ = keyFileIds_.try_emplace(lastKeyFile_, keyFileIds_.size()).first->second;
  }
  keyTexts_ += Number(lastKeyFileId_);
  keyTexts_ += u'\0';
  const KeyTokens<char16_t> key = SplitKeyTokens(step.text);
  keyTexts_ += key.first;
  if (state_.keyTokenCount == 2) {
    keyTexts_ += u';';
    keyTexts_ += key.second;
  }
  const std::u16string_view text = std::u16string_view(keyTexts_).substr(start);
  keyUses_.push_back({std::hash<std::u16string_view>()(text), start,
                      static_cast<uint32_t>(text.size()), static_cast<uint32_t>(fixIds_.size() - 1),
                      static_cast<uint32_t>(patchFiles_.size() - 1), step.lineNumber});
}

void Checker::ReportKeysChangedTwice() {
  const std::u16string_view texts = keyTexts_;
  const auto text = [&](const KeyUse& use) { return texts.substr(use.keyStart, use.keyLength); };
  // By hash first: sorting plain pairs keeps the comparisons in one array, and the texts are
  // compared only where hashes meet.
  std::vector<std::pair<size_t, uint32_t>> order;
  order.reserve(keyUses_.size());
  for (uint32_t i = 0; i < keyUses_.size(); ++i) order.emplace_back(keyUses_[i].hash, i);
  std::sort(order.begin(), order.end());
  for (size_t first = 0; first < order.size();) {
    size_t last = first + 1;
    while (last < order.size() && order[last].first == order[first].first) ++last;
    // Where hashes meet (the same key used again, rarely another key): by key, then in order.
    const auto begin = order.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = order.begin() + static_cast<std::ptrdiff_t>(last);
    if (last - first > 1) {
      std::sort(begin, end, [&](const auto& x, const auto& y) {
        const int compared = text(keyUses_[x.second]).compare(text(keyUses_[y.second]));
        return compared != 0 ? compared < 0 : x.second < y.second;
      });
    }
    size_t earliestAt = first;
    for (size_t k = first + 1; k < last; ++k) {
      const KeyUse& earliest = keyUses_[order[earliestAt].second];
      const KeyUse& use = keyUses_[order[k].second];
      if (text(use) != text(earliest)) {
        earliestAt = k;
        continue;
      }
      if (fixIds_[use.fix] != fixIds_[earliest.fix]) {
        const std::u16string_view key = text(use).substr(text(use).find(u'\0') + 1);
        out_->Warning(patchFiles_[use.patchFile], use.line,
                      u"the key " + Quoted(key) + u" is changed by fix " +
                          Quoted(fixIds_[earliest.fix]) + u" already (" +
                          patchFiles_[earliest.patchFile] + u":" + Number(earliest.line) + u")");
      }
    }
    first = last;
  }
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
                  u"the patch looks applied already: all " + Number(adding) +
                      u" lines it adds or replaces are in " + Quoted(state_.gameFileName) +
                      u" as they are");
    return;
  }
  for (uint32_t line : state_.alreadyThere) {
    out_->Warning(patchFile, line,
                  u"the game file has this very line at its key already (applied before?)");
  }
}

void Checker::CheckRecordings(const std::optional<StagingFailure>& stagingFailure) {
  std::vector<DirEntry> top;
  overlay_.ListDirectory(patchDirectory_, &top);
  std::set<std::u16string> atTop;
  for (const DirEntry& entry : top) {
    if (!entry.isDirectory && !entry.isDirectoryLink) atTop.insert(entry.name);
  }
  std::vector<std::u16string> recordings;
  SearchFiles(overlay_, patchDirectory_, u"*.wav", true, recordings);

  std::vector<const std::u16string*> missing;
  bool copyFailureReported = false;
  for (const auto& entry : wanted_) {
    // Named apart: a lambda below takes the name, which some compilers refuse for a binding.
    const std::u16string& name = entry.first;
    const Wanted& wanted = entry.second;
    if (atTop.count(name) != 0) continue;
    const auto deeper =
        std::find_if(recordings.begin(), recordings.end(),
                     [&](const std::u16string& path) { return LastName(path) == name; });
    if (deeper != recordings.end()) {
      out_->Error(wanted.patchFile, wanted.line,
                  u"the new recording " + Quoted(name) + u" is only in a subfolder (" +
                      Quoted(*deeper) +
                      u"): the run fails copying it; it must lie at the top of the patch "
                      u"folder");
      if (stagingFailure && LastName(stagingFailure->from) == name) copyFailureReported = true;
      continue;
    }
    missing.push_back(&name);
    std::u16string text = u"the new recording " + Quoted(name) +
                          u" is not in the patch folder: the line will have no recording";
    if (!wanted.replaced.empty()) {
      text += u", and its old recording " + Quoted(wanted.replaced) + u" is deleted";
    }
    out_->Warning(wanted.patchFile, wanted.line, text);
  }
  if (stagingFailure && !copyFailureReported) {
    std::u16string why;
    if (!stagingFailure->reason.empty()) why = u" (" + stagingFailure->reason + u")";
    why += u": the run fails and rolls back";
    const std::u16string text =
        (stagingFailure->kind == StagingFailure::Kind::kCopy ? u"cannot copy it to "
                                                             : u"cannot rename it to ") +
        Quoted(stagingFailure->to) + why;
    // A parked new recording that cannot take its name is the fault of the line that wants it.
    std::u16string name(LastName(stagingFailure->from));
    for (std::u16string_view parking : {u".ToRename", u".ToDelete"}) {
      if (name.ends_with(parking)) name.resize(name.size() - parking.size());
    }
    const auto wanter = wanted_.find(name);
    if (wanter != wanted_.end()) {
      out_->Error(wanter->second.patchFile, wanter->second.line,
                  u"the new recording " + Quoted(name) + u" cannot take the name " +
                      Quoted(stagingFailure->to) + why);
    } else {
      out_->Error(stagingFailure->from, 0, text);
    }
  }

  for (const std::u16string& path : recordings) {
    const std::u16string_view name = LastName(path);
    if (wanted_.count(std::u16string(name)) != 0) continue;
    std::u16string text = u"no line uses this recording";
    const std::u16string* closest = nullptr;
    size_t best = 4;  // a few typing slips at most
    if (missing.size() <= 1000) {
      for (const std::u16string* candidate : missing) {
        const size_t distance = EditDistance(name, *candidate);
        if (distance < best) {
          best = distance;
          closest = candidate;
        }
      }
    }
    if (closest != nullptr) {
      const Wanted& wanted = wanted_.at(*closest);
      text += u" (the line at " + wanted.patchFile + u":" + Number(wanted.line) + u" needs " +
              Quoted(*closest) + u")";
    }
    out_->Warning(path, 0, text);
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
