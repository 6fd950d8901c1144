// Looks at a patch file's text for what the run passes over without a word: a file it cannot cut
// into lines, bytes that are not UTF-8, byte-order marks inside the file, "[...]" lines that are
// not keywords, a second header, and blanks that keep the header or the game file's name from
// matching.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/diagnostics.h"
#include "check/structure_check.h"

namespace tavro {

// Where a patch file's header is.
struct HeaderPlace {
  uint32_t exact = 0;  // the first line that is exactly "[FileToPatch]", or 0
  uint32_t loose = 0;  // without it, the first one that is so but for blanks, or 0
};

struct PatchTextFindings {
  HeaderPlace header;
  // The lines already explained (a would-be keyword, a byte-order mark): the run takes them as
  // operation lines too short for a key, which needs no second word.
  std::set<uint32_t> explained;
  // The lines that look like keywords but are none, told once the sections are known.
  std::vector<MisspeltKeyword> misspelt;
};

// Where the header is among bytes[begin, end), cut into lines as the reader cuts them: a look
// for the keyword's bytes in each line, which ends at the header.
HeaderPlace FindHeaderPlace(std::string_view bytes, size_t begin, size_t end);

// The patch file's lines are cut as the reader cuts them: bytes[begin, end) with CutLine. A
// patch of a hundred thousand lines is checked while the run's own reading of it would still
// be going on: only lines that may hold a keyword, and the header's, are decoded.
PatchTextFindings CheckPatchText(const std::u16string& patchFile, std::string_view bytes,
                                 size_t begin, size_t end, Diagnostics* out);

// Where (in bytes, from 1) the first byte of line that is not part of well-formed UTF-8 is, or 0.
size_t FirstIllFormedByte(std::string_view line);

// The blanks the walk trims off the front of each line of a patch file, in characters: the
// findings made on the trimmed lines the walk hands over count their columns from there. Most
// lines have none; only the others are kept.
class LineIndents {
 public:
  LineIndents() = default;
  // The lines of bytes[begin, end), cut as the reader cuts them.
  LineIndents(std::string_view bytes, size_t begin, size_t end);
  // Of the line counted from 1; 0 for a line without blanks in front, or past the end.
  uint32_t Of(uint32_t lineNumber) const;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> indents_;  // line number and blanks, by line
};

}  // namespace tavro
