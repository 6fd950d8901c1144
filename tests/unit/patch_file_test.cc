#include "patch/patch_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patch/keywords.h"
#include "patch/white_space.h"
#include "platform/fake_file_system.h"
#include "support/test_support.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {
namespace {

TEST(PatchHeader, KeyCountAndNameAreTakenFromTheFirstExactHeader) {
  struct Case {
    const char* what;
    PatchFile lines;
    std::u16string name;
    int32_t keyCount;
  } cases[] = {
      {"plain", {u"free text", u"[FileToPatch]", u"dialogue.txt", u"2"}, u"dialogue.txt", 2},
      {"key count with words", {u"[FileToPatch]", u"x", u"2 keys"}, u"x", 2},
      {"plus sign", {u"[FileToPatch]", u"x", u"+2"}, u"x", 0},
      {"leading blank", {u"[FileToPatch]", u"x", u" 2"}, u"x", 0},
      {"word", {u"[FileToPatch]", u"x", u"two"}, u"x", 0},
      {"wraps like the platform", {u"[FileToPatch]", u"x", u"99999999999"}, u"x", 1215752191},
      {"name kept untrimmed", {u"[FileToPatch]", u"x.txt ", u"1"}, u"x.txt ", 1},
      {"second header ignored",
       {u"[FileToPatch]", u"a", u"1", u"[FileToPatch]", u"b", u"2"},
       u"a",
       1},
      {"trailing blank is no header", {u"[FileToPatch] ", u"x", u"2"}, u"", -1},
      {"no header", {u"x", u"2"}, u"", -1},
      {"header is the last line", {u"a", u"[FileToPatch]"}, u"", -1},
      {"header is second to last", {u"[FileToPatch]", u"x"}, u"", -1},
      {"empty name", {u"[FileToPatch]", u"", u"2"}, u"", 2},
  };
  for (const Case& c : cases) {
    const PatchHeader header = FindHeader(c.lines);
    EXPECT_EQ(header.gameFileName, c.name) << c.what;
    EXPECT_EQ(header.keyTokenCount, c.keyCount) << c.what;
  }
}

// The sets a patch file was written on top of are named before its header, a line each; the
// same words after the header, or without a name, name nothing.
TEST(PatchHeader, TheSetsWrittenOnTopOfAreNamedBeforeTheHeader) {
  const struct {
    const char* what;
    PatchFile lines;
    std::vector<std::u16string> named;
  } cases[] = {
      {"none", {u"A fix.", u"[FileToPatch]", u"x", u"2"}, {}},
      {"two, trimmed",
       {u"Written on top of: harbour fixes ", u"\tWritten on top of:forge", u"[FileToPatch]", u"x",
        u"2"},
       {u"harbour fixes", u"forge"}},
      {"no name", {u"Written on top of:  ", u"[FileToPatch]", u"x", u"2"}, {}},
      {"other case is free text", {u"written on top of: a", u"[FileToPatch]", u"x", u"2"}, {}},
      {"after the header",
       {u"[FileToPatch]", u"x", u"2", u"Written on top of: a", u"[Fix]", u"1@a"},
       {}},
      {"the text of a sentence",
       {u"This is Written on top of: a", u"[FileToPatch]", u"x", u"2"},
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindHeader(c.lines).writtenOnTopOf, c.named) << c.what;
  }
}

TEST(PatchWhiteSpace, TrimsTheFixedTableOnly) {
  EXPECT_EQ(Trim(u"\t\n\v\f\r \u00A0x y\u3000\u2028\u2029\u202F\u205F\u1680\u2000\u200A"), u"x y");
  // Not white space: NEL, zero-width space, BOM.
  EXPECT_EQ(Trim(u"\u0085x\u200B"), u"\u0085x\u200B");
  EXPECT_EQ(Trim(u"\uFEFFx"), u"\uFEFFx");
  EXPECT_EQ(Trim(u"  "), u"");
}

TEST(PatchFixTitle, SplitsAtRunsOfAt) {
  EXPECT_EQ(SplitFixTitle(u"17@Wrong name"), (std::vector<std::u16string>{u"17", u"Wrong name"}));
  EXPECT_EQ(SplitFixTitle(u"@17@@a@b@"), (std::vector<std::u16string>{u"17", u"a", u"b"}));
  EXPECT_EQ(SplitFixTitle(u" 7@Intro "), (std::vector<std::u16string>{u" 7", u"Intro "}));
  EXPECT_TRUE(SplitFixTitle(u"@@").empty());
}

// The format's keywords as the authors' guide lists them, and what each one stands for.
TEST(PatchKeywords, EachKeywordStandsForItsPart) {
  using Meaning = PatchKeyword::Meaning;
  const struct {
    std::u16string_view text;
    Meaning meaning;
    PatchOperation operation;
  } expected[] = {
      {u"[FileToPatch]", Meaning::kHeader, PatchOperation::kNone},
      {u"[Fix]", Meaning::kFix, PatchOperation::kNone},
      {u"[Append]", Meaning::kSection, PatchOperation::kAppend},
      {u"[Insert]", Meaning::kSection, PatchOperation::kInsert},
      {u"[Replace]", Meaning::kSection, PatchOperation::kReplace},
      {u"[Remove]", Meaning::kSection, PatchOperation::kRemove},
  };
  ASSERT_EQ(std::size(expected), kPatchKeywords.size());
  for (const auto& e : expected) {
    const PatchKeyword* const keyword = FindKeyword(e.text);
    ASSERT_NE(keyword, nullptr) << test_support::U8(e.text);
    EXPECT_EQ(keyword->text, e.text);
    EXPECT_EQ(keyword->meaning, e.meaning) << test_support::U8(e.text);
    EXPECT_EQ(keyword->operation, e.operation) << test_support::U8(e.text);
  }
  EXPECT_EQ(kHeaderKeyword, u"[FileToPatch]");
}

TEST(PatchKeywords, OnlyTheExactTrimmedTextIsAKeyword) {
  for (std::u16string_view text :
       {u"[append]", u"[APPEND]", u"[ Append]", u"[Append ]", u" [Append]", u"[Append] ", u"Append",
        u"[Append]]", u"[[Append]", u"[Fix]@1", u"[]", u"", u"[Comment]"}) {
    EXPECT_EQ(FindKeyword(text), nullptr) << test_support::U8(text);
  }
}

// Messages name an operation by its section's keyword without the brackets, and every
// operation of the list has exactly one section.
TEST(PatchKeywords, EveryOperationHasOneSectionThatNamesIt) {
  for (const LineOperation& row : kLineOperations) {
    const auto sections = std::count_if(
        kPatchKeywords.begin(), kPatchKeywords.end(), [&](const PatchKeyword& keyword) {
          return keyword.meaning == PatchKeyword::Meaning::kSection &&
                 keyword.operation == row.operation;
        });
    EXPECT_EQ(sections, 1) << static_cast<int>(row.operation);
    const std::u16string_view name = SectionName(row.operation);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(FindKeyword(u"[" + std::u16string(name) + u"]")->operation, row.operation);
  }
  EXPECT_EQ(SectionName(PatchOperation::kAppend), u"Append");
  EXPECT_EQ(SectionName(PatchOperation::kRemove), u"Remove");
  EXPECT_EQ(SectionName(PatchOperation::kNone), u"");
}

// A well-formed file's steps, a line each: "<line> fix <id> <text>" or
// "<line> <operation> [<fix id>] <text>", operations numbered from Append = 1.
std::u16string Walked(const PatchFile& file) {
  PatchSteps steps;
  PatchFileError error{};
  EXPECT_TRUE(WalkPatchFile(file, &steps, &error));
  std::u16string out;
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    for (char c : std::to_string(step.lineNumber)) out += static_cast<char16_t>(c);
    out += u" ";
    if (step.kind == PatchStep::Kind::kFixStart) {
      out += u"fix ";
      out += step.fixId;
      out += u" ";
    } else {
      out += static_cast<char16_t>(u'0' + static_cast<int>(step.operation));
      out += u" [";
      out += step.fixId;
      out += u"] ";
    }
    out += step.text;
    out += u"\n";
  }
  return out;
}

