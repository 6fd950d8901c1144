// GameFileContent against the reference content (a plain list with linear scans), over random
// operation sequences: the same line operations run on both, and lines, recording map, results
// and messages must come out the same after every step. Keys are drawn from small pools, so
// duplicate keys, odd numbers ("07", "-1", "x", numbers past 32 bits), one-token lines, lines
// without tokens and keys of one and two tokens all meet. Scripts long enough to be indexed
// are part of every content.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "content/audio_file_map.h"
#include "content/game_file_content.h"
#include "content/line_operations.h"
#include "content/number_text.h"
#include "content/stored_text.h"
#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "support/reference_content.h"
#include "support/test_support.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {
namespace {

using Lines = std::vector<std::u16string>;
using test_support::ReferenceContent;

// Tokens that collide with each other in the ways the rules care about: case, leading zeros,
// signs, text that reads as no number or wraps past 32 bits, and characters beyond ASCII (a
// pair, an unpaired surrogate, a NUL).
const std::u16string kScripts[] = {
    u"1",
    u"2",
    u"12",
    u"07",
    u"7",
    u"x",
    u"X",
    u"\u00e9",
    u"\U0001F600",
    u"a\u0000b",
    std::u16string(1, char16_t(0xD800)),
};
const std::u16string kSequences[] = {
    u"0",
    u"1",
    u"2",
    u"3",
    u"4",
    u"5",
    u"6",
    u"7",
    u"10",
    u"07",
    u"-1",
    u"x",
    u"2147483647",
    u"-2147483648",
    u"2147483646",
    u"9",
    u"99",
    u"5z",
    u"99999999999",
    u"4294967296",
    u"\u00e9",
    u"100",
    u"1" + std::u16string(1, char16_t(0xDBFF)),
};
const std::u16string kTexts[] = {
    u"a",
    u"some text",
    u"Gr\u00fc\u00dfe",
    u"\u65e5\u672c",
    u"\U0001F600",
    u"\r",
    u"a;b",
    u"",
    std::u16string(1, char16_t(0xDC00)) + u"x",
    u"end  ",
};
const std::u16string kFixIds[] = {u"1", u"7", u"fix"};

using test_support::Random;

// A line in one of the shapes game files and patch lines come in.
std::u16string RandomLine(Random& random, const std::u16string& script,
                          const std::u16string& sequence) {
  const std::u16string& text = random.Pick(kTexts);
  switch (random.Below(12)) {
    case 0:
      return script + u";" + sequence;
    case 1:
      return u";" + script + u";" + sequence + u";" + text;
    case 2:
      return script + u";;" + sequence + u";" + text;
    case 3:
      return script;  // the key token alone
    case 4:
      return random.Chance(50) ? u"" : u";;";  // no tokens
    case 5:
      return u" " + script + u";" + sequence;  // the blank is part of the first token
    case 6:
      return script + u";" + sequence + u";" + text + u";" + text;
    default:
      return script + u";" + sequence + u";" + text;
  }
}

std::u16string RandomLine(Random& random) {
  return RandomLine(random, random.Pick(kScripts), random.Pick(kSequences));
}

// A content with a few long, numbered scripts (long enough to be indexed), lines of other
// scripts in between and after them, and random odd lines. Some scripts are numbered as game
// files mostly are, one line after another from some number on and with nothing between them;
// others with their digits reversed ("01" follows "9").
Lines RandomContent(Random& random) {
  Lines lines;
  const size_t longScripts = 1 + random.Below(3);
  for (size_t s = 0; s < longScripts; ++s) {
    const std::u16string& script = kScripts[s];
    const size_t length = 10 + random.Below(40);
    const bool plain = random.Chance(50);
    const bool together = plain && random.Chance(50);
    const size_t first = random.Chance(50) ? 1 : random.Below(3);
    for (size_t q = first; q < first + length; ++q) {
      if (!together && random.Chance(10)) lines.push_back(RandomLine(random));
      const std::u16string number =
          plain ? WriteNumber(static_cast<int32_t>(q))
                : std::u16string(1, u'0' + q % 10) +
                      (q >= 10 ? std::u16string(1, u'0' + q / 10 % 10) : u"");
      lines.push_back(script + u";" + number + u";" + random.Pick(kTexts));
    }
  }
  const size_t extra = random.Below(30);
  for (size_t i = 0; i < extra; ++i) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(random.Below(lines.size() + 1)),
                 RandomLine(random));
  }
  return lines;
}

