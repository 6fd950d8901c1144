// The checker's words for failures and passed-over lines: where each goes and what it says.
#include <gtest/gtest.h>

#include <string>

#include "check/diagnostic_text.h"
#include "support/test_support.h"

namespace tavro {
namespace {

// The one diagnostic added; an empty one (failing the test) when there is none.
const Diagnostic& Only(const Diagnostics& diagnostics) {
  // A static empty diagnostic lets the function hand back a reference even when nothing was added,
  // so calling front() on an empty list is never reached.
  static const Diagnostic kNone{};
  // EXPECT rather than ASSERT: a wrong count fails the test, but the caller still gets a
  // diagnostic to compare, and its other checks go on running.
  EXPECT_EQ(diagnostics.All().size(), 1u);
  return diagnostics.All().empty() ? kNone : diagnostics.All().front();
}

TEST(DiagnosticText, FileFailuresGoToTheGameFilesNameBelowTheHeader) {
  const FailedPatchFile file{.headerLine = 4, .gameFileName = u"d.txt", .gameFile = u"data/d.txt"};
  Diagnostics out;
  AddPatchFailure({.kind = PatchFailure::Kind::kNoGameFile, .patchFile = u"a.patch"}, file, &out);
  EXPECT_EQ(Only(out).line, 5u);
  EXPECT_EQ(Only(out).column, 1u);
  EXPECT_EQ(Only(out).severity, Diagnostic::Severity::kError);
  EXPECT_EQ(Only(out).rule, Rule::kGameFileNotFound);
  EXPECT_EQ(Only(out).text, u"no file named 'd.txt' below the game folder");

  // The backup-name text quotes the game file's path ('data/d.txt'), not the bare name that the
  // not-found text uses.
  Diagnostics taken;
  AddPatchFailure({.kind = PatchFailure::Kind::kBackupNameTaken, .patchFile = u"a.patch"}, file,
                  &taken);
  EXPECT_EQ(Only(taken).file, u"a.patch");
  EXPECT_EQ(Only(taken).line, 5u);
  EXPECT_EQ(Only(taken).rule, Rule::kBackupNameTaken);
  EXPECT_EQ(Only(taken).text,
            u"the backup name of the game file 'data/d.txt' is taken by a file that is not a "
            u"backup of this tool: move it away");

  // Without a header found there is no name line: the file as a whole.
  Diagnostics noHeader;
  AddPatchFailure({.kind = PatchFailure::Kind::kCannotWriteGameFile, .patchFile = u"a.patch"},
                  {.headerLine = 0, .gameFileName = {}, .gameFile = u"data/d.txt"}, &noHeader);
  EXPECT_EQ(Only(noHeader).line, 0u);
  EXPECT_EQ(Only(noHeader).rule, Rule::kGameFileUnwritable);
  EXPECT_EQ(Only(noHeader).text, u"cannot write the game file 'data/d.txt'");
}

TEST(DiagnosticText, AMissingHeaderIsToldAtTheFirstLineAndABadOneAtItsOwn) {
  Diagnostics none;
  AddPatchFailure({.kind = PatchFailure::Kind::kNoHeader, .patchFile = u"a.patch"}, {}, &none);
  EXPECT_EQ(Only(none).line, 1u);
  EXPECT_EQ(Only(none).rule, Rule::kHeaderMissing);
  EXPECT_EQ(Only(none).text, u"no '[FileToPatch]' header: the patch file must name its game file");
  Diagnostics loose;
  AddPatchFailure({.kind = PatchFailure::Kind::kNoHeader, .patchFile = u"a.patch"},
                  {.headerLine = 3, .gameFileName = {}, .gameFile = {}}, &loose);
  EXPECT_EQ(Only(loose).line, 3u);
  EXPECT_EQ(Only(loose).rule, Rule::kHeaderUnusable);
  EXPECT_TRUE(Only(loose).text.starts_with(u"no usable header: "));
}

TEST(DiagnosticText, AMalformedFixIsToldWhereItsTitleIsOrShouldBe) {
  // Builds a malformed-file failure whose fix line is given both as the failure's line and inside
  // the file error; the header line is fixed at 1.
  const auto malformed = [](PatchFileError::Kind kind, uint32_t fixLine) {
    Diagnostics out;
    AddPatchFailure({.kind = PatchFailure::Kind::kMalformed,
                     .patchFile = u"a.patch",
                     .lineNumber = fixLine,
                     .fileError = {kind, fixLine}},
                    {.headerLine = 1, .gameFileName = {}, .gameFile = {}}, &out);
    return Only(out);
  };
  const Diagnostic lastLine = malformed(PatchFileError::Kind::kFixWithoutTitle, 9);
  EXPECT_EQ(lastLine.line, 9u);
  EXPECT_EQ(lastLine.rule, Rule::kFixTitleMissing);
  EXPECT_EQ(lastLine.text, u"'[Fix]' on the last line has no title");
  const Diagnostic noId = malformed(PatchFileError::Kind::kTitleWithoutId, 4);
  EXPECT_EQ(noId.line, 5u);
  EXPECT_EQ(noId.rule, Rule::kFixTitleMalformed);
  EXPECT_EQ(noId.text,
            u"the fix title after '[Fix]' needs an ID and a description: 'ID@description'");
}

TEST(DiagnosticText, LineFailuresNameTheKeyAndTheGameFileAndPointAtTheKey) {
  // Columns count characters: the emoji before a key field is one, the blanks the walk trimmed
  // off (indent) and the empty fields before the key count too.
  const struct {
    LineFailure failure;
    std::u16string line;  // trimmed, as the walk hands it over
    uint32_t indent;
    Rule rule;
    uint32_t column;
    std::u16string text;
  } cases[] = {
      {LineFailure::kKeyInUse, u"10;x", 0, Rule::kInsertKeyInUse, 1,
       u"Insert: the key '10' is in use in 'data/d.txt'; with a one-field key an Insert needs "
       u"a new key"},
      {LineFailure::kNoScript, u";9;1;x", 2, Rule::kScriptNotFound, 4,
       u"Insert: no line of 'data/d.txt' has the script number '9'; an Insert goes into a "
       u"script the game file has: to start a new script, put its lines under '[Append]'"},
      {LineFailure::kNoSequence, u"1;7;x", 0, Rule::kSequenceNotFound, 3,
       u"Insert: 'data/d.txt' has no line of script '1' numbered just before '7' to put the "
       u"line after"},
      {LineFailure::kNoSequence, u"\U0001F600;;7", 1, Rule::kSequenceNotFound, 5,
       u"Insert: 'data/d.txt' has no line of script '\U0001F600' numbered just before '7' to "
       u"put the line after"},
      {LineFailure::kKeyNotInUse, u"99", 1, Rule::kRemoveKeyNotFound, 2,
       u"Remove: no line of 'data/d.txt' has the key '99'"},
      {LineFailure::kUnexpectedKeyTokenCount, u";1;2;3", 3, Rule::kKeySizeBlocksLine, 4,
       std::u16string(kKeySizeText)},
  };
  const FailedPatchFile file{.headerLine = 1, .gameFileName = u"d.txt", .gameFile = u"data/d.txt"};
  // Each case copies the shared file and sets only its indent, so no case carries its indent into
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(test_support::U8(c.line));
    FailedPatchFile indented = file;
    indented.indent = c.indent;
    Diagnostics out;
    // Line failures are told at the failing line (12), not below the header the way file failures
    // are.
    AddPatchFailure({.kind = PatchFailure::Kind::kLine,
                     .patchFile = u"a.patch",
                     .lineNumber = 12,
                     .line = c.line,
                     .lineFailure = c.failure},
                    indented, &out);
    EXPECT_EQ(Only(out).line, 12u);
    EXPECT_EQ(Only(out).rule, c.rule);
    EXPECT_EQ(Only(out).severity, Diagnostic::Severity::kError);
    // Traced: ";9;1;x" with indent 2 puts the blanks at columns 1–2 and the ';' at 3, so '9' is at
    // 4. In the emoji case, the blank is at 1 and the emoji at 2, though it is two UTF-16 units;
    // the two ';' follow, so '7' is at 5.
    EXPECT_EQ(Only(out).column, c.column);
    EXPECT_EQ(Only(out).text, c.text);
  }
}

// A key that matches no line is a warning, not an error, whatever the operation. The key is made
// from as many leading fields as the key size says: with size 2, "3;9;x" gives '3;9'.
TEST(DiagnosticText, NotesNameTheOperationAndTheKeyOfItsSize) {
  LineNotes notFound;
  notFound.keyNotFound = true;
  const std::pair<PatchOperation, std::u16string> operations[] = {
      {PatchOperation::kReplace, u"Replace"},
      {PatchOperation::kRemove, u"Remove"},
      {PatchOperation::kInsert, u"Insert"},
      {PatchOperation::kAppend, u"Append"}};
  for (const auto& [operation, name] : operations) {
    Diagnostics out;
    const PatchStep step{PatchStep::Kind::kOperationLine, u"7", u"3;9;x", operation, 8};
    AddLineNotes(u"a.patch", u"data/d.txt", step, notFound, 2, 0, &out);
    EXPECT_EQ(Only(out).severity, Diagnostic::Severity::kWarning);
    EXPECT_EQ(Only(out).rule, Rule::kKeyNotFound);
    EXPECT_EQ(Only(out).column, 1u);
    EXPECT_EQ(Only(out).text,
              name + u": no line of 'data/d.txt' has the key '3;9': the line changes nothing");
  }
  Diagnostics oneField;
  const PatchStep remove{PatchStep::Kind::kOperationLine, u"7", u";;3;9;x", PatchOperation::kRemove,
                         8};
  // Key size 1 and indent 2: the blanks take columns 1–2 and the two empty fields' ';' take 3 and
  // 4, so the key '3' is at column 5.
  AddLineNotes(u"a.patch", u"d.txt", remove, notFound, 1, 2, &oneField);
  EXPECT_EQ(Only(oneField).column, 5u);
  EXPECT_EQ(Only(oneField).text,
            u"Remove: no line of 'd.txt' has the key '3': the line changes nothing");
}

TEST(DiagnosticText, AnAppendOfAKeyInUseIsToldUnlessTheLineIsThereAlready) {
  const PatchStep append{PatchStep::Kind::kOperationLine, u"7", u"1;1;x", PatchOperation::kAppend,
                         6};
  LineNotes inUse;
  inUse.keyInUse = true;
  Diagnostics out;
  // An Append whose key is in use is told at the step's own line (6); with indent 4, the key
  // starts at column 5.
  AddLineNotes(u"a.patch", u"d.txt", append, inUse, 2, 4, &out);
  EXPECT_EQ(Only(out).line, 6u);
  EXPECT_EQ(Only(out).column, 5u);
  EXPECT_EQ(Only(out).rule, Rule::kAppendKeyInUse);
  EXPECT_EQ(Only(out).text,
            u"Append: the key '1;1' is in use in 'd.txt' already: the line goes in a second time");
  // When the very line is already in the game file, nothing is said, since appending it again is
  // expected.
  inUse.alreadyThere = true;
  Diagnostics there;
  AddLineNotes(u"a.patch", u"d.txt", append, inUse, 2, 0, &there);
  EXPECT_TRUE(there.All().empty());
}

TEST(DiagnosticText, AShortLineNamesTheSeparatorUsedInstead) {
  // With no ',' or tab in the line, only the base text is given; a hint names the separator that
  // seems to have been used instead of ';'.
  EXPECT_EQ(ShortLineText(u"3", 2), u"the line has fewer fields than the key's 2 and is skipped");
  EXPECT_EQ(ShortLineText(u"3,2,x", 2),
            u"the line has fewer fields than the key's 2 and is skipped (fields are separated by "
            u"';', not ',')");
  EXPECT_EQ(ShortLineText(u"3\t2", 3),
            u"the line has fewer fields than the key's 3 and is skipped (fields are separated by "
            u"';', not by tabs)");
}

TEST(DiagnosticText, AShortLineIsToldAtTheSeparatorItNames) {
  const struct {
    std::u16string line;
    uint32_t indent;
    uint32_t column;
  } cases[] = {
      {u"3", 0, 1},                   // no separator to name: the line's text
      {u"3", 2, 3},                   // after the blanks the walk trimmed off
      {u"3,2,x", 0, 2},               // the first comma
      {u"\u00e9\U0001F600,2", 1, 4},  // one column a character, however many units
      {u"3\t2", 2, 4},                // the tab
      {u"a\tb,c", 0, 4},              // the comma, which the text names before a tab
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test_support::U8(c.line));
    // The column lands on the separator the hint names, or on the line's first character when
    // there is none. Indent and characters are counted, not UTF-16 units: in the accented case,
    // the blank is at 1, 'é' at 2, the emoji at 3 and the comma at 4.
    EXPECT_EQ(ShortLineColumn(c.line, c.indent), c.column);
  }
}