TEST(PatchWalk, WorkedExample) {
  const PatchFile file = {u"Corrections for chapter 2 of the dialogue",
                          u"[FileToPatch]",
                          u"dialogue.txt",
                          u"2",
                          u"",
                          u"[Fix]",
                          u"17@Wrong name in the greeting",
                          u"[Replace]",
                          u"12;5;Good morning.",
                          u"[Insert]",
                          u"12;6;How are you today?",
                          u"[Fix]",
                          u"18@A line that is never spoken",
                          u"30;2"};
  // Without its own section header, fix 18 carries on inserting.
  EXPECT_EQ(Walked(file),
            u"6 fix 17 Wrong name in the greeting\n"
            u"9 3 [17] 12;5;Good morning.\n"
            u"11 2 [17] 12;6;How are you today?\n"
            u"12 fix 18 A line that is never spoken\n"
            u"14 2 [18] 30;2\n");
}

TEST(PatchWalk, KeywordsAreComparedTrimmedAndCaseSensitive) {
  const PatchFile file = {u"1;before any section",
                          u"  [Append]  ",
                          u"0;no fix yet",
                          u"\t[Fix] ",
                          u"[Insert]@title",  // a title is never a keyword
                          u"[append]",
                          u"[Append] x",
                          u"[Comment]",
                          u"  12;5;text  ",
                          u" [FileToPatch]",
                          u"skipped name",
                          u"skipped count",
                          u"[Remove]",
                          u"1;2"};
  EXPECT_EQ(Walked(file),
            u"3 1 [] 0;no fix yet\n"
            u"4 fix [Insert] title\n"
            u"6 1 [[Insert]] [append]\n"
            u"7 1 [[Insert]] [Append] x\n"
            u"8 1 [[Insert]] [Comment]\n"
            u"9 1 [[Insert]] 12;5;text\n"
            u"14 4 [[Insert]] 1;2\n");
}