// Both models with their own map and console, driven by the same calls.
struct Pair {
  explicit Pair(const Lines& lines) : fast(lines), reference(lines) {}

  GameFileContent fast;
  ReferenceContent reference;
  AudioFileMap fastMap;
  AudioFileMap referenceMap;

  void ExpectSame(const std::string& step) {
    ASSERT_EQ(fast.Lines(), reference.Lines()) << step;
    ASSERT_EQ(fast.Size(), reference.Lines().size()) << step;
    ASSERT_EQ(fastMap, referenceMap) << step;
  }
};

// The bytes a writer leaves at path after write.
std::string WrittenBy(FakeFileSystem& fs, const std::u16string& path,
                      const std::function<void(UTF8TextFileWriter&)>& write) {
  UTF8TextFileWriter writer(fs);
  EXPECT_TRUE(writer.Open(path));
  write(writer);
  EXPECT_TRUE(writer.Commit());
  return fs.FileBytes(path).value_or("<missing>");
}

using Operation = bool (*)(OperationContext&, std::u16string_view, std::u16string_view,
                           LineFailure*);
const Operation kOperations[] = {&Append, &Insert, &Replace, &Remove};
const char* const kOperationNames[] = {"Append", "Insert", "Replace", "Remove"};

std::string Describe(size_t step, const char* what, std::u16string_view line) {
  return "step " + std::to_string(step) + ": " + what + " " +
         ::testing::PrintToString(std::u16string(line));
}

TEST(DifferentialContentModel, OperationsGiveTheSameLinesMapAndFailuresAsTheReference) {
  constexpr int32_t kKeyCounts[] = {2, 2, 2, 2, 1, 1, 0, 3, -1};
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    Pair pair(RandomContent(random));
    const int32_t keyTokenCount = random.Pick(kKeyCounts);
    // Some maps start with entries, as after an earlier patch file of the run.
    for (size_t i = random.Below(4); i > 0; --i) {
      const std::u16string name = AudioFileName(random.Pick(kScripts), random.Pick(kSequences));
      const std::u16string value = AddedAudioFileName(u"9", u"9", random.Pick(kFixIds));
      pair.fastMap.Set(name, value);
      pair.referenceMap.Set(name, value);
    }
    for (size_t step = 0; step < 100; ++step) {
      const size_t kind = random.Below(4);
      // Mostly keys of the long scripts, so that renumbering and lookups have work to do.
      const std::u16string& script =
          random.Chance(70) ? kScripts[random.Below(3)] : random.Pick(kScripts);
      const std::u16string line = RandomLine(random, script, random.Pick(kSequences));
      const std::u16string& fixId = random.Pick(kFixIds);
      const bool recordAudio = random.Chance(85);

      OperationContext fast{pair.fast, keyTokenCount, recordAudio, pair.fastMap};
      OperationContext reference{pair.reference, keyTokenCount, recordAudio, pair.referenceMap};
      LineFailure fastFailure{};
      LineFailure referenceFailure{};
      const bool fastResult = kOperations[kind](fast, line, fixId, &fastFailure);
      const bool referenceResult = kOperations[kind](reference, line, fixId, &referenceFailure);
      const std::string what = Describe(step, kOperationNames[kind], line);
      ASSERT_EQ(fastResult, referenceResult) << what;
      if (!fastResult) {
        ASSERT_EQ(fastFailure, referenceFailure) << what;
      }
      pair.ExpectSame(what);
    }
  }
}

