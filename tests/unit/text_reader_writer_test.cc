/*
 * Checks UTF8TextFileReader and UTF8TextFileWriter against an in-memory FakeFileSystem: each case
 * stores bytes in the fake, drives the reader or writer, then compares the lines or the fake's
 * stored bytes. Reader cases pin down how bytes become lines: a leading byte-order mark is
 * dropped, LF or CR LF ends a line, byte 0x1A ends the text, ill-formed UTF-8 becomes U+FFFD, and
 * ReadAllLines must match repeated ReadLine calls. Writer cases pin down UTF-8 output with CR LF
 * and show that the target changes only on a successful Commit. SpyFileSystem records each piece
 * the writer hands over and can fail the first one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::u16string>;
using Op = FakeFileSystem::Op;

// Every path sits in the one directory kDir, joined with kPathSeparator; kOtherPath is the second
// file, for tests that switch files or need an Open to fail because nothing was added there.
const std::u16string kDir = u"game";
const std::u16string kPath = kDir + kPathSeparator + u"data.txt";
const std::u16string kOtherPath = kDir + kPathSeparator + u"other.txt";

// ---- Reader ----

struct ReadCase {
  // The name goes to SCOPED_TRACE so a failing row can be told apart; bytes become the file's
  // whole content, and lines is the expected result without any prefix.
  const char* name;
  std::string bytes;
  Lines lines;
};

TEST(TextReaderTest, SplitsAndDecodesLines) {
  // Only a CR directly before LF belongs to a line end: "a\r\r\n" gives "a\r", and in "a\r\x1A\n"
  // the 0x1A ends the text before the LF can pair with the CR, so the CR stays. A file that is
  // just "\r\n" holds one empty line, while an empty file holds none. Of two leading marks only
  // the first is dropped; the second decodes to U+FEFF as text.
  const std::vector<ReadCase> cases = {
      {"mark then lines",
       "\xEF\xBB\xBF"
       "a\nb",
       {u"a", u"b"}},
      {"same without mark", "a\nb", {u"a", u"b"}},
      {"second mark is text",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       {u"\uFEFFa"}},
      {"CR LF is a line end", "a\r\nb\r\n", {u"a", u"b"}},
      {"lone CR is text", "a\rb\n", {u"a\rb"}},
      {"CR CR LF keeps one CR", "a\r\r\n", {u"a\r"}},
      {"CR at the very end stays", "a\r", {u"a\r"}},
      {"empty file", "", {}},
      {"only the mark", "\xEF\xBB\xBF", {}},
      {"cut mark is ill-formed text", "\xEF\xBB", {u"\uFFFD"}},
      {"empty line in the middle", "x\n\ny", {u"x", u"", u"y"}},
      {"final LF adds no line", "x\n", {u"x"}},
      {"no final LF", "x", {u"x"}},
      {"only a line end", "\r\n", {u""}},
      {"0x1A ends the file",
       "a\x1A"
       "b\nc",
       {u"a"}},
      {"0x1A first",
       "\x1A"
       "a\n",
       {}},
      {"0x1A between CR and LF", "a\r\x1A\n", {u"a\r"}},
      {"NUL stays in the line", "ab\0cd\ne"s, {u"ab\0cd"s, u"e"}},
      {"NUL starts a line", "\0x\n"s, {u"\0x"s}},
      {"ill-formed bytes are no error", "\xC0\n\xE2(\xA1\n", {u"\uFFFD", u"\uFFFD(\uFFFD"}},
      {"UTF-16 is not recognised",
       "\xFF\xFE"
       "a\0"s,
       {u"\uFFFD\uFFFDa\0"s}},
      {"long line is whole", std::string(5000, 'x') + "\ny", {std::u16string(5000, u'x'), u"y"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.AddFile(kPath, c.bytes);
    UTF8TextFileReader reader(fs);

    // The list starts with "kept" to show that ReadAllLines appends after what the caller's list
    // held instead of replacing it.
    ASSERT_TRUE(reader.Open(kPath));
    Lines all = {u"kept"};
    EXPECT_TRUE(reader.ReadAllLines(&all));
    Lines expected = c.lines;
    expected.insert(expected.begin(), u"kept");
    EXPECT_EQ(all, expected);

    // Opening the same path again starts from the first byte, so the one-by-one pass sees the same
    // file that ReadAllLines did.
    ASSERT_TRUE(reader.Open(kPath));
    Lines oneByOne;
    std::u16string line;
    while (reader.ReadLine(&line)) oneByOne.push_back(line);
    EXPECT_EQ(oneByOne, c.lines);
    // The ReadLine call that returned false and ended the loop also left the output empty,
    // whatever the last line was.
    EXPECT_EQ(line, u"");
    // A second call past the end must still clear a value placed there, not only the first call
    // that met the end.
    line = u"stale";
    EXPECT_FALSE(reader.ReadLine(&line));
    EXPECT_EQ(line, u"") << "at end of file the output is emptied";
  }
}

// 3000 copies of a two-byte character make 6000 bytes before the line end; the line must come back
// as 3000 U+00E9 with no U+FFFD, wherever the reader's reads divide the bytes.
TEST(TextReaderTest, MultiByteCharactersAreNeverCutInLongLines) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "\xC3\xA9";
  FakeFileSystem fs;
  fs.AddFile(kPath, bytes + "\n");
  UTF8TextFileReader reader(fs);
  ASSERT_TRUE(reader.Open(kPath));
  Lines lines;
  ASSERT_TRUE(reader.ReadAllLines(&lines));
  EXPECT_EQ(lines, Lines{std::u16string(3000, u'\u00E9')});
}

// Big files are decoded in two halves side by side: wherever the middle falls (in a CR LF, a
// character, a run of empty lines, a last line without end), the lines are those read one by one.
TEST(TextReaderTest, BigFilesGiveTheSameLinesAsReadingOneByOne) {
  // Pieces that straddle a split badly: CR LF and lone CR, characters of two to four bytes, a lead
  // byte "\xC3" with no continuation, a run of LFs, and a NUL, which needs the s literal to keep
  // its one byte.
  const std::string pieces[] = {
      "12;5;text",        "\r\n",   "\n", "\r", "\xC3\xA9\xE3\x81\x93", "\xC3",
      "\xF0\x9F\x98\x80", "\n\n\n", ";",  "\0"s};
  // Each size is a lower bound reached by whole pieces, so the real length ends a few bytes past
  // it; the odd size and the larger one move where the middle falls.
  for (const size_t size : {size_t{1} << 20, (size_t{1} << 20) + 1, size_t{3} << 20}) {
    for (const size_t seed : {1u, 2u, 3u}) {
      // Seed 3 starts with the byte-order mark, so the halves must also agree when the first three
      // bytes are skipped.
      std::string bytes = seed == 3 ? "\xEF\xBB\xBF" : "";
      uint32_t state = static_cast<uint32_t>(seed);
      while (bytes.size() < size) {
        // A fixed step from a fixed seed, so every run builds the same bytes; the bits from 16 up
        // choose the piece.
        state = state * 1103515245u + 12345u;
        bytes += pieces[(state >> 16) % std::size(pieces)];
      }
      // One file ends in a line longer than its second half.
      if (seed == 2) bytes += std::string(size, 'x');
      FakeFileSystem fs;
      fs.AddFile(kPath, bytes);
      UTF8TextFileReader reader(fs);
      ASSERT_TRUE(reader.Open(kPath));
      Lines oneByOne;
      std::u16string line;
      while (reader.ReadLine(&line)) oneByOne.push_back(line);
      ASSERT_TRUE(reader.Open(kPath));
      Lines all{u"kept"};
      ASSERT_TRUE(reader.ReadAllLines(&all));
      // The size is asserted first so that std::equal, which assumes the second range is at least
      // as long, reads only inside all; EXPECT_TRUE on std::equal keeps megabytes of lines out of
      // a failure message.
      ASSERT_EQ(all.size(), oneByOne.size() + 1) << size << " " << seed;
      EXPECT_EQ(all.front(), u"kept");
      EXPECT_TRUE(std::equal(oneByOne.begin(), oneByOne.end(), all.begin() + 1))
          << size << " " << seed;
    }
  }
}

// RawBytes is the file unchanged even after the lines were decoded: the mark, CR LF, the
// ill-formed byte, 0x1A with the bytes after it, and the final NUL.
TEST(TextReaderTest, RawBytesAreTheFileAsOnDisk) {
  const std::string bytes =
      "\xEF\xBB\xBF"
      "a\r\n\xC0\x1A"
      "tail\0"s;
  FakeFileSystem fs;
  fs.AddFile(kPath, bytes);
  UTF8TextFileReader reader(fs);
  ASSERT_TRUE(reader.Open(kPath));
  Lines lines;
  ASSERT_TRUE(reader.ReadAllLines(&lines));
  EXPECT_EQ(reader.RawBytes(), bytes);
}

TEST(TextReaderTest, ReadErrorBeforeTheByteOrderMarkIsChecked) {
  // Fewer than three bytes came before the error: the file counts as one that cannot be opened.
  for (size_t delivered : {0, 2}) {
    FakeFileSystem fs;
    fs.AddFile(kPath, "a\nb\n");
    // Both counts are below the three bytes of the byte-order mark, so Open itself meets the error
    // and must leave the reader closed.
    fs.FailReadAfter(kPath, delivered);
    UTF8TextFileReader reader(fs);
    EXPECT_FALSE(reader.Open(kPath)) << delivered;
    EXPECT_FALSE(reader.IsOpen()) << delivered;
  }
}

TEST(TextReaderTest, ReadErrorEmptiesTheList) {
  FakeFileSystem fs;
  fs.AddFile(kPath, "a\nb\n");
  // Three bytes arrive, enough for the mark check, so Open succeeds and the error shows up only on
  // later reads.
  fs.FailReadAfter(kPath, 3);
  UTF8TextFileReader reader(fs);

  ASSERT_TRUE(reader.Open(kPath));
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_TRUE(reader.RawBytes().empty()) << "a partly read file must not be offered for a backup";
  Lines lines = {u"x", u"y"};
  // A successful ReadAllLines appends, but a failed one leaves the list empty, dropping the
  // caller's earlier entries too.
  EXPECT_FALSE(reader.ReadAllLines(&lines));
  EXPECT_TRUE(lines.empty());

  std::u16string line = u"stale";
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_EQ(line, u"");
}

// A reader that was never opened, or was closed, returns false and writes nothing, unlike end of
// file, where the line output is emptied.
TEST(TextReaderTest, ClosedReaderLeavesOutputsAlone) {
  FakeFileSystem fs;
  fs.AddFile(kPath, "first\n");
  UTF8TextFileReader reader(fs);
  std::u16string line = u"untouched";
  Lines lines = {u"untouched"};

  EXPECT_FALSE(reader.ReadLine(&line)) << "never opened";
  EXPECT_FALSE(reader.ReadAllLines(&lines));

  ASSERT_TRUE(reader.Open(kPath));
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.ReadLine(&line)) << "closed";
  EXPECT_FALSE(reader.ReadAllLines(&lines));

  EXPECT_EQ(line, u"untouched");
  EXPECT_EQ(lines, Lines{u"untouched"});
}

TEST(TextReaderTest, FailedOpenClosesTheFileInHand) {
  FakeFileSystem fs;
  fs.AddFile(kPath, "first\nsecond\n");
  UTF8TextFileReader reader(fs);
  ASSERT_TRUE(reader.Open(kPath));
  std::u16string line;
  ASSERT_TRUE(reader.ReadLine(&line));

  // kOtherPath was never added, so this Open fails; the first file, still mid-read, must be closed
  // as well rather than stay readable.
  EXPECT_FALSE(reader.Open(kOtherPath));
  EXPECT_FALSE(reader.IsOpen());
  line = u"untouched";
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_EQ(line, u"untouched");
}

// Switching files mid-read drops the old position; reopening the first file later starts over and
// again drops its byte-order mark.
TEST(TextReaderTest, OpenStartsOverWithTheNewFile) {
  FakeFileSystem fs;
  fs.AddFile(kPath,
             "\xEF\xBB\xBF"
             "a1\na2\n");
  fs.AddFile(kOtherPath, "b1\nb2");
  UTF8TextFileReader reader(fs);
  std::u16string line;

  ASSERT_TRUE(reader.Open(kPath));
  ASSERT_TRUE(reader.ReadLine(&line));
  ASSERT_TRUE(reader.Open(kOtherPath));
  Lines lines;
  ASSERT_TRUE(reader.ReadAllLines(&lines));
  EXPECT_EQ(lines, (Lines{u"b1", u"b2"}));

  ASSERT_TRUE(reader.Open(kPath));
  lines.clear();
  ASSERT_TRUE(reader.ReadAllLines(&lines));
  EXPECT_EQ(lines, (Lines{u"a1", u"a2"}));
}

// ---- Writer ----

std::optional<std::string> WriteLinesTo(FakeFileSystem& fs, const std::u16string& path,
                                        const Lines& lines) {
  // Returns nullopt when Open or Commit fails, and otherwise the bytes the fake now holds at path;
  // the results of WriteLine are not checked.
  UTF8TextFileWriter writer(fs);
  if (!writer.Open(path)) return std::nullopt;
  for (const std::u16string& line : lines) writer.WriteLine(line);
  if (!writer.Commit()) return std::nullopt;
  return fs.FileBytes(path);
}

TEST(TextWriterTest, EncodesLinesWithCrLf) {
  struct WriteCase {
    const char* name;
    Lines lines;
    std::string bytes;
  };
  const std::vector<WriteCase> cases = {
      {"two lines, no mark", {u"a", u"b"}, "a\r\nb\r\n"},
      {"one empty line", {u""}, "\r\n"},
      {"no lines", {}, ""},
      {"two-byte character", {u"\u00E9"}, "\xC3\xA9\r\n"},
      {"surrogate pair", {u"x\U0001F600"}, "x\xF0\x9F\x98\x80\r\n"},
      {"unpaired surrogate", {u"\xD83D"}, "\xEF\xBF\xBD\r\n"},
      {"line ending in CR", {u"a\r"}, "a\r\r\n"},
      {"LF inside a line is not doubled", {u"a\nb"}, "a\nb\r\n"},
      {"format directives are literal", {u"%s%d%n"}, "%s%d%n\r\n"},
      {"NUL is written", {u"a\0b"s}, "a\0b\r\n"s},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    // The older content is longer than any new one, so an exact match shows the target is replaced
    // whole with no old tail left; "no lines" gives an empty file.
    fs.AddFile(kPath, "an older and longer file\r\n");
    EXPECT_EQ(WriteLinesTo(fs, kPath, c.lines), c.bytes);
  }
}

TEST(TextWriterTest, TargetChangesOnlyOnCommit) {
  FakeFileSystem fs;
  fs.AddFile(kPath, "old");
  UTF8TextFileWriter writer(fs);

  ASSERT_TRUE(writer.Open(kPath));
  EXPECT_TRUE(writer.IsOpen());
  writer.WriteLine(u"new");
  EXPECT_EQ(fs.FileBytes(kPath), "old");
  // Commit both publishes the bytes and closes the writer, as IsOpen shows right after.
  EXPECT_TRUE(writer.Commit());
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(fs.FileBytes(kPath), "new\r\n");

  // A closed writer ignores lines and has nothing to commit.
  writer.WriteLine(u"late");
  EXPECT_FALSE(writer.Commit());
  EXPECT_EQ(fs.FileBytes(kPath), "new\r\n");
}

TEST(TextWriterTest, CloseAndReopenAbandonTheFileInProgress) {
  FakeFileSystem fs;
  fs.AddFile(kPath, "old");
  UTF8TextFileWriter writer(fs);

  ASSERT_TRUE(writer.Open(kPath));
  writer.WriteLine(u"abandoned by Close");
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(writer.Commit());

  ASSERT_TRUE(writer.Open(kPath));
  writer.WriteLine(u"abandoned by Open");
  // Open on another path while a file is in progress abandons that file; kPath keeps "old" and
  // only kOtherPath gets the committed line.
  ASSERT_TRUE(writer.Open(kOtherPath));
  writer.WriteLine(u"kept");
  EXPECT_TRUE(writer.Commit());

  EXPECT_EQ(fs.FileBytes(kPath), "old");
  EXPECT_EQ(fs.FileBytes(kOtherPath), "kept\r\n");
}

// Enough text (over 3 MiB) for several hand-overs to the file.
constexpr int kManyLineCount = 100000;

// 100000 lines of "12;", a two-byte character, "x" and 0 to 49 "y"; encoded, a line averages 3 + 2
// + 1 + 24.5 + 2 for CR LF = 32.5 bytes, about 3.25 MB in all.
Lines ManyLines() {
  Lines lines;
  for (int i = 0; i < kManyLineCount; ++i) {
    lines.push_back(u"12;" + std::u16string(u"\u00E9x").append(static_cast<size_t>(i % 50), u'y'));
  }
  return lines;
}

std::string EncodedManyLines() {
  std::string bytes;
  for (int i = 0; i < kManyLineCount; ++i) {
    bytes += "12;\xC3\xA9x" + std::string(static_cast<size_t>(i % 50), 'y') + "\r\n";
  }
  return bytes;
}

TEST(TextWriterTest, FailureLeavesTheTargetsOldBytes) {
  struct FailCase {
    const char* name;
    Op op;
    Lines lines;
    bool opens;
  };
  // Only the kCreateAtomic failure makes Open fail; in the other rows the writer opens and meets
  // the failure while writing or committing, and the big row makes the write failure come among
  // several hand-overs.
  const std::vector<FailCase> cases = {
      {"cannot create", Op::kCreateAtomic, {u"new"}, false},
      {"write fails", Op::kWrite, {u"new"}, true},
      {"write of a big file fails", Op::kWrite, ManyLines(), true},
      {"commit fails", Op::kCommit, {u"new"}, true},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.AddFile(kPath, "old");
    fs.FailOn(c.op, kPath);
    UTF8TextFileWriter writer(fs);

    EXPECT_EQ(writer.Open(kPath).ok, c.opens);
    EXPECT_EQ(writer.IsOpen(), c.opens);
    for (const std::u16string& line : c.lines) writer.WriteLine(line);
    // Whatever failed, Commit reports false, the writer ends closed, and the fake still holds
    // "old" at kPath.
    EXPECT_FALSE(writer.Commit());
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(fs.FileBytes(kPath), "old");
  }
}

// Wraps the fake's atomic files to see the pieces the writer hands over and, on request, to fail
// the first Write while still committing whatever reached the file afterwards, as a careless
// platform might: then only the writer itself can keep an incomplete file from its target.
class SpyFileSystem : public FakeFileSystem {
 public:
  // When set, the next Write on any spy file of this file system fails and clears the flag, so
  // only one Write fails.
  bool failFirstWrite = false;
  // The size of every Write the writer made, in order, including the one made to fail.
  std::vector<size_t> writeSizes;

  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override {
    std::unique_ptr<AtomicFile> inner = FakeFileSystem::CreateAtomicFile(path, failure);
    // Passes on the fake's failure report and nullptr when the file could not be created;
    // otherwise wraps the file so its writes are recorded.
    return inner ? std::make_unique<SpyFile>(*this, std::move(inner)) : nullptr;
  }

 private:
  class SpyFile : public AtomicFile {
   public:
    SpyFile(SpyFileSystem& fs, std::unique_ptr<AtomicFile> inner)
        : fs_(fs), inner_(std::move(inner)) {}
    FileStatus Write(std::string_view bytes) override {
      fs_.writeSizes.push_back(bytes.size());
      // std::exchange returns the old flag and clears it in one step; the failing Write passes
      // nothing to the inner file, while later Writes do.
      return std::exchange(fs_.failFirstWrite, false) ? Failure(ErrorKind::kOther)
                                                      : inner_->Write(bytes);
    }
    // Every other call is forwarded unchanged, so the inner file's Commit is reached whenever the
    // writer calls it.
    FileStatus Commit() override { return inner_->Commit(); }
    FileStatus Seal() override { return inner_->Seal(); }
    const std::u16string& TemporaryPath() const override { return inner_->TemporaryPath(); }
    FileStatus Publish() override { return inner_->Publish(); }
    FileStatus Discard() override { return inner_->Discard(); }

   private:
    SpyFileSystem& fs_;
    std::unique_ptr<AtomicFile> inner_;
  };
};

// Since the spy would still publish after a failed Write, the target keeping "old" shows that the
// writer itself refuses to commit, both for one line and for lines spread over several Writes.
TEST(TextWriterTest, NoCommitAfterAFailedWrite) {
  for (const Lines& lines : {Lines{u"new"}, ManyLines()}) {
    SCOPED_TRACE(lines.size());
    SpyFileSystem fs;
    fs.AddFile(kPath, "old");
    fs.failFirstWrite = true;
    UTF8TextFileWriter writer(fs);
    ASSERT_TRUE(writer.Open(kPath));
    for (const std::u16string& line : lines) writer.WriteLine(line);
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(fs.FileBytes(kPath), "old");
  }
}

// A 70 MB game file must not be held a second time, encoded, before it goes out.
void ExpectHandedOverInPieces(const std::vector<size_t>& writeSizes) {
  // At least two pieces, each at most 2 MiB (2,097,152 bytes), so the roughly 3.25 MB of ManyLines
  // cannot go out as one piece.
  EXPECT_GE(writeSizes.size(), 2u);
  for (size_t size : writeSizes) EXPECT_LE(size, size_t{2} << 20);
}

TEST(TextWriterTest, BigFileArrivesWholeInPieces) {
  SpyFileSystem fs;
  fs.AddDirectory(kDir);
  const std::string expected = EncodedManyLines();
  // Over 3 MiB cannot fit in one piece of at most 2 MiB, so this makes the piece check below
  // meaningful.
  ASSERT_GT(expected.size(), size_t{3} << 20);
  EXPECT_EQ(WriteLinesTo(fs, kPath, ManyLines()), expected);
  ExpectHandedOverInPieces(fs.writeSizes);
}

TEST(TextWriterTest, RawBytesKeepTheirPlaceBetweenLines) {
  std::string big;
  // Repeats a chunk of mark, ill-formed byte, CR LF, 0x1A and a counter until it reaches at least
  // 5 MiB, all bytes the reader treats specially, to show that WriteBytes passes them through
  // unchanged.
  for (int i = 0; big.size() < (size_t{5} << 20); ++i) {
    big += "\xEF\xBB\xBF\xC0\r\n\x1A" + std::to_string(i);
  }
  struct BytesCase {
    const char* name;
    std::string raw;
  };
  for (const BytesCase& c : {BytesCase{"small",
                                       "\xEF\xBB\xBF"
                                       "a\r\xC0\x1A"},
                             BytesCase{"big", big}}) {
    SCOPED_TRACE(c.name);
    SpyFileSystem fs;
    fs.AddDirectory(kDir);
    UTF8TextFileWriter writer(fs);
    ASSERT_TRUE(writer.Open(kPath));
    writer.WriteLine(u"head");
    writer.WriteBytes(c.raw);
    writer.WriteLine(u"tail");
    ASSERT_TRUE(writer.Commit());
    // EXPECT_TRUE on == keeps 5 MiB out of a failure message; the raw bytes must sit exactly
    // between the two encoded lines.
    EXPECT_TRUE(fs.FileBytes(kPath) == "head\r\n" + c.raw + "tail\r\n");
    if (c.raw.size() > (size_t{2} << 20)) ExpectHandedOverInPieces(fs.writeSizes);
  }
}

// ---- Reading and writing back ----

TEST(TextReaderWriterTest, WritingBackNormalisesTheFile) {
  FakeFileSystem fs;
  const std::string original =
      "\xEF\xBB\xBF"
      "a\r\nb\n\xC0z\r\r\nlast\x1A"
      "junk\n";
  fs.AddFile(kPath, original);

  UTF8TextFileReader reader(fs);
  ASSERT_TRUE(reader.Open(kPath));
  Lines lines;
  ASSERT_TRUE(reader.ReadAllLines(&lines));
  UTF8TextFileWriter writer(fs);
  ASSERT_TRUE(writer.Open(kPath + u".old"));
  // The original is backed up beside itself under kPath plus ".old", byte for byte, before the
  // lines overwrite kPath.
  writer.WriteBytes(reader.RawBytes());
  ASSERT_TRUE(writer.Commit());
  reader.Close();

  // Written back, the lines have no mark, LF becomes CR LF, U+FFFD is encoded as three bytes, the
  // kept CR is followed by CR LF, and the bytes after 0x1A are gone.
  EXPECT_EQ(WriteLinesTo(fs, kPath, lines), "a\r\nb\r\n\xEF\xBF\xBDz\r\r\nlast\r\n");
  EXPECT_EQ(fs.FileBytes(kPath + u".old"), original) << "the backup is byte-exact";
}

}  // namespace
}  // namespace tavro