// Each section's keyword, however it is surrounded by blanks, puts its operation in force for
// the lines after it, until the next section; a fix keeps the section in force.
TEST(PatchWalk, EverySectionKeywordPutsItsOperationInForce) {
  for (const PatchKeyword& keyword : kPatchKeywords) {
    if (keyword.meaning != PatchKeyword::Meaning::kSection) continue;
    const std::u16string text(keyword.text);
    const std::u16string operation(
        1, static_cast<char16_t>(u'0' + static_cast<int>(keyword.operation)));
    EXPECT_EQ(Walked({u"[Fix]", u"1@one", u"\t" + text + u" ", u"1;1;a", u"[Fix]", u"2@two",
                      u"1;2;b", u"[Fix]", u"3@three", u"[Append]", u"1;3;c"}),
              u"1 fix 1 one\n4 " + operation + u" [1] 1;1;a\n5 fix 2 two\n7 " + operation +
                  u" [2] 1;2;b\n8 fix 3 three\n11 1 [3] 1;3;c\n")
        << test_support::U8(text);
  }
}

TEST(PatchWalk, TextsComeBackUnitForUnit) {
  // Steps keep their texts as UTF-8; whatever UTF-16 a line holds must come back unchanged,
  // unpaired surrogates included.
  const std::u16string odd = u"1;\xD800;\xDC00x\xFFFD\U0001F600\xD83D";
  EXPECT_EQ(Walked({u"[Fix]", u"\xDBFF@t\u00E9", u"[Replace]", odd, u"2;\u4E00"}),
            u"1 fix \xDBFF t\u00E9\n4 3 [\xDBFF] " + odd + u"\n5 3 [\xDBFF] 2;\u4E00\n");
}