// The content's own changes, called the way no operation calls them too: a line put among
// other scripts, a line whose first token changes, lines losing and gaining tokens. Lines are
// picked through the lookups of each model, so both name the same line.
TEST(DifferentialContentModel, DirectChangesAndLookupsAgreeWithTheReference) {
  for (uint32_t seed = 1; seed <= 70; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    Pair pair(RandomContent(random));
    for (size_t step = 0; step < 100; ++step) {
      const std::u16string& script =
          random.Chance(60) ? kScripts[random.Below(3)] : random.Pick(kScripts);
      const std::u16string& sequence = random.Pick(kSequences);
      const std::string where = "step " + std::to_string(step);

      const KeyedLines::LineId bySequence = pair.fast.FindLineBySequence(script, sequence);
      const KeyedLines::LineId bySequenceRef = pair.reference.FindLineBySequence(script, sequence);
      ASSERT_EQ(bySequence == KeyedLines::kNoLine, bySequenceRef == KeyedLines::kNoLine) << where;
      if (bySequence != KeyedLines::kNoLine) {
        ASSERT_EQ(pair.fast.Line(bySequence), pair.reference.Line(bySequenceRef)) << where;
      }
      const KeyedLines::LineId byFirst = pair.fast.FindLineByFirstToken(script);
      const KeyedLines::LineId byFirstRef = pair.reference.FindLineByFirstToken(script);
      ASSERT_EQ(byFirst == KeyedLines::kNoLine, byFirstRef == KeyedLines::kNoLine) << where;
      if (byFirst != KeyedLines::kNoLine) {
        ASSERT_EQ(pair.fast.Line(byFirst), pair.reference.Line(byFirstRef)) << where;
      }

      const std::vector<KeyedLines::LineId> scriptLines = pair.fast.FindLinesWithScript(script);
      const std::vector<KeyedLines::LineId> scriptLinesRef =
          pair.reference.FindLinesWithScript(script);
      ASSERT_EQ(scriptLines.size(), scriptLinesRef.size()) << where;
      for (size_t i = 0; i < scriptLines.size(); ++i) {
        ASSERT_EQ(pair.fast.Line(scriptLines[i]), pair.reference.Line(scriptLinesRef[i])) << where;
      }

      const std::u16string text = RandomLine(random);
      if (scriptLines.empty() || random.Chance(15)) {
        pair.fast.Append(text);
        pair.reference.Append(text);
        pair.ExpectSame(where + " append");
        continue;
      }
      const size_t pick = random.Below(scriptLines.size());
      const KeyedLines::LineId line = scriptLines[pick];
      const KeyedLines::LineId lineRef = scriptLinesRef[pick];
      std::u16string second;
      std::u16string secondRef;
      const bool hasSecond = pair.fast.SecondToken(line, second);
      ASSERT_EQ(hasSecond, pair.reference.SecondToken(lineRef, secondRef)) << where;
      ASSERT_EQ(second, secondRef) << where;
      int32_t number = -1;
      int32_t numberRef = -1;
      ASSERT_EQ(pair.fast.PlainSecondNumber(line, &number),
                pair.reference.PlainSecondNumber(lineRef, &numberRef))
          << where;
      ASSERT_EQ(number, numberRef) << where;
      switch (random.Below(5)) {
        case 0:
          pair.fast.InsertBefore(line, text);
          pair.reference.InsertBefore(lineRef, text);
          break;
        case 1:
          pair.fast.InsertAfter(line, text);
          pair.reference.InsertAfter(lineRef, text);
          break;
        case 2:
          pair.fast.Replace(line, text);
          pair.reference.Replace(lineRef, text);
          break;
        case 3: {
          if (!hasSecond) continue;
          const std::u16string& number = random.Pick(kSequences);
          pair.fast.ReplaceSecondToken(line, number);
          pair.reference.ReplaceSecondToken(lineRef, number);
          break;
        }
        default:
          pair.fast.Erase(line);
          pair.reference.Erase(lineRef);
          break;
      }
      pair.ExpectSame(where);
    }
    FakeFileSystem fs;
    EXPECT_EQ(
        WrittenBy(fs, test_support::P(u"a"), [&](auto& writer) { pair.fast.WriteTo(writer); }),
        WrittenBy(fs, test_support::P(u"b"), [&](auto& writer) {
          for (const std::u16string& line : pair.reference.Lines()) writer.WriteLine(line);
        }));
  }
}

