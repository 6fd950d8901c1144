/*
 * Checks the conversions between UTF-8 and UTF-16: Utf8ToUtf16 and Utf16ToUtf8, the Append
 * variants that add to what an output holds, the templated AppendDecodedUtf8 and AppendEncodedUtf8
 * in the forms Utf8Form::kStandard and kSurrogatesKept, and DecodeUtf8Character, which takes one
 * character at a time. The standard form turns each maximal subpart of ill-formed input into one
 * U+FFFD and writes unpaired surrogates as U+FFFD, while the other form brings any UTF-16 back
 * unit for unit. Cases place non-ASCII at several offsets inside and after runs of ASCII. The
 * random tests use fixed seeds, so every run checks the same inputs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace tavro {
namespace {

using namespace std::string_literals;

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string expected;
};

// Runs each case through Utf8ToUtf16 with its name in the trace, so one failing row does not hide
// the others.
void ExpectDecodes(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.expected);
  }
}

// Each length has its smallest and largest value, and the 3-byte range is checked on both sides of
// the surrogates U+D800 to U+DFFF, which are not characters.
TEST(TextUtf8Test, DecodesWellFormedSequences) {
  ExpectDecodes({
      {"ascii", "abc", u"abc"},
      {"NUL is a character", "a\0b"s, u"a\0b"s},
      {"smallest 2-byte", "\xC2\x80", u"\u0080"},
      {"e acute", "\xC3\xA9", u"\u00E9"},
      {"largest 2-byte", "\xDF\xBF", u"\u07FF"},
      {"smallest 3-byte", "\xE0\xA0\x80", u"\u0800"},
      {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
      {"byte-order mark is just a character", "\xEF\xBB\xBF", u"\uFEFF"},
      {"largest 3-byte", "\xEF\xBF\xBF", u"\uFFFF"},
      {"smallest 4-byte", "\xF0\x90\x80\x80", u"\U00010000"},
      {"emoji", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // Non-ASCII at every offset of an 8-byte block, and after a long ASCII run.
      {"mixed short", "a\xC3\xA9z", u"a\u00E9z"},
      {"after seven ascii", "abcdefg\xE2\x82\xAC", u"abcdefg\u20AC"},
      {"after eight ascii",
       "abcdefgh\xE2\x82\xAC"
       "ijklmnopq",
       u"abcdefgh\u20ACijklmnopq"},
      {"between blocks",
       "0123456789abcdef\xF0\x9F\x98\x80"
       "0123456789abcdef",
       u"0123456789abcdef\U0001F6000123456789abcdef"},
  });
}

// A maximal subpart is the longest start of a valid sequence: "\xF0\x9F\x98" before "A" could
// still begin a character, so those three bytes give one U+FFFD. In "\xE0\x80\x80" the byte after
// E0 must be A0 to BF, so E0 stops alone and each byte is its own U+FFFD; C0, C1 and F5 upward
// never start a sequence.
TEST(TextUtf8Test, EachMaximalSubpartOfIllFormedInputIsOneReplacement) {
  ExpectDecodes({
      {"lone continuation", "\x80", u"\uFFFD"},
      {"two continuations", "\xBF\xBF", u"\uFFFD\uFFFD"},
      {"overlong 2-byte C0", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"overlong 2-byte C1", "\xC1\xBF", u"\uFFFD\uFFFD"},
      {"overlong 3-byte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong 3-byte top", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong 4-byte", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong 4-byte top", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead F5", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"FE and FF", "\xFE\xFF", u"\uFFFD\uFFFD"},
      {"truncated 2-byte at end", "a\xC3", u"a\uFFFD"},
      {"truncated 3-byte at end", "\xE2\x82", u"\uFFFD"},
      {"truncated 4-byte at end", "\xF0\x9F\x98", u"\uFFFD"},
      {"truncated 4-byte before ascii",
       "\xF0\x9F\x98"
       "A",
       u"\uFFFDA"},
      {"ascii inside a sequence", "\xE2(\xA1", u"\uFFFD(\uFFFD"},
      {"truncated before a valid sequence", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
      {"truncated 3-byte before valid", "\xE2\x82\xC3\xA9", u"\uFFFD\u00E9"},
      {"truncated 4-byte before valid 4-byte", "\xF0\x9F\xF0\x9F\x98\x80", u"\uFFFD\U0001F600"},
      {"NUL inside a sequence", "\xE2\x82\0x"s, u"\uFFFD\0x"s},
      {"mixed",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"ill-formed after an ascii block", "abcdefgh\xC0", u"abcdefgh\uFFFD"},
  });
}

TEST(TextUtf8Test, EveryNonAsciiByteAloneIsOneReplacement) {
  // All 128 non-ASCII bytes, each followed by "x": even a lead byte that expects continuations
  // must give one U+FFFD and leave the "x" intact.
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(Utf8ToUtf16(std::string(1, static_cast<char>(b)) + "x"), u"\uFFFDx");
  }
}

TEST(TextUtf8Test, EncodesUtf16) {
  struct EncodeCase {
    const char* name;
    std::u16string text;
    std::string expected;
  };
  // In "two highs then a low" the first high surrogate has no low after it and becomes U+FFFD,
  // while the second pairs with the low into one 4-byte character.
  const std::vector<EncodeCase> cases = {
      {"ascii", u"abc", "abc"},
      {"NUL is a character", u"a\0b"s, "a\0b"s},
      {"smallest 2-byte", u"\u0080", "\xC2\x80"},
      {"largest 2-byte", u"\u07FF", "\xDF\xBF"},
      {"smallest 3-byte", u"\u0800", "\xE0\xA0\x80"},
      {"largest 3-byte", u"\uFFFF", "\xEF\xBF\xBF"},
      {"smallest pair", u"\U00010000", "\xF0\x90\x80\x80"},
      {"emoji", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"largest pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"format directive is literal", u"%s %d", "%s %d"},
      {"lone high surrogate",
       u"a\xD83D"
       u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {"high surrogate at end", u"a\xD83D", "a\xEF\xBF\xBD"},
      {"lone low surrogate", u"\xDE00", "\xEF\xBF\xBD"},
      {"pair in wrong order", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs then a low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      // Non-ASCII at the start and inside a block of four units.
      {"non-ascii after an ascii block", u"abcd\u00E9", "abcd\xC3\xA9"},
      {"non-ascii inside an ascii block", u"abcde\u00E9gh", "abcde\xC3\xA9gh"},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.text), c.expected);
  }
}

TEST(TextUtf8Test, StopsAtTheEndOfTheView) {
  // The bytes past the view would complete the sequence; they must not be looked at.
  EXPECT_EQ(Utf8ToUtf16(std::string_view("\xF0\x9F\x98\x80", 3)), u"\uFFFD");
  EXPECT_EQ(Utf8ToUtf16(std::string_view("\xE2\x82\xAC", 2)), u"\uFFFD");
  EXPECT_EQ(Utf8ToUtf16(std::string_view("\xC3\xA9", 1)), u"\uFFFD");
  // Only the first unit of the pair is in view, an unpaired high surrogate, so it is written as
  // U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string_view(u"\U0001F600", 1)), "\xEF\xBF\xBD");
}

// Both Append functions add after the "ab" already held rather than replacing it.
TEST(TextUtf8Test, AppendKeepsWhatTheOutputHeld) {
  std::u16string text = u"ab";
  AppendUtf8ToUtf16("\xC3\xA9", &text);
  EXPECT_EQ(text, u"ab\u00E9");

  std::string bytes = "ab";
  AppendUtf16ToUtf8(u"\u00E9", &bytes);
  EXPECT_EQ(bytes, "ab\xC3\xA9");
}

TEST(TextUtf8Test, EveryCodePointRoundTrips) {
  std::u16string all;
  size_t expectedBytes = 0;
  // Builds every code point except the surrogates, and those above U+FFFF as pairs: U+1F600 gives
  // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all += static_cast<char16_t>(cp);
    } else {
      all += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      all += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    // The lengths add up to 128·1 + 1920·2 + 61440·3 + 1048576·4 = 4,382,592 bytes.
    expectedBytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  const std::string bytes = Utf16ToUtf8(all);
  EXPECT_EQ(bytes.size(), expectedBytes);
  EXPECT_TRUE(Utf8ToUtf16(bytes) == all);  // EXPECT_EQ would print megabytes on failure
}

// The form with surrogates kept, the content's stored text: it reads what it wrote, an unpaired
// surrogate's three bytes as that surrogate, and takes a lead byte's continuation bytes on
// trust, where standard UTF-8 replaces every maximal subpart of an ill-formed sequence.
TEST(TextUtf8Test, TheFormWithSurrogatesKeptTrustsItsOwnBytes) {
  // Both forms append to "<", and Utf8ToUtf16 must agree with the standard one. In the kept form
  // "\xED\xA0\xBD" reads as 0xD000 | (0x20 << 6) | 0x3D = 0xD83D, and "\xC3(" takes "(" (0x28) as
  // a continuation: (0x03 << 6) | 0x28 = 0xE8. A cut 3- or 4-byte sequence gives one U+FFFD per
  // byte instead of one for the whole.
  const struct {
    const char* name;
    std::string bytes;
    std::u16string standard;
    std::u16string kept;
  } cases[] = {
      {"well-formed reads alike", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       u"a\u00E9\u20AC\U0001F600", u"a\u00E9\u20AC\U0001F600"},
      {"high surrogate's form", "\xED\xA0\xBD", u"\uFFFD\uFFFD\uFFFD", u"\xD83D"},
      {"low surrogate's form", "\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD", u"\xDE00"},
      {"two forms are two units, not a character", "\xED\xA0\xBD\xED\xB8\x80",
       u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", u"\xD83D\xDE00"},
      {"lone continuation", "\x80", u"\uFFFD", u"\uFFFD"},
      {"2-byte cut short by the end", "a\xC3", u"a\uFFFD", u"a\uFFFD"},
      {"3-byte cut short: one a byte", "\xE2\x82", u"\uFFFD", u"\uFFFD\uFFFD"},
      {"4-byte cut short: one a byte", "\xF0\x9F\x98", u"\uFFFD", u"\uFFFD\uFFFD\uFFFD"},
      {"continuation not checked", "\xC3(", u"\uFFFD(", u"\u00E8"},
      {"overlong taken as it is", "\xC0\x80", u"\uFFFD\uFFFD", u"\0"s},
      {"cut short after ascii blocks", "abcdefgh\xE2\x82", u"abcdefgh\uFFFD",
       u"abcdefgh\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "<" already in the outputs shows that both forms append rather than replace.
    std::u16string standard = u"<";
    std::u16string kept = u"<";
    AppendDecodedUtf8<Utf8Form::kStandard>(c.bytes, &standard);
    AppendDecodedUtf8<Utf8Form::kSurrogatesKept>(c.bytes, &kept);
    EXPECT_EQ(standard, u"<" + c.standard);
    EXPECT_EQ(kept, u"<" + c.kept);
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.standard);
  }
}

TEST(TextUtf8Test, TheFormWithSurrogatesKeptWritesThemAsTheirOwnBytes) {
  // AppendEncodedUtf8 returns whether the text held an unpaired surrogate, the same in both forms;
  // only the kept form writes the surrogate as its own three bytes, so 0xDBFF becomes ED AF BF.
  const struct {
    const char* name;
    std::u16string text;
    std::string standard;
    std::string kept;
    bool loneSurrogate;
  } cases[] = {
      {"none", u"ab\u00E9\uFFFD\U0001F600", "ab\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80",
       "ab\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80", false},
      {"lone high",
       u"a\xD83D"
       u"b",
       "a\xEF\xBF\xBD"
       "b",
       "a\xED\xA0\xBD"
       "b",
       true},
      {"lone low", u"\xDE00", "\xEF\xBF\xBD", "\xED\xB8\x80", true},
      {"pair in wrong order", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xED\xB8\x80\xED\xA0\xBD", true},
      {"high at the end after an ascii block", u"abcd\xDBFF", "abcd\xEF\xBF\xBD",
       "abcd\xED\xAF\xBF", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string standard = "<";
    std::string kept = "<";
    EXPECT_EQ(AppendEncodedUtf8<Utf8Form::kStandard>(c.text, &standard), c.loneSurrogate);
    EXPECT_EQ(AppendEncodedUtf8<Utf8Form::kSurrogatesKept>(c.text, &kept), c.loneSurrogate);
    EXPECT_EQ(standard, "<" + c.standard);
    EXPECT_EQ(kept, "<" + c.kept);
    EXPECT_EQ(Utf16ToUtf8(c.text), c.standard);
  }
}

// Any UTF-16, unpaired surrogates included, comes back unit for unit from the form that keeps
// them.
TEST(TextUtf8Test, TheFormWithSurrogatesKeptKeepsAnyText) {
  // Units at the edges of each UTF-8 length and of both surrogate halves, plus NUL and 0x7F;
  // random strings of up to 11 of them hold both proper pairs and unpaired surrogates.
  const char16_t units[] = {u'a',   0x00E9, 0x07FF, 0x0800, 0xD7FF, 0xD800, 0xDBFF,
                            0xDC00, 0xDFFF, 0xE000, 0xFFFF, 0x0000, 0x007F};
  std::mt19937 random(7);
  for (int round = 0; round < 5000; ++round) {
    std::u16string text;
    for (size_t n = random() % 12; n > 0; --n) text += units[random() % std::size(units)];
    std::string bytes;
    AppendEncodedUtf8<Utf8Form::kSurrogatesKept>(text, &bytes);
    std::u16string back;
    AppendDecodedUtf8<Utf8Form::kSurrogatesKept>(bytes, &back);
    ASSERT_EQ(back, text) << testing::PrintToString(text);
  }
}

// A reader of one character at a time (the content's comparisons) sees the same units as the
// decoder of whole texts, in both forms, on any bytes, and never moves past the end.
template <Utf8Form form>
void ExpectOneAtATimeAgrees(const std::string& bytes) {
  // Decodes the whole text once, then again with DecodeUtf8Character, which moves p past one
  // character and gives one or two units; each step must advance and stay within end, so the loop
  // can neither stall nor overrun.
  std::u16string whole;
  AppendDecodedUtf8<form>(bytes, &whole);
  std::u16string stepwise;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    const unsigned char* const before = p;
    char16_t units[2];
    const size_t count = DecodeUtf8Character<form>(&p, end, units);
    ASSERT_TRUE(count == 1 || count == 2);
    ASSERT_GT(p, before);
    ASSERT_LE(p, end);
    stepwise.append(units, count);
  }
  ASSERT_EQ(stepwise, whole) << testing::PrintToString(bytes);
}

TEST(TextUtf8Test, OneCharacterAtATimeAgreesWithTheWholeText) {
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (size_t n = random() % 14; n > 0; --n) {
      const uint32_t r = random();
      // About one byte in three is an ASCII letter from "a" to "e", the rest any of 0x80 to 0xFF,
      // so lead and continuation bytes meet in random mixes, cut short by ASCII or by the end.
      bytes += static_cast<char>(r % 3 == 0 ? 'a' + r % 5 : 0x80 + (r >> 8) % 0x80);
    }
    ExpectOneAtATimeAgrees<Utf8Form::kStandard>(bytes);
    ExpectOneAtATimeAgrees<Utf8Form::kSurrogatesKept>(bytes);
  }
}

}  // namespace
}  // namespace tavro
