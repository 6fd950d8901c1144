// The checker's warnings about the order a run takes things in and the form it writes: which
// names look meant for patch files, the order a person sorts names in, the game file forms the
// run rewrites, and the renumbering of scripts line by line.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "check/diagnostics.h"
#include "check/file_form_check.h"
#include "check/order_check.h"
#include "check/renumbering_check.h"
#include "content/game_file_content.h"
#include "platform/entry_order.h"
#include "platform/fake_file_system.h"
#include "search/file_search.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {
namespace {

TEST(NaturalNameLess, ComparesNumbersAsNumbers) {
  struct Case {
    std::u16string_view a;
    std::u16string_view b;
    bool less;
  };
  const Case cases[] = {
      {u"patch2.patch", u"patch10.patch", true},
      {u"patch10.patch", u"patch2.patch", false},
      {u"Patch2.patch", u"patch10.patch", true},  // case aside, as the folders list names
      {u"x9y", u"x10a", true},
      {u"a10b2", u"a10b10", true},
      // The same number: the digits' own order decides, as the listing's does.
      {u"patch02", u"patch2", true},
      {u"patch2", u"patch02", false},
      // Past 64 bits: by the count of digits.
      {u"p99999999999999999999", u"p100000000000000000000", true},
      // A digit against anything else: by code unit, as in the listing.
      {u"a!", u"a1", true},
      {u"a1", u"a!", false},
      {u"1.patch", u"1a.patch", true},
      {u"patch", u"patch1", true},
      {u"patch1", u"patch", false},
      {u"same", u"same", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NaturalNameLess(c.a, c.b), c.less)
        << std::string(c.a.begin(), c.a.end()) << " < " << std::string(c.b.begin(), c.b.end());
  }
}

TEST(NaturalNameLess, KeepsTheListingsOrderWhereNoNumbersMeet) {
  const std::u16string_view names[] = {u"a.patch", u"B.patch",  u"b.patch", u"a_b.patch",
                                       u"a!",      u"a1.patch", u"A1",      u"",
                                       u"chap-x",  u"chap.x",   u"1x",      u"x1"};
  for (std::u16string_view a : names) {
    for (std::u16string_view b : names) {
      // Digits at the same place in both are the only difference the two orders make.
      bool digitsMeet = false;
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        digitsMeet |= a[i] >= u'0' && a[i] <= u'9' && b[i] >= u'0' && b[i] <= u'9';
      }
      if (!digitsMeet) {
        EXPECT_EQ(NaturalNameLess(a, b), EntryNameLess(a, b));
      }
    }
  }
}

TEST(PatchFileNameSlip, TellsHowANameMissesThePatchFileEnding) {
  using Slip = PatchFileNameSlip;
  struct Case {
    std::u16string_view name;
    Slip slip;
  };
  const Case cases[] = {
      {u"fix.patch", Slip::kNone},
      {u".patch", Slip::kNone},
      {u"fix.PATCH", Slip::kCase},
      {u"fix.Patch", Slip::kCase},
      {u"fix.patch.txt", Slip::kAddedExtension},
      {u"fix.Patch.TXT", Slip::kAddedExtension},
      {u"fix.patch ", Slip::kTrailing},
      {u"fix.patch.", Slip::kTrailing},
      {u"fix.PATCH .", Slip::kTrailing},
      {u"fix.pacth", Slip::kMisspelt},
      {u"fix.ptach", Slip::kMisspelt},
      {u"fix.patc", Slip::kMisspelt},
      {u"fix.pattch", Slip::kMisspelt},
      {u"fix.PACTH", Slip::kMisspelt},
      // Names of their own.
      {u"fix.batch", Slip::kNone},
      {u"notes.match", Slip::kNone},
      {u"fix.patch~", Slip::kNone},
      {u"fix.patch.bak", Slip::kNone},
      {u"fix.patches", Slip::kNone},
      {u"readme.txt", Slip::kNone},
      {u"3-2.7@Add.wav", Slip::kNone},
      {u"patch", Slip::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatchFileNameSlipOf(c.name), c.slip) << std::string(c.name.begin(), c.name.end());
  }
}

// The bytes the run writes for a game file it reads and changes no line of.
std::string Rewritten(const std::string& bytes) {
  FakeFileSystem fs;
  fs.AddFile(u"/g.txt", bytes);
  UTF8TextFileReader reader(fs);
  GameFileContent content;
  EXPECT_TRUE(reader.Open(u"/g.txt") && content.Read(reader));
  UTF8TextFileWriter writer(fs);
  EXPECT_TRUE(writer.Open(u"/out.txt"));
  content.WriteTo(writer);
  EXPECT_TRUE(writer.Commit());
  return fs.FileBytes(u"/out.txt").value_or("");
}