// Random file bytes: well-formed and ill-formed UTF-8, a byte-order mark, CR and LF in every
// combination, NUL, an end-of-file mark.
std::string RandomFileBytes(Random& random) {
  static const std::string kPieces[] = {
      "1;2;abc",
      "2;1;x",
      "1",
      ";;",
      "12;07;q",
      "\xC3\xA9;1;e",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",
      "\xC0\xAF",
      "\xED\xA0\x80",  // overlong, surrogate
      "\xF4\x90\x80\x80",
      "\xE2\x82",
      "\x80",
      "\xFF",  // beyond U+10FFFF, cut
      "\r",
      "\n",
      "\r\n",
      "\r\r\n",
      ";",
      "3",
      std::string("\0", 1),
  };
  std::string bytes;
  if (random.Chance(20)) bytes += "\xEF\xBB\xBF";
  for (size_t i = random.Below(60); i > 0; --i) bytes += random.Pick(kPieces);
  if (random.Chance(10))
    bytes +=
        "\x1A"
        "after;the;mark\n";
  return bytes;
}

// The first token of a random line of lines, so that keys with the text that ill-formed bytes
// decoded to are asked for too.
std::u16string ScriptOfSomeLine(Random& random, const Lines& lines) {
  if (lines.empty()) return u"1";
  const std::vector<std::u16string_view> tokens = SplitLine(lines[random.Below(lines.size())]);
  return tokens.empty() ? u"1" : std::u16string(tokens[0]);
}

// Reading keeps the file's bytes for the backup, decodes lines exactly as the reader does
// (ill-formed bytes included), and writing gives the bytes the writer gives for those lines,
// before and after operations change them in place.
TEST(DifferentialContentModel, ReadAndWriteMatchTheReaderAndWriterLineByLine) {
  const std::u16string path = test_support::P(u"G/game.txt");
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    FakeFileSystem fs;
    const std::string bytes = RandomFileBytes(random);
    fs.AddFile(path, bytes);

    UTF8TextFileReader reader(fs);
    ASSERT_TRUE(reader.Open(path));
    Lines lines;
    ASSERT_TRUE(reader.ReadAllLines(&lines));
    ASSERT_TRUE(reader.Open(path));
    GameFileContent content;
    ASSERT_TRUE(content.Read(reader));
    EXPECT_FALSE(reader.IsOpen());
    ASSERT_EQ(content.FileBytes(), bytes);
    ASSERT_EQ(content.Lines(), lines);

    ReferenceContent reference(lines);
    AudioFileMap fastMap;
    AudioFileMap referenceMap;
    for (size_t step = 0; step <= 20; ++step) {
      // Written out every few operations: in place renumbering and new lines meet the runs of
      // the file's own bytes.
      if (step % 4 == 0) {
        const std::string written = WrittenBy(fs, test_support::P(u"G/a.txt"),
                                              [&](auto& writer) { content.WriteTo(writer); });
        const std::string expected = WrittenBy(fs, test_support::P(u"G/b.txt"), [&](auto& writer) {
          for (const std::u16string& line : reference.Lines()) writer.WriteLine(line);
        });
        ASSERT_EQ(written, expected) << "step " << step;
      }
      const std::u16string line =
          RandomLine(random, ScriptOfSomeLine(random, lines), random.Pick(kSequences));
      const size_t kind = random.Below(4);
      OperationContext fast{content, 2, true, fastMap};
      OperationContext slow{reference, 2, true, referenceMap};
      LineFailure failure{};
      ASSERT_EQ(kOperations[kind](fast, line, u"1", &failure),
                kOperations[kind](slow, line, u"1", &failure));
      ASSERT_EQ(content.Lines(), reference.Lines());
    }
  }
}