TEST(DiagnosticText, StagingFailuresSayWhatFailedAndWhy) {
  StagingFailure rename{StagingFailure::Kind::kMove, u"G/audio/1-2.wav",
                        u"G/audio/1-2.wav.ToRename", u"a file of that name is already there"};
  // A move failure is worded as a rename. A non-empty reason goes in parentheses after the target,
  // and every text ends by saying that the run rolls back.
  EXPECT_EQ(StagingFailureText(rename),
            u"cannot rename it to 'G/audio/1-2.wav.ToRename' (a file of that name is already "
            u"there): the run fails and rolls back");
  const StagingFailure copy{StagingFailure::Kind::kCopy, u"P/1-2.7@Add.wav", u"G/audio/1-2.wav",
                            u""};
  // With an empty reason, no parentheses are written at all.
  EXPECT_EQ(StagingFailureText(copy),
            u"cannot copy it to 'G/audio/1-2.wav': the run fails and rolls back");
  // This text names the new recording and the name it could not take, instead of the copy's source
  // path.
  EXPECT_EQ(RecordingCannotTakeNameText(u"1-2.7@Add.wav", copy),
            u"the new recording '1-2.7@Add.wav' cannot take the name 'G/audio/1-2.wav': the run "
            u"fails and rolls back");
}

}  // namespace
}  // namespace tavro
