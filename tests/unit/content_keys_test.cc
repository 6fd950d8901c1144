// Number text, line splitting, the key lookups of GameFileContent and the recordings' names.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "content/audio_file_map.h"
#include "content/game_file_content.h"
#include "content/number_text.h"
#include "content/recording_names.h"
#include "content/split_line.h"

namespace tavro {
namespace {

using Lines = std::vector<std::u16string>;
using Views = std::vector<std::u16string_view>;

// Copies the view into a std::u16string so gtest's printer can show the failing input next to each
// expectation.
std::string Show(std::u16string_view text) { return testing::PrintToString(std::u16string(text)); }

// ReadNumber takes at most one leading minus, then ASCII digits up to the first other character.
// It gives 0 when no digit follows, and it wraps modulo 2^32: 99999999999 less 23 × 4294967296 is
// 1215752191, and 4294967296 reads as 0.
TEST(ContentNumberText, ReadsOptionalMinusThenAsciiDigitsWithWrapAround) {
  const struct {
    std::u16string_view text;
    int32_t expected;
  } cases[] = {
      {u"0", 0},
      {u"5", 5},
      {u"007", 7},
      {u"-12", -12},
      {u"-0", 0},
      {u"2 keys", 2},
      {u"3x", 3},
      {u"", 0},
      {u"-", 0},
      {u"--1", 0},
      {u"+2", 0},
      {u" 2", 0},
      {u"x", 0},
      {u"\u0663", 0},  // a decimal digit, but not an ASCII one
      {u"2147483647", INT_MAX},
      {u"2147483648", INT_MIN},
      {u"-2147483648", INT_MIN},
      {u"4294967295", -1},
      {u"4294967296", 0},
      {u"99999999999", 1215752191},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadNumber(c.text), c.expected) << Show(c.text);
  }
}

// Plain decimal with a minus for negatives and no padding; INT_MIN is the one value whose negation
// does not fit in int32_t.
TEST(ContentNumberText, WritesPlainDecimal) {
  const struct {
    int32_t value;
    std::u16string_view expected;
  } cases[] = {
      {0, u"0"},
      {7, u"7"},
      {10, u"10"},
      {-1, u"-1"},
      {-305, u"-305"},
      {INT_MAX, u"2147483647"},
      {INT_MIN, u"-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteNumber(c.value), c.expected) << c.value;
}

// Two's-complement wrap in both directions, the same wrap that ReadNumber shows.
TEST(ContentNumberText, AddsWithWrapAround) {
  EXPECT_EQ(WrapAdd(4, 1), 5);
  EXPECT_EQ(WrapAdd(4, -1), 3);
  EXPECT_EQ(WrapAdd(0, -1), -1);
  EXPECT_EQ(WrapAdd(INT_MAX, 1), INT_MIN);
  EXPECT_EQ(WrapAdd(INT_MIN, -1), INT_MAX);
}

struct SplitCase {
  std::u16string_view line;
  Views tokens;
};

// The separator is ';'. Empty runs give no token, nothing is trimmed, and an empty or
// separator-only line gives no tokens at all.
const SplitCase kSplitCases[] = {
    {u"12;5;Some text;x", {u"12", u"5", u"Some text", u"x"}},
    {u"12;;5;x", {u"12", u"5", u"x"}},
    {u";12;5;", {u"12", u"5"}},
    {u" 12;5 ", {u" 12", u"5 "}},  // nothing is trimmed
    {u"12", {u"12"}},
    {u"", {}},
    {u";", {}},
    {u";;", {}},
    {u"a;;;b", {u"a", u"b"}},
};

TEST(ContentSplitLine, TokensAreTheNonEmptyRunsBetweenSeparators) {
  for (const SplitCase& c : kSplitCases) {
    EXPECT_EQ(SplitLine(c.line), c.tokens) << Show(c.line);
  }
}

// SplitLeadingTokens(line, max) must give the first min(max, n) tokens of SplitLine. Each comes
// with an offset where the line's substring of the token's length is the token itself; max 10
// exceeds every row.
TEST(ContentSplitLine, LeadingTokensAgreeWithSplitLineAndKnowWhereTheyStand) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(Show(c.line));
    for (size_t max : {size_t{0}, size_t{1}, size_t{2}, size_t{10}}) {
      const std::vector<Token> leading = SplitLeadingTokens(c.line, max);
      // Asserted rather than expected so the indexing below stays within both vectors.
      ASSERT_EQ(leading.size(), std::min(max, c.tokens.size())) << "max " << max;
      for (size_t i = 0; i < leading.size(); ++i) {
        EXPECT_EQ(leading[i].text, c.tokens[i]);
        EXPECT_EQ(c.line.substr(leading[i].offset, leading[i].text.size()), c.tokens[i]);
      }
    }
  }
}

// The two leading separators put "1" at offset 2, and the ";;" after it puts "05" at 5. A max of 2
// stops before "x", and "05" keeps its zero as text.
TEST(ContentSplitLine, OffsetsCountSkippedSeparators) {
  const std::vector<Token> tokens = SplitLeadingTokens(u";;1;;05;x", 2);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].offset, 2u);
  EXPECT_EQ(tokens[1].offset, 5u);
  EXPECT_EQ(tokens[1].text, u"05");
}

