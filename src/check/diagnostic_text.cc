/*
 * Turns what the patch run reports into findings: each gets a rule, a patch file line, a column
 * and its wording, and is added to a Diagnostics. AddPatchFailure picks the rule and line for each
 * kind of failure. Line failures go through LineFailureFinding, which places the column at the key
 * or at the part of it that is wrong. AddLineNotes adds what an applied line turned out to change,
 * and the remaining functions word lines skipped as too short and failures to stage files. Columns
 * are the indent plus the character count of the text before the point, plus one.
 */
#include "check/diagnostic_text.h"

#include <utility>

#include "content/split_line.h"
#include "patch/keywords.h"

namespace tavro {
namespace {

// The key of an operation line as the patch file writes it: its first one or two tokens.
std::u16string KeyText(std::u16string_view line, int32_t keyTokenCount) {
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  // A count of 1 gives the first token alone; any other count joins the first two tokens with ';'.
  if (keyTokenCount == 1) return std::u16string(key.first);
  return std::u16string(key.first) + u";" + std::u16string(key.second);
}

// One line's finding before it is added: the patch file and line number are supplied by the
// caller.
struct LineFinding {
  Rule rule;
  uint32_t column;
  std::u16string text;
};

// gameFile: quoted already. Told at the key, or at the part of it that is wrong.
LineFinding LineFailureFinding(LineFailure failure, std::u16string_view line,
                               const std::u16string& gameFile, uint32_t indent) {
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  const uint32_t keyColumn = KeyColumn(line, indent);
  // Each failure returns its own finding; kUnexpectedKeyTokenCount leaves the switch and falls to
  // the key-size finding below, told at the start of the text rather than at the key.
  switch (failure) {
    case LineFailure::kKeyInUse:
      return {Rule::kInsertKeyInUse, keyColumn,
              u"Insert: the key " + Quoted(key.first) + u" is in use in " + gameFile +
                  u"; with a one-field key an Insert needs a new key"};
    case LineFailure::kNoScript:
      return {Rule::kScriptNotFound, keyColumn,
              u"Insert: no line of " + gameFile + u" has the script number " + Quoted(key.first) +
                  u"; an Insert goes into a script the game file has: to start a new script, "
                  u"put its lines under '[Append]'"};
    case LineFailure::kNoSequence:
      // Told at the second key token, since the first is the script number that was found: its
      // column counts the characters before secondOffset.
      return {Rule::kSequenceNotFound, indent + Characters(line.substr(0, key.secondOffset)) + 1,
              u"Insert: " + gameFile + u" has no line of script " + Quoted(key.first) +
                  u" numbered just before " + Quoted(key.second) + u" to put the line after"};
    case LineFailure::kKeyNotInUse:
      return {Rule::kRemoveKeyNotFound, keyColumn,
              u"Remove: no line of " + gameFile + u" has the key " + Quoted(key.first)};
    case LineFailure::kUnexpectedKeyTokenCount:
      break;
  }
  return {Rule::kKeySizeBlocksLine, TextColumn(indent), std::u16string(kKeySizeText)};
}

// Why the staging fails, and what that does to the run.
std::u16string StagingConsequence(const StagingFailure& failure) {
  std::u16string why;
  // The reason appears in parentheses only when there is one: a reason "busy" gives " (busy): the
  // run fails and rolls back".
  if (!failure.reason.empty()) why = u" (" + failure.reason + u")";
  why += u": the run fails and rolls back";
  return why;
}

}  // namespace

uint32_t KeyColumn(std::u16string_view line, uint32_t indent) {
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  // A line with no key tokens is told where its text starts.
  if (key.count == 0) return TextColumn(indent);
  return indent + Characters(line.substr(0, static_cast<size_t>(key.first.data() - line.data()))) +
         1;
}

void AddPatchFailure(const PatchFailure& failure, const FailedPatchFile& file, Diagnostics* out) {
  const std::u16string& patchFile = failure.patchFile;
  // What concerns the game file is told at its name, the line after the header.
  const uint32_t nameLine = file.headerLine == 0 ? 0 : file.headerLine + 1;
  const std::u16string gameFile = Quoted(file.gameFile);
  switch (failure.kind) {
    case PatchFailure::Kind::kCannotOpen:
      out->Add(Rule::kPatchFileUnreadable, patchFile, 0, u"cannot read the patch file");
      return;
    case PatchFailure::Kind::kNoHeader:
      if (file.headerLine == 0) {
        out->Add(
            Rule::kHeaderMissing, patchFile, 1,
            u"no " + Quoted(kHeaderKeyword) + u" header: the patch file must name its game file");
      } else {
        out->Add(Rule::kHeaderUnusable, patchFile, file.headerLine,
                 u"no usable header: " + Quoted(kHeaderKeyword) +
                     u" must stand alone on its line, with the game file's name on the next "
                     u"line and the key size on the line after");
      }
      return;
    case PatchFailure::Kind::kMalformed:
      if (failure.fileError.kind == PatchFileError::Kind::kFixWithoutTitle) {
        out->Add(Rule::kFixTitleMissing, patchFile, failure.lineNumber,
                 u"'[Fix]' on the last line has no title");
      } else {
        // The title follows '[Fix]' on the next line, so it is told one line below the failure's
        // line, unlike the missing title above.
        out->Add(Rule::kFixTitleMalformed, patchFile, failure.lineNumber + 1,
                 u"the fix title after '[Fix]' needs an ID and a description: "
                 u"'ID@description'");
      }
      return;
    case PatchFailure::Kind::kNoGameFile:
      out->Add(Rule::kGameFileNotFound, patchFile, nameLine,
               u"no file named " + Quoted(file.gameFileName) + u" below the game folder");
      return;
    case PatchFailure::Kind::kCannotReadGameFile:
      out->Add(Rule::kGameFileUnreadable, patchFile, nameLine,
               u"cannot read the game file " + gameFile);
      return;
    case PatchFailure::Kind::kCannotWriteBackup:
      out->Add(Rule::kBackupUnwritable, patchFile, nameLine,
               u"cannot write the backup of the game file " + gameFile);
      return;
    case PatchFailure::Kind::kBackupNameTaken:
      out->Add(Rule::kBackupNameTaken, patchFile, nameLine,
               u"the backup name of the game file " + gameFile +
                   u" is taken by a file that is not a backup of this tool: move it away");
      return;
    case PatchFailure::Kind::kCannotWriteGameFile:
      out->Add(Rule::kGameFileUnwritable, patchFile, nameLine,
               u"cannot write the game file " + gameFile);
      return;
    case PatchFailure::Kind::kLine:
      // Only kLine reaches the line-failure finding below; every other kind has returned already.
      break;
  }
  LineFinding finding =
      LineFailureFinding(failure.lineFailure, failure.line, gameFile, file.indent);
  out->Add(finding.rule, patchFile, failure.lineNumber, finding.column, std::move(finding.text));
}

void AddLineNotes(const std::u16string& patchFile, std::u16string_view gameFile,
                  const PatchStep& step, const LineNotes& notes, int32_t keyTokenCount,
                  uint32_t indent, Diagnostics* out) {
  const uint32_t keyColumn = KeyColumn(step.text, indent);
  if (notes.keyNotFound) {
    out->Add(Rule::kKeyNotFound, patchFile, step.lineNumber, keyColumn,
             std::u16string(SectionName(step.operation)) + u": no line of " + Quoted(gameFile) +
                 u" has the key " + Quoted(KeyText(step.text, keyTokenCount)) +
                 u": the line changes nothing");
  }
  // An Append whose key is in use is told only when its line is not in the game file already.
  if (notes.keyInUse && !notes.alreadyThere) {
    out->Add(Rule::kAppendKeyInUse, patchFile, step.lineNumber, keyColumn,
             u"Append: the key " + Quoted(KeyText(step.text, keyTokenCount)) + u" is in use in " +
                 Quoted(gameFile) + u" already: the line goes in a second time");
  }
}

std::u16string ShortLineText(std::u16string_view line, int32_t keyTokenCount) {
  std::u16string text = u"the line has fewer fields than the key's " +
                        NumberText(static_cast<uint32_t>(keyTokenCount)) + u" and is skipped";
  // The comma is checked before the tab, so a line with both names the comma; ShortLineColumn
  // checks in the same order so its column lands on the separator named here.
  if (line.find(u',') != std::u16string_view::npos) {
    text += u" (fields are separated by ';', not ',')";
  } else if (line.find(u'\t') != std::u16string_view::npos) {
    text += u" (fields are separated by ';', not by tabs)";
  }
  return text;
}

uint32_t ShortLineColumn(std::u16string_view line, uint32_t indent) {
  // The separator ShortLineText names, the first of them.
  size_t at = line.find(u',');
  if (at == std::u16string_view::npos) at = line.find(u'\t');
  // With neither separator there is nothing to point at, so the finding goes where the text
  // starts.
  if (at == std::u16string_view::npos) return TextColumn(indent);
  return indent + Characters(line.substr(0, at)) + 1;
}

std::u16string StagingFailureText(const StagingFailure& failure) {
  // A delete has no target to name; copy and rename both name failure.to.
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
