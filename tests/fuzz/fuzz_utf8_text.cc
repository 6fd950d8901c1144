// The UTF-8 text reader and writer on any bytes: the decoder agrees with the standard's table,
// every line read is well-formed UTF-16, the lines are the ones the file's rules give, and what
// the writer makes of them reads back to the same lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "fuzz_check.h"
#include "platform/fake_file_system.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace {

// The lines of a text file: one byte-order mark skipped, the text ends at a 0x1A byte, lines
// end at LF, a CR right before the LF belongs to the line end, no line after a final LF.
std::vector<std::u16string> ExpectedLines(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::u16string> lines;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(fuzz::DecodeUtf8(line));
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  }
  return lines;
}

std::vector<std::u16string> ReadLines(tavro::FakeFileSystem& fs, const std::u16string& path) {
  tavro::UTF8TextFileReader reader(fs);
  FUZZ_CHECK(reader.Open(path));
  std::vector<std::u16string> lines;
  FUZZ_CHECK(reader.ReadAllLines(&lines));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The converters.
  const std::u16string decoded = tavro::Utf8ToUtf16(bytes);
  FUZZ_CHECK(decoded == fuzz::DecodeUtf8(bytes));
  FUZZ_CHECK(fuzz::WellFormed(decoded));
  if (decoded.find(u'\xFFFD') == std::u16string::npos) {
    FUZZ_CHECK(tavro::Utf16ToUtf8(decoded) == bytes);  // well-formed input goes back unchanged
  }
  std::u16string units(size / 2, u'\0');  // the same bytes as UTF-16, lone surrogates and all
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  FUZZ_CHECK(tavro::Utf16ToUtf8(units) == fuzz::EncodeUtf8(units));

  // The reader.
  tavro::FakeFileSystem fs;
  fs.AddFile(u"in.txt", bytes);
  const std::vector<std::u16string> lines = ReadLines(fs, u"in.txt");
  FUZZ_CHECK(lines == ExpectedLines(bytes));
  for (const std::u16string& line : lines) FUZZ_CHECK(fuzz::WellFormed(line));

  // The writer, and reading its file back.
  tavro::UTF8TextFileWriter writer(fs);
  FUZZ_CHECK(writer.Open(u"out.txt"));
  std::string expected;
  for (const std::u16string& line : lines) {
    writer.WriteLine(line);
    expected += fuzz::EncodeUtf8(line) + "\r\n";
  }
  FUZZ_CHECK(writer.Commit());
  FUZZ_CHECK(fs.FileBytes(u"out.txt") == expected);
  std::vector<std::u16string> again = ReadLines(fs, u"out.txt");
  std::vector<std::u16string> want = lines;
  // A first line that begins with U+FEFF is written as the bytes of a byte-order mark, which
  // reading skips: the one text that does not survive the trip.
  if (!want.empty() && want[0].starts_with(u'\xFEFF')) want[0].erase(0, 1);
  FUZZ_CHECK(again == want);
  return 0;
}