// Builds one GameFileContent and translates line ids to and from their texts, so each expectation
// reads as the lines it should find.
class ContentLookups : public testing::Test {
 protected:
  using LineId = KeyedLines::LineId;

  // Lines are named by their text, which is unique in the fixture; "-" is no line.
  std::u16string TextOf(LineId line) const {
    return line == KeyedLines::kNoLine ? u"-" : content_.Line(line);
  }
  Lines TextsOf(const std::vector<LineId>& lines) const {
    Lines texts;
    for (LineId line : lines) texts.push_back(TextOf(line));
    return texts;
  }
  // Searches the lines whose first token matches and picks the one whose whole text is equal.
  // SplitLine(text)[0] needs the text to hold a token, as every caller's does.
  LineId IdOf(std::u16string_view text) const {
    for (LineId line : content_.FindLinesWithScript(SplitLine(text)[0])) {
      if (content_.Line(line) == text) return line;
    }
    ADD_FAILURE() << "no line " << Show(text);
    return KeyedLines::kNoLine;
  }

  // Covers lines with no tokens, a key alone, a first token with a leading space, two layouts of
  // the key "12;5", and the leading zero of "07".
  GameFileContent content_{Lines{
      u"",           // no tokens
      u";;",         // no tokens
      u"12",         // key token only
      u" 12;5;pad",  // first token is " 12"
      u"12;;5;x",    //
      u";12;5;y",    // same key as the line before
      u"12;6;z",     //
      u"Intro;1;a",  //
      u"12;07;q",    //
  }};
};

// The first token matches as exact, case-sensitive text, and every match comes back in file order,
// the one-token "12" included. An empty script finds none of the token-less lines.
TEST_F(ContentLookups, FindLinesWithScriptListsEveryLineWhoseFirstTokenMatches) {
  EXPECT_EQ(TextsOf(content_.FindLinesWithScript(u"12")),
            (Lines{u"12", u"12;;5;x", u";12;5;y", u"12;6;z", u"12;07;q"}));
  EXPECT_EQ(TextsOf(content_.FindLinesWithScript(u" 12")), Lines{u" 12;5;pad"});
  EXPECT_EQ(TextsOf(content_.FindLinesWithScript(u"intro")), Lines{});
  EXPECT_EQ(TextsOf(content_.FindLinesWithScript(u"")), Lines{});
  EXPECT_EQ(GameFileContent().FindLinesWithScript(u"12"), std::vector<LineId>{});
}

