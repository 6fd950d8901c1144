// Where the checker draws its lines: which bracket lines look like keywords, which game files
// have two-field keys, and which patch files the run cannot cut into lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "check/diagnostics.h"
#include "check/game_file_keys_check.h"
#include "check/patch_encoding_check.h"
#include "check/structure_check.h"
#include "platform/fake_file_system.h"
#include "support/test_support.h"

namespace tavro {
namespace {

TEST(LookalikeKeyword, TellsSlipsFromNotes) {
  const struct {
    std::u16string_view line;  // trimmed, as the walk sees it
    std::u16string_view meant;
  } cases[] = {
      // Blanks inside, in any number and kind.
      {u"[ Remove ]", u"[Remove]"},
      {u"[Re move]", u"[Remove]"},
      {u"[File To Patch]", u"[FileToPatch]"},
      {u"[\u00a0Fix\t]", u"[Fix]"},
      // Another case, which the run does not take.
      {u"[remove]", u"[Remove]"},
      {u"[FIX]", u"[Fix]"},
      {u"[ append ]", u"[Append]"},
      // One character added, dropped, changed, or two neighbours swapped.
      {u"[Inserts]", u"[Insert]"},
      {u"[Remve]", u"[Remove]"},
      {u"[Replase]", u"[Replace]"},
      {u"[Repalce]", u"[Replace]"},
      {u"[Remove]]", u"[Remove]"},
      {u"[Remove", u"[Remove]"},
      {u"[FileToPach]", u"[FileToPatch]"},
      // Case and a slip together, two slips, or a word of its own: a note.
      {u"[remve]", u""},
      {u"[Rmve]", u""},
      {u"[Rmov]", u""},
      {u"[Notes]", u""},
      {u"[Chapter 2]", u""},
      {u"[]", u""},
      {u"[ ]", u""},
      // Keywords themselves are none of this.
      {u"[Remove]", u""},
      {u"[FileToPatch]", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test_support::U8(c.line));
    EXPECT_EQ(LookalikeKeyword(c.line), c.meant);
  }
}

TEST(FindSharedFirstField, FindsTheFirstScriptWithTwoLines) {
  using namespace std::literals;
  const struct {
    const char* what;
    std::string_view bytes;
    std::optional<SharedFirstField> shared;
  } cases[] = {
      {"a script of two lines", "1;1;a\r\n1;2;b\r\n", SharedFirstField{u"1", 1, 2}},
      {"the first pair, not a later one", "7;x\n1;1;a\n2;1;b\n2;2;c\n1;2;d\n",
       SharedFirstField{u"2", 3, 4}},
      {"one-field keys, each once", "a;x\nb;y\nc;z\n", std::nullopt},
      // A line of one field has no second field for a key: it counts for no script.
      {"a field alone and a line of the same first field", "1\n1;1;a\n", std::nullopt},
      // Empty fields do not count, as for keys.
      {"empty fields before the first", "1;1;a\n;;1;2;b\n", SharedFirstField{u"1", 1, 2}},
      {"keys compared as text", "07;1;a\n7;1;b\n", std::nullopt},
      {"empty lines counted", "\n1;1;a\n\n1;2;b\n", SharedFirstField{u"1", 2, 4}},
      {"the last line without a line end", "1;1;a\n1;2", SharedFirstField{u"1", 1, 2}},
      {"a CR inside the first field", "1\r;1;a\n1;2;b\n", std::nullopt},
      {"a NUL is a byte of the field", "1\0;1;a\n1;2;b\n1\0;3;c\n"sv,
       SharedFirstField{u"1\0"s, 1, 3}},
      {"no lines", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<SharedFirstField> found = FindSharedFirstField(c.bytes, 0, c.bytes.size());
    ASSERT_EQ(found.has_value(), c.shared.has_value());
    if (!found) continue;
    EXPECT_EQ(found->field, c.shared->field);
    EXPECT_EQ(found->firstLine, c.shared->firstLine);
    EXPECT_EQ(found->secondLine, c.shared->secondLine);
  }
}

// An item table of a hundred thousand lines, its first fields all different, has none; the same
// with its first line again at the end has that pair, however full the table of fields is by
// then.
TEST(FindSharedFirstField, LooksThroughABigTableOfItems) {
  std::string items;
  for (int i = 0; i < 100000; ++i) items += "item" + std::to_string(i) + ";Item;" + "3\r\n";
  EXPECT_FALSE(FindSharedFirstField(items, 0, items.size()).has_value());
  items += "item0;Again;4\r\n";
  const std::optional<SharedFirstField> found = FindSharedFirstField(items, 0, items.size());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->field, u"item0");
  EXPECT_EQ(found->firstLine, 1u);
  EXPECT_EQ(found->secondLine, 100001u);
}

// The game file as the run reads it: a byte-order mark skipped, nothing after an end-of-file
// byte; each copy read once however many patch files name it.
TEST(CheckKeySizeOne, ReadsEachCopyOnceAsTheRunReadsIt) {
  using test_support::P;
  FakeFileSystem fs;
  fs.AddFile(P(u"G/marked.txt"),
             "\xEF\xBB\xBF"
             "1;1;a\r\n1;2;b\r\n");
  fs.AddFile(P(u"G/ended.txt"),
             "1;1;a\r\n\x1A"
             "1;2;b\r\n");
  fs.AddFile(P(u"G/items.txt"), "rope;2\r\nlamp;5\r\n");
  const struct {
    const char16_t* file;
    bool error;
  } cases[] = {{u"G/marked.txt", true},
               {u"G/ended.txt", false},
               {u"G/items.txt", false},
               {u"G/missing.txt", false}};
  SharedFirstFields looked;
  for (const auto& c : cases) {
    SCOPED_TRACE(test_support::U8(c.file));
    for (int time = 0; time < 2; ++time) {
      Diagnostics out;
      CheckKeySizeOne(fs, u"a.patch", 3, u"x.txt", {P(c.file)}, &out, &looked);
      ASSERT_EQ(out.All().size(), c.error ? 1u : 0u);
      if (!c.error) continue;
      EXPECT_EQ(out.All()[0].rule, Rule::kKeySizeOneForScripts);
      EXPECT_EQ(out.All()[0].line, 3u);
    }
  }
  size_t reads = 0;
  for (const std::u16string& entry : fs.Journal()) reads += entry.starts_with(u"read ") ? 1 : 0;
  EXPECT_EQ(reads, 3u);
}

TEST(CheckPatchFileEncoding, NamesWhatTheRunCannotCutIntoLines) {
  using namespace std::string_view_literals;
  const struct {
    const char* what;
    std::string_view bytes;
    size_t begin;  // where the reader's text starts: past a UTF-8 mark
    std::optional<Rule> rule;
  } cases[] = {
      {"UTF-16 with a mark", "\xFF\xFE[\0F\0i\0x\0]\0"sv, 0, Rule::kPatchFileUtf16},
      {"UTF-16 big-endian with a mark", "\xFE\xFF\0[\0F"sv, 0, Rule::kPatchFileUtf16},
      {"UTF-16 without a mark", "[\0F\0i\0x\0]\0\r\0\n\0"sv, 0, Rule::kPatchFileUtf16},
      {"UTF-16 big-endian without a mark", "\0[\0F\0i\0x\0]"sv, 0, Rule::kPatchFileUtf16},
      {"CR alone", "[Fix]\r7@x\r"sv, 0, Rule::kPatchFileCrLineEnds},
      {"CR alone after a UTF-8 mark", "\xEF\xBB\xBF[Fix]\r7@x"sv, 3, Rule::kPatchFileCrLineEnds},
      // A CR the reader keeps at the end of the one line it has: one line, as meant.
      {"one line ending in CR", "[Fix]\r"sv, 0, std::nullopt},
      {"CR LF", "[Fix]\r\n7@x\r\n"sv, 0, std::nullopt},
      {"LF and a lone CR inside a line", "[Fix]\n7@x\rmore\n"sv, 0, std::nullopt},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[Fix]\n"sv, 3, std::nullopt},
      // A NUL or two in UTF-8 text are bytes of a line, no sign of UTF-16.
      {"a NUL in UTF-8 text", "1;1;a\0b\n2;1;c\n"sv, 0, std::nullopt},
      {"too short to tell", "a\0"sv, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Diagnostics out;
    const bool found = CheckPatchFileEncoding(u"a.patch", c.bytes, c.begin, c.bytes.size(), &out);
    EXPECT_EQ(found, c.rule.has_value());
    ASSERT_EQ(out.All().size(), c.rule ? 1u : 0u);
    if (!c.rule) continue;
    EXPECT_EQ(out.All()[0].rule, *c.rule);
    EXPECT_EQ(out.All()[0].line, 1u);
  }
}

}  // namespace
}  // namespace tavro
