#include "check/diagnostic_text.h"

#include <utility>

#include "content/split_line.h"
#include "patch/keywords.h"

namespace tavro {
namespace {

// The key of an operation line as the patch file writes it: its first one or two tokens.
std::u16string KeyText(std::u16string_view line, int32_t keyTokenCount) {
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  if (keyTokenCount == 1) return std::u16string(key.first);
  return std::u16string(key.first) + u";" + std::u16string(key.second);
}

// gameFile: quoted already.
std::u16string LineFailureDiagnostic(LineFailure failure, std::u16string_view line,
                                     const std::u16string& gameFile) {
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  switch (failure) {
    case LineFailure::kKeyInUse:
      return u"Insert: the key " + Quoted(key.first) + u" is in use in " + gameFile +
             u"; with a one-field key an Insert needs a new key";
    case LineFailure::kNoScript:
      return u"Insert: no line of " + gameFile + u" has the script number " + Quoted(key.first);
    case LineFailure::kNoSequence:
      return u"Insert: " + gameFile + u" has no line of script " + Quoted(key.first) +
             u" numbered just before " + Quoted(key.second) + u" to put the line after";
    case LineFailure::kKeyNotInUse:
      return u"Remove: no line of " + gameFile + u" has the key " + Quoted(key.first);
    case LineFailure::kUnexpectedKeyTokenCount:
      break;
  }
  return std::u16string(kKeySizeText);
}

// Why the staging fails, and what that does to the run.
std::u16string StagingConsequence(const StagingFailure& failure) {
  std::u16string why;
  if (!failure.reason.empty()) why = u" (" + failure.reason + u")";
  why += u": the run fails and rolls back";
  return why;
}

}  // namespace

void AddPatchFailure(const PatchFailure& failure, const FailedPatchFile& file, Diagnostics* out) {
  const std::u16string& patchFile = failure.patchFile;
  // What concerns the game file is told at its name, the line after the header.
  const uint32_t nameLine = file.headerLine == 0 ? 0 : file.headerLine + 1;
  const std::u16string gameFile = Quoted(file.gameFile);
  switch (failure.kind) {
    case PatchFailure::Kind::kCannotOpen:
      out->Error(patchFile, 0, u"cannot read the patch file");
      return;
    case PatchFailure::Kind::kNoHeader:
      if (file.headerLine == 0) {
        out->Error(patchFile, 1,
                   u"no '[FileToPatch]' header: the patch file must name its game file");
      } else {
        out->Error(patchFile, file.headerLine,
                   u"no usable header: '[FileToPatch]' must stand alone on its line, with the "
                   u"game file's name on the next line and the key size on the line after");
      }
      return;
    case PatchFailure::Kind::kMalformed:
      if (failure.fileError.kind == PatchFileError::Kind::kFixWithoutTitle) {
        out->Error(patchFile, failure.lineNumber, u"'[Fix]' on the last line has no title");
      } else {
        out->Error(patchFile, failure.lineNumber + 1,
                   u"the fix title after '[Fix]' needs an ID and a description: "
                   u"'ID@description'");
      }
      return;
    case PatchFailure::Kind::kNoGameFile:
      out->Error(patchFile, nameLine,
                 u"no file named " + Quoted(file.gameFileName) + u" below the game folder");
      return;
    case PatchFailure::Kind::kCannotReadGameFile:
      out->Error(patchFile, nameLine, u"cannot read the game file " + gameFile);
      return;
    case PatchFailure::Kind::kCannotWriteBackup:
      out->Error(patchFile, nameLine, u"cannot write the backup of the game file " + gameFile);
      return;
    case PatchFailure::Kind::kBackupNameTaken:
      out->Error(patchFile, nameLine,
                 u"the backup name of the game file " + gameFile +
                     u" is taken by a file that is not a backup of this tool: move it away");
      return;
    case PatchFailure::Kind::kCannotWriteGameFile:
      out->Error(patchFile, nameLine, u"cannot write the game file " + gameFile);
      return;
    case PatchFailure::Kind::kLine:
      break;
  }
  out->Error(patchFile, failure.lineNumber,
             LineFailureDiagnostic(failure.lineFailure, failure.line, gameFile));
}

void AddLineNotes(const std::u16string& patchFile, std::u16string_view gameFile,
                  const PatchStep& step, const LineNotes& notes, int32_t keyTokenCount,
                  Diagnostics* out) {
  if (notes.keyNotFound) {
    out->Warning(patchFile, step.lineNumber,
                 std::u16string(SectionName(step.operation)) + u": no line of " + Quoted(gameFile) +
                     u" has the key " + Quoted(KeyText(step.text, keyTokenCount)) +
                     u": the line changes nothing");
  }
  if (notes.keyInUse && !notes.alreadyThere) {
    out->Warning(patchFile, step.lineNumber,
                 u"Append: the key " + Quoted(KeyText(step.text, keyTokenCount)) +
                     u" is in use in " + Quoted(gameFile) +
                     u" already: the line goes in a second time");
  }
}

std::u16string ShortLineText(std::u16string_view line, int32_t keyTokenCount) {
  std::u16string text = u"the line has fewer fields than the key's " +
                        NumberText(static_cast<uint32_t>(keyTokenCount)) + u" and is skipped";
  if (line.find(u',') != std::u16string_view::npos) {
    text += u" (fields are separated by ';', not ',')";
  } else if (line.find(u'\t') != std::u16string_view::npos) {
    text += u" (fields are separated by ';', not by tabs)";
  }
  return text;
}

std::u16string StagingFailureText(const StagingFailure& failure) {
  if (failure.kind == StagingFailure::Kind::kDelete) {
    return u"cannot delete it" + StagingConsequence(failure);
  }
  return (failure.kind == StagingFailure::Kind::kCopy ? u"cannot copy it to "
                                                      : u"cannot rename it to ") +
         Quoted(failure.to) + StagingConsequence(failure);
}

std::u16string RecordingCannotTakeNameText(std::u16string_view name,
                                           const StagingFailure& failure) {
  return u"the new recording " + Quoted(name) + u" cannot take the name " + Quoted(failure.to) +
         StagingConsequence(failure);
}

}  // namespace tavro