// Only lines with a second token count, so "12" is passed over. "5" is only ever a second token
// and finds nothing.
TEST_F(ContentLookups, FindLineByFirstTokenNeedsTwoTokensAndReturnsTheFirstMatch) {
  EXPECT_EQ(TextOf(content_.FindLineByFirstToken(u"12")), u"12;;5;x");  // "12" has one token
  EXPECT_EQ(TextOf(content_.FindLineByFirstToken(u"Intro")), u"Intro;1;a");
  EXPECT_EQ(TextOf(content_.FindLineByFirstToken(u"intro")), u"-");
  EXPECT_EQ(TextOf(content_.FindLineByFirstToken(u"5")), u"-");
  EXPECT_EQ(TextOf(content_.FindLineByFirstToken(u"")), u"-");
  EXPECT_EQ(GameFileContent(Lines{u"20"}).FindLineByFirstToken(u"20"), KeyedLines::kNoLine);
}

// Both tokens compare as text by position, never as numbers, so "7" does not find "07".
TEST_F(ContentLookups, FindLineBySequenceComparesBothTokensAsText) {
  const struct {
    std::u16string_view script;
    std::u16string_view sequence;
    std::u16string_view expected;
  } cases[] = {
      {u"12", u"5", u"12;;5;x"},  // the first of the two lines with that key
      {u"12", u"6", u"12;6;z"},
      {u"12", u"07", u"12;07;q"},
      {u"12", u"7", u"-"},  // no numeric reading
      {u"12", u"05", u"-"},
      {u" 12", u"5", u" 12;5;pad"},
      {u"Intro", u"1", u"Intro;1;a"},
      {u"intro", u"1", u"-"},
      {u"12", u"", u"-"},
      {u"5", u"x", u"-"},  // tokens are matched by position, not anywhere on the line
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOf(content_.FindLineBySequence(c.script, c.sequence)), c.expected)
        << Show(c.script) << " / " << Show(c.sequence);
  }
}

// Each id is looked up in the content as it then stands, and every lookup afterwards must see the
// edits. Nine lines, with one erased and three added, give 11.
TEST_F(ContentLookups, LookupsSeeTheLinesAsChanged) {
  content_.Replace(IdOf(u"12;;5;x"), u"12;9;x");
  content_.Erase(IdOf(u";12;5;y"));
  content_.InsertBefore(IdOf(u"12"), u"12;5;new");
  content_.InsertAfter(IdOf(u"12;6;z"), u"12;6;second");
  // Only the second token's text changes: "12;07;q" becomes "12;10;q".
  content_.ReplaceSecondToken(IdOf(u"12;07;q"), u"10");
  content_.Append(u"99;1");
  EXPECT_EQ(content_.Lines(),
            (Lines{u"", u";;", u"12;5;new", u"12", u" 12;5;pad", u"12;9;x", u"12;6;z",
                   u"12;6;second", u"Intro;1;a", u"12;10;q", u"99;1"}));
  EXPECT_EQ(TextOf(content_.FindLineBySequence(u"12", u"5")), u"12;5;new");
  EXPECT_EQ(TextOf(content_.FindLineBySequence(u"12", u"9")), u"12;9;x");
  EXPECT_EQ(TextOf(content_.FindLineBySequence(u"12", u"6")), u"12;6;z");
  EXPECT_EQ(TextOf(content_.FindLineBySequence(u"12", u"07")), u"-");
  EXPECT_EQ(TextOf(content_.FindLineBySequence(u"12", u"10")), u"12;10;q");
  EXPECT_EQ(TextOf(content_.FindLineByFirstToken(u"99")), u"99;1");
  EXPECT_EQ(TextsOf(content_.FindLinesWithScript(u"12")),
            (Lines{u"12;5;new", u"12", u"12;9;x", u"12;6;z", u"12;6;second", u"12;10;q"}));
  EXPECT_EQ(content_.Size(), 11u);
}

// Parts are copied as given, spaces and leading zeros included, and empty parts still leave "-",
// "." and "@" in place.
TEST(ContentAudioFileNames, ConcatenateTheirPartsUnchanged) {
  EXPECT_EQ(AudioFileName(u"12", u"5"), u"12-5.wav");
  EXPECT_EQ(AddedAudioFileName(u"12", u"5", u"7"), u"12-5.7@Add.wav");
  EXPECT_EQ(RemovedAudioFileName(u"12", u"5", u"7"), u"12-5.7@Remove.wav");
  EXPECT_EQ(AudioFileName(u" a", u"07"), u" a-07.wav");
  EXPECT_EQ(AddedAudioFileName(u"1", u"2", u"fix one"), u"1-2.fix one@Add.wav");
  EXPECT_EQ(RemovedAudioFileName(u"", u"", u""), u"-.@Remove.wav");
}