TEST(PatchWalk, MalformedFixesAreSyntaxErrorsAtTheirFixLine) {
  using Kind = PatchFileError::Kind;
  const struct {
    PatchFile file;
    Kind kind;
    uint32_t lineNumber;
  } cases[] = {
      {{u"[Append]", u"1;a", u"[Fix]"}, Kind::kFixWithoutTitle, 3},
      {{u"[Fix]", u"only-an-id", u"[Append]", u"1;a"}, Kind::kTitleWithoutId, 1},
      {{u"[Fix]", u"1@ok", u"", u" [Fix]", u"@@"}, Kind::kTitleWithoutId, 4},
  };
  for (const auto& c : cases) {
    PatchSteps steps;
    PatchFileError error{};
    EXPECT_FALSE(WalkPatchFile(c.file, &steps, &error)) << c.lineNumber;
    EXPECT_EQ(error.kind, c.kind) << c.lineNumber;
    EXPECT_EQ(error.lineNumber, c.lineNumber);
  }
  // A header near the end skips past the end without reading beyond it.
  EXPECT_EQ(Walked({u"[Append]", u"1;a", u"[FileToPatch]", u"x"}), u"2 1 [] 1;a\n");
}

std::u16string Number(size_t n) {
  std::u16string text;
  for (const char c : std::to_string(n)) text += static_cast<char16_t>(c);
  return text;
}

// Steps keep a text's place only for every few steps, and fixes and sections apart from the
// steps: every step of a long walk must still come back with its own text, fix, operation and
// line, also when asked for out of order.
TEST(PatchWalk, EveryStepOfALongWalkComesBackWhole) {
  const std::u16string_view sections[] = {u"[Append]", u"[Insert]", u"[Replace]", u"[Remove]"};
  PatchFile file;
  std::vector<std::u16string> expected;  // "<line> <kind> <fix> <operation> <text>"
  std::u16string fix;
  int operation = 0;
  for (int i = 0; i < 90; ++i) {
    if (i % 23 == 0) {
      fix = u"f";
      fix += static_cast<char16_t>(u'a' + i / 23);
      file.push_back(u"[Fix]");
      file.push_back(fix + u"@about " + fix);
      expected.push_back(Number(file.size() - 1) + u" fix " + fix + u" " +
                         std::u16string(1, static_cast<char16_t>(u'0' + operation)) + u" about " +
                         fix);
    }
    if (i % 7 == 3) {
      operation = i % 4 + 1;
      file.push_back(std::u16string(sections[i % 4]));
    }
    if (operation == 0) continue;
    // Texts of every length, some beyond ASCII.
    const std::u16string text = u"1;" + std::u16string(static_cast<size_t>(i % 13), u'\u00e9') +
                                std::u16string(static_cast<size_t>(i % 5), u'x');
    file.push_back(text);
    expected.push_back(Number(file.size()) + u" line " + fix + u" " +
                       std::u16string(1, static_cast<char16_t>(u'0' + operation)) + u" " + text);
  }
  PatchSteps steps;
  PatchFileError error{};
  ASSERT_TRUE(WalkPatchFile(file, &steps, &error));
  ASSERT_EQ(steps.Size(), expected.size());
  const auto shown = [&steps](size_t i) {
    const PatchStep step = steps.At(i);
    return Number(step.lineNumber) +
           (step.kind == PatchStep::Kind::kFixStart ? u" fix " : u" line ") +
           std::u16string(step.fixId) + u" " +
           std::u16string(1, static_cast<char16_t>(u'0' + static_cast<int>(step.operation))) +
           u" " + std::u16string(step.text);
  };
  for (size_t i = 0; i < steps.Size(); ++i) EXPECT_EQ(shown(i), expected[i]) << i;
  for (size_t i = steps.Size(); i-- > 0;) EXPECT_EQ(shown(i), expected[i]) << i;
}