TEST(FileFormChanges, SaysWhatTheRunsWritingChanges) {
  struct Case {
    std::string bytes;
    std::u16string_view changes;
  };
  const Case cases[] = {
      {"1;1;a\r\n1;2;b\r\n", u""},
      {"", u""},
      {"1;1;a\n1;2;b\n", u"with every line end as CR LF (it has LF)"},
      {"\n", u"with every line end as CR LF (it has LF)"},
      {"1;1;a\r\n1;2;b\n", u"with every line end as CR LF (it has LF and CR LF)"},
      {"\xEF\xBB\xBF"
       "1;1;a\r\n",
       u"without its byte-order mark"},
      {"1;1;a\r\n1;2;b", u"with a line end after its last line"},
      {"1;1;a\r", u"with a line end after its last line"},
      {"1;1;caf\xE9\r\n", u"with its bytes that are not UTF-8 as U+FFFD"},
      {"1;1;a\r\n\x1Ajunk", u"without the byte 0x1A and what follows it"},
      // A lone CR inside a line stays as it is.
      {"1;1;a\rb\r\n", u""},
      {"\xEF\xBB\xBF"
       "1;1;a\n1;2;b",
       u"with every line end as CR LF (it has LF), without its byte-order mark, with a line end "
       u"after its last line"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileFormChanges(c.bytes), c.changes) << c.bytes;
    // Nothing said exactly when the run writes the bytes back as they were.
    EXPECT_EQ(FileFormChanges(c.bytes).empty(), Rewritten(c.bytes) == c.bytes) << c.bytes;
  }
}

// The numbering of one script, place by place, as plainly as it can be kept: what number each
// place had before the set (0 for a line the set brought) and the line that last moved it.
class PlainNumbering {
 public:
  explicit PlainNumbering(int32_t size) {
    for (int32_t n = 0; n <= size; ++n) places_.push_back({n, 0});
  }
  void Insert(int32_t at, uint32_t line, bool renumbered) {
    if (!renumbered) {
      places_[static_cast<size_t>(at)] = {0, 0};
      return;
    }
    places_.insert(places_.begin() + at, Place{0, 0});
    for (size_t p = static_cast<size_t>(at) + 1; p < places_.size(); ++p) places_[p].mover = line;
  }
  void Remove(int32_t at, uint32_t line) {
    places_.erase(places_.begin() + at);
    for (size_t p = static_cast<size_t>(at); p < places_.size(); ++p) places_[p].mover = line;
  }
  // What the check should say of a line of the operation naming the number: the number the
  // place it meets had before the set, and the line that moved it; mover 0 for no warning.
  struct Place {
    int32_t before;
    uint32_t mover;
  };
  Place Warning(PatchOperation operation, int32_t number) const {
    const int32_t wanted = operation == PatchOperation::kInsert ? number - 1 : number;
    const Place& place = places_[static_cast<size_t>(wanted)];
    if (place.mover == 0 || place.before == 0 || place.before == wanted) return {0, 0};
    return place;
  }

 private:
  std::vector<Place> places_;
};

TEST(RenumberingCheck, FollowsEveryPlaceAsAPlainListDoes) {
  std::mt19937 random(7);
  size_t warnings = 0;
  for (int round = 0; round < 200; ++round) {
    RenumberingCheck check;
    PlainNumbering plain(400);
    for (uint32_t line = 1; line <= 60; ++line) {
      const int32_t number = static_cast<int32_t>(random() % 40) + 2;
      const std::u16string text = u"1;" + NumberText(static_cast<size_t>(number)) + u";x";
      const PatchOperation operation = std::array{PatchOperation::kInsert, PatchOperation::kReplace,
                                                  PatchOperation::kRemove}[random() % 3];
      Diagnostics out;
      check.Check(u"a.patch", line, u"g.txt", operation, text, 1, &out);
      const PlainNumbering::Place want = plain.Warning(operation, number);
      ASSERT_EQ(out.All().size(), want.mover == 0 ? 0u : 1u)
          << "round " << round << " line " << line;
      if (want.mover != 0) {
        ++warnings;
        const std::u16string& got = out.All()[0].text;
        const std::u16string before = NumberText(static_cast<size_t>(want.before));
        EXPECT_NE(got.find(u"'1;" + before + u"' before the patch set"), std::u16string::npos);
        EXPECT_NE(got.find(u"at a.patch:" + NumberText(want.mover) + u" renumbered it"),
                  std::u16string::npos);
      }
      const bool renumbered = random() % 2 == 0;
      if (operation == PatchOperation::kInsert) {
        check.Applied(u"a.patch", line, u"g.txt", operation, text, renumbered);
        plain.Insert(number, line, renumbered);
      } else if (operation == PatchOperation::kRemove && renumbered) {
        check.Applied(u"a.patch", line, u"g.txt", operation, text, true);
        plain.Remove(number, line);
      }
    }
  }
  // The lists agreed on many warnings, not on silence alone.
  EXPECT_GT(warnings, 1000u);
}

TEST(RenumberingCheck, KeepsScriptsAndCopiesApart) {
  RenumberingCheck check;
  check.Applied(u"a.patch", 7, u"one/g.txt", PatchOperation::kRemove, u"1;2", true);
  Diagnostics out;
  check.Check(u"a.patch", 8, u"one/g.txt", PatchOperation::kReplace, u"1;3;x", 1, &out);
  check.Check(u"a.patch", 9, u"two/g.txt", PatchOperation::kReplace, u"1;3;x", 1, &out);
  check.Check(u"a.patch", 10, u"one/g.txt", PatchOperation::kReplace, u"2;3;x", 1, &out);
  check.Check(u"a.patch", 11, u"one/g.txt", PatchOperation::kReplace, u"1;1;x", 1, &out);
  // A number not written plainly is not followed.
  check.Check(u"a.patch", 12, u"one/g.txt", PatchOperation::kReplace, u"1;03;x", 1, &out);
  ASSERT_EQ(out.All().size(), 1u);
  EXPECT_EQ(out.All()[0].line, 8u);
  EXPECT_EQ(out.All()[0].text,
            u"the key '1;3' names the line that was '1;4' before the patch set: the Remove at "
            u"a.patch:7 renumbered it");
}

}  // namespace
}  // namespace tavro