// The staging, the run and the checker tell a name's kind by its end alone, the "@" not needed.
TEST(ContentRecordingNames, AreToldByTheirEnds) {
  // The rows show the kind is read from a case-sensitive "Add.wav" or "Remove.wav" ending. Parked
  // names match neither, and "dd.wav" is too short to end in "Add.wav".
  const struct {
    std::u16string_view name;
    bool isNew;
    bool isRemoval;
  } cases[] = {
      {u"1-2.7@Add.wav", true, false},
      {u"1-2.7@Remove.wav", false, true},
      {u"1-2.wav", false, false},
      {u"voiceAdd.wav", true, false},
      {u"Remove.wav", false, true},
      {u"Add.wav", true, false},
      {u"1-2.7@add.wav", false, false},
      {u"1-2.7@Add.WAV", false, false},
      {u"1-2.7@Add.wav.ToRename", false, false},
      {u"1-2.7@Remove.wav.ToDelete", false, false},
      {u"dd.wav", false, false},
      {u"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNewRecordingName(c.name), c.isNew) << Show(c.name);
    EXPECT_EQ(IsRemovalName(c.name), c.isRemoval) << Show(c.name);
  }
}

TEST(ContentRecordingNames, BuiltNamesAreToldAsWhatTheyAre) {
  for (std::u16string_view fixId : {u"7", u"", u"a@b", u"Remove"}) {
    SCOPED_TRACE(Show(fixId));
    const std::u16string added = AddedAudioFileName(u"3", u"9", fixId);
    const std::u16string removed = RemovedAudioFileName(u"3", u"9", fixId);
    const std::u16string plain = AudioFileName(u"3", u"9");
    EXPECT_TRUE(IsNewRecordingName(added));
    EXPECT_FALSE(IsRemovalName(added));
    EXPECT_TRUE(IsRemovalName(removed));
    EXPECT_FALSE(IsNewRecordingName(removed));
    EXPECT_FALSE(IsNewRecordingName(plain));
    EXPECT_FALSE(IsRemovalName(plain));
    std::u16string appended = u"x";
    AppendAudioFileName(u"3", u"9", appended);
    EXPECT_EQ(appended, u"x" + plain);
  }
}

// UnparkedName must undo either suffix for any name, the empty one included.
TEST(ContentRecordingNames, ParkingNamesComeOffAgain) {
  EXPECT_EQ(ParkingName(u"1-2.wav", true), u"1-2.wav.ToDelete");
  EXPECT_EQ(ParkingName(u"1-2.wav", false), u"1-2.wav.ToRename");
  EXPECT_EQ(ParkingSuffix(true), u".ToDelete");
  EXPECT_EQ(ParkingSuffix(false), u".ToRename");
  for (std::u16string_view name : {u"1-2.wav", u"1-2.7@Add.wav", u"1-2.7@Remove.wav", u""}) {
    for (bool forRemoval : {true, false}) {
      EXPECT_EQ(UnparkedName(ParkingName(name, forRemoval)), name) << Show(name) << forRemoval;
    }
  }
  // These rows pin an order: a trailing ".ToRename" comes off, then a trailing ".ToDelete", so
  // ".ToRename.ToDelete" loses only its last suffix. Matching is case-sensitive.
  const struct {
    std::u16string_view name;
    std::u16string_view unparked;
  } cases[] = {
      {u"a.wav", u"a.wav"},
      {u"a.wav.ToRename", u"a.wav"},
      {u"a.wav.ToDelete", u"a.wav"},
      {u"a.wav.ToDelete.ToRename", u"a.wav"},
      {u"a.wav.ToRename.ToDelete", u"a.wav.ToRename"},
      {u"a.wav.torename", u"a.wav.torename"},
      {u".ToRename", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(UnparkedName(c.name), c.unparked) << Show(c.name);
}

}  // namespace
}  // namespace tavro