// A patch file is walked from its bytes, each line decoded as the walk reaches it: the lines
// must be those the reader reads, whatever order the walk asks for them in, and the header and
// steps those of the same file read into a list.
TEST(PatchFileText, GivesTheReadersLinesAndTheSameWalk) {
  const std::string files[] = {
      "",
      "\xEF\xBB\xBF[FileToPatch]\r\ndialogue.txt\r\n2\r\n[Fix]\r\n1@a\r\n[Replace]\r\n1;2;x",
      "[Fix]\n1@a\n[Append]\n1;\r\r\n2;lone\rcr\n\xC3;ill\xFF\n\n[FileToPatch]\nx\n1\n",
      "[FileToPatch]\nx\n2\n[Fix]\n1@a\n[Remove]\n1;1\x1A[Remove]\n1;2\n",
      "[Fix]\n1@a\n[Fix]",
      // Operation lines with white space beyond ASCII at either end, a NUL, a tab inside.
      "[Fix]\n1@a\n[Insert]\n1;a\xE3\x80\x80\n\xC2\xA0"
      "1;b\n1;" +
          std::string(1, '\0') + "x\n1;\tc\n\t1;d \n[Remove]\n",
  };
  for (const std::string& bytes : files) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    FakeFileSystem fs;
    fs.AddFile(test_support::P(u"x.patch"), bytes);
    UTF8TextFileReader reader(fs);
    ASSERT_TRUE(reader.Open(test_support::P(u"x.patch")));
    const PatchFileText text(reader.RawBytes(), reader.UnreadBegin(), reader.UnreadEnd());
    PatchFile lines;
    ASSERT_TRUE(reader.ReadAllLines(&lines));
    ASSERT_EQ(text.size(), lines.size());
    // Each line with the one before it and the next two, all held at once.
    for (size_t i = 0; i < lines.size(); ++i) {
      const size_t first = i == 0 ? 0 : i - 1;
      const size_t last = std::min(lines.size(), i + 3);
      std::vector<const std::u16string*> held;
      for (size_t j = first; j < last; ++j) held.push_back(&text[j]);
      for (size_t j = first; j < last; ++j) EXPECT_EQ(*held[j - first], lines[j]) << i << " " << j;
    }
    EXPECT_EQ(FindHeader(text).gameFileName, FindHeader(lines).gameFileName);
    EXPECT_EQ(FindHeader(text).keyTokenCount, FindHeader(lines).keyTokenCount);
    EXPECT_EQ(FindHeader(text).writtenOnTopOf, FindHeader(lines).writtenOnTopOf);
    PatchSteps fromText;
    PatchSteps fromLines;
    PatchFileError textError{};
    PatchFileError linesError{};
    EXPECT_EQ(WalkPatchFile(text, &fromText, &textError),
              WalkPatchFile(lines, &fromLines, &linesError));
    EXPECT_EQ(textError.lineNumber, linesError.lineNumber);
    ASSERT_EQ(fromText.Size(), fromLines.Size());
    for (size_t i = 0; i < fromText.Size(); ++i) {
      EXPECT_EQ(fromText.StoredText(i), fromLines.StoredText(i)) << i;
      EXPECT_EQ(fromText.At(i).lineNumber, fromLines.At(i).lineNumber) << i;
    }
  }
}

TEST(PatchFileSearch, AnyBelowTheTopTellsWhetherASetUsesItsSubfolders) {
  const struct {
    std::vector<std::u16string> files;
    bool below;
  } cases[] = {
      {{}, false},
      {{test_support::P(u"P/a.patch"), test_support::P(u"P/b.patch")}, false},
      {{test_support::P(u"P/a.patch"), test_support::P(u"P/sub/b.patch")}, true},
      {{test_support::P(u"P/sub/a.patch")}, true},
      {{test_support::P(u"Q/a.patch")}, true},  // another spelling of the folder: noted, to be safe
      {{u"a.patch"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnyBelowTheTop(u"P", c.files), c.below) << c.files.size();
  }
}

}  // namespace
}  // namespace tavro