// Lines of 64 MiB and more keep their length apart from the line's record: a line of exactly
// that size, one just below, one written by a fix, renumbered in place and replaced by a short
// one must all come out byte for byte.
TEST(DifferentialContentModel, LinesOfSixtyFourMebibytesAndMoreKeepTheirBytes) {
  constexpr size_t kLong = (size_t{1} << 26) - 1;
  const std::string atLimit = "1;2;" + std::string(kLong - 4, 'x');
  const std::string belowLimit = "1;3;" + std::string(kLong - 5, 'y');
  const std::u16string fromPatch = u"1;1;" + std::u16string(kLong + 9, u'z');
  const std::u16string path = test_support::P(u"G/game.txt");
  FakeFileSystem fs;
  const std::string bytes = "1;1;a\r\n" + atLimit + "\r\n" + belowLimit + "\r\n1;4;c\r\n";
  fs.AddFile(path, bytes);
  UTF8TextFileReader reader(fs);
  ASSERT_TRUE(reader.Open(path));
  GameFileContent content;
  ASSERT_TRUE(content.Read(reader));
  ASSERT_EQ(content.FileBytes(), bytes);

  AudioFileMap map;
  OperationContext context{content, 2, false, map};
  LineFailure failure{};
  auto written = [&] {
    return WrittenBy(fs, test_support::P(u"G/out.txt"),
                     [&](auto& writer) { content.WriteTo(writer); });
  };
  ASSERT_EQ(written(), bytes);

  // Renumbered in place: 1;2 and 1;3 move up by one.
  ASSERT_TRUE(Insert(context, u"1;2;new", u"1", &failure));
  ASSERT_TRUE(Replace(context, fromPatch, u"2", &failure));
  std::string expected = "1;1;" + std::string(kLong + 9, 'z') + "\r\n1;2;new\r\n1;3;" +
                         atLimit.substr(4) + "\r\n1;4;" + belowLimit.substr(4) + "\r\n1;5;c\r\n";
  ASSERT_EQ(written(), expected);

  ASSERT_TRUE(Replace(context, u"1;3;s", u"3", &failure));
  ASSERT_TRUE(Replace(context, u"1;1;t", u"4", &failure));
  ASSERT_TRUE(Remove(context, u"1;2", u"5", &failure));
  expected = "1;1;t\r\n1;2;s\r\n1;3;" + belowLimit.substr(4) + "\r\n1;4;c\r\n";
  EXPECT_EQ(written(), expected);
  EXPECT_EQ(content.Size(), 4u);
}

TEST(DifferentialContentModel, AReadErrorLeavesTheContentEmpty) {
  FakeFileSystem fs;
  const std::u16string path = test_support::P(u"G/game.txt");
  fs.AddFile(path, "1;1;a\r\n1;2;b\r\n");
  fs.FailReadAfter(path, 5);
  UTF8TextFileReader reader(fs);
  ASSERT_TRUE(reader.Open(path));
  GameFileContent content(Lines{u"old;1"});
  EXPECT_FALSE(content.Read(reader));
  EXPECT_EQ(content.Size(), 0u);
  EXPECT_EQ(content.FileBytes(), "");
  EXPECT_EQ(content.FindLineBySequence(u"1", u"1"), KeyedLines::kNoLine);
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// Names that sort differently by code unit than by UTF-8 byte (U+E000 above a surrogate pair),
// prefixes of each other, an empty one, ones that differ only after sixteen bytes, unpaired
// surrogates.
std::u16string RandomName(Random& random) {
  static const std::u16string kPieces[] = {
      u"1-2.wav",
      u"1-10.wav",
      u"a",
      u"A",
      u"",
      std::u16string(1, u'\0'),
      u"\u00e9",
      u"\ue000",
      u"\U0001F600",
      std::u16string(1, char16_t(0xD800)),
      std::u16string(1, char16_t(0xDFFF)),
      u"12345678901234567890",
      u"@Add.wav",
      u"-",
  };
  std::u16string name;
  for (size_t i = random.Below(4); i > 0; --i) name += random.Pick(kPieces);
  return name;
}

// The map against std::map, whose order of u16string keys is the ordinal order by code unit.
TEST(DifferentialAudioFileMap, AgreesWithAnOrderedMapOfWideStrings) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    AudioFileMap map;
    std::map<std::u16string, std::u16string> expected;
    for (size_t step = 0; step < 400; ++step) {
      const std::u16string key = RandomName(random);
      switch (random.Below(4)) {
        case 0:
        case 1: {
          // Values of every length, so some replace others in place and some move.
          std::u16string value = RandomName(random);
          if (random.Chance(20)) value += std::u16string(random.Below(40), u'v');
          map.Set(key, value);
          expected[key] = value;
          break;
        }
        case 2:
          map.Erase(key);
          expected.erase(key);
          break;
        default:
          break;
      }
      std::u16string value = u"untouched";
      const auto found = expected.find(key);
      ASSERT_EQ(map.Find(key, &value), found != expected.end()) << "step " << step;
      ASSERT_EQ(value, found != expected.end() ? found->second : u"untouched");
      ASSERT_EQ(map.Contains(key), found != expected.end());
      ASSERT_EQ(map.Size(), expected.size());
    }
    const std::vector<std::pair<std::u16string, std::u16string>> inOrder(expected.begin(),
                                                                         expected.end());
    EXPECT_EQ(map.Entries(), inOrder);

    // A copy is equal and goes on by itself.
    AudioFileMap copy = map;
    EXPECT_EQ(copy, map);
    copy.Set(u"only in the copy", u"x");
    EXPECT_FALSE(copy == map);
    copy.Erase(u"only in the copy");
    EXPECT_EQ(copy, map);
    if (!expected.empty()) {
      copy.Set(expected.begin()->first, expected.begin()->second + u"!");
      EXPECT_FALSE(copy == map);
    }
  }
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// Byte strings made of well-formed characters of every length, every kind of ill-formed
// sequence, and ASCII runs of every length, so the eight-byte steps of the check meet them at
// every position.
std::string RandomUtf8ish(Random& random) {
  static const std::string kPieces[] = {
      "a",
      "0123456",
      ";",
      "\xC3\xA9",
      "\xDF\xBF",
      "\xE2\x82\xAC",
      "\xE0\xA0\x80",
      "\xED\x9F\xBF",
      "\xEF\xBF\xBF",
      "\xF0\x90\x80\x80",
      "\xF4\x8F\xBF\xBF",
      "\xF3\xA0\x80\x80",
      "\x80",
      "\xBF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\xC3",
      "\xE2",
      std::string("\0", 1),
  };
  std::string bytes;
  for (size_t i = random.Below(24); i > 0; --i) {
    // Mostly well-formed pieces, so that one bad piece decides.
    const size_t piece = random.Chance(85) ? random.Below(12) : random.Below(std::size(kPieces));
    bytes += kPieces[piece];
    if (random.Chance(30)) bytes += std::string(random.Below(17), 'x');
  }
  return bytes;
}

TEST(DifferentialStoredText, WellFormedCheckAgreesWithTheDecoder) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    Random random(seed);
    const std::string bytes = RandomUtf8ish(random);
    // Decoding replaces every ill-formed part, so only well-formed bytes come back unchanged.
    const bool wellFormed = Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes;
    ASSERT_EQ(IsWellFormedUtf8(bytes), wellFormed) << ::testing::PrintToString(bytes);
  }
}

TEST(DifferentialStoredText, StoredFormRoundTripsAndComparesByCodeUnit) {
  static const std::u16string kUnits[] = {
      u"a",
      u"\u00e9",
      u"\u20ac",
      u"\ue000",
      u"\uffff",
      u"\U0001F600",
      u"\U0010FFFF",
      std::u16string(1, char16_t(0xD800)),
      std::u16string(1, char16_t(0xDFFF)),
      std::u16string(1, u'\0'),
  };
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    Random random(seed);
    std::u16string a;
    std::u16string b;
    for (size_t i = random.Below(6); i > 0; --i) a += random.Pick(kUnits);
    for (size_t i = random.Below(6); i > 0; --i) b += random.Pick(kUnits);
    if (random.Chance(30)) b = a + b;
    std::string storedA;
    std::string storedB;
    const bool loneA = AppendStoredText(a, &storedA);
    AppendStoredText(b, &storedB);
    ASSERT_EQ(WideText(storedA), a);
    // Written as the text writer writes it.
    std::string written;
    AppendWrittenForm(storedA, &written);
    ASSERT_EQ(written, Utf16ToUtf8(a));
    ASSERT_EQ(loneA, written != storedA);
    ASSERT_EQ(CompareAsWide(storedA, storedB) < 0, a < b)
        << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
    ASSERT_EQ(CompareAsWide(storedA, storedB) == 0, a == b);
    // Equality read straight off the stored form, prefixes both ways included.
    ASSERT_TRUE(StoredEquals(storedA, a));
    ASSERT_EQ(StoredEquals(storedA, b), a == b) << ::testing::PrintToString(b);
    ASSERT_EQ(StoredEquals(storedB, a), a == b) << ::testing::PrintToString(a);
  }
}

}  // namespace
}  // namespace tavro
