// Looks at a patch file's text for what the run passes over without a word: bytes that are not
// UTF-8, byte-order marks inside the file, "[...]" lines that are not keywords, and blanks
// that keep the header or the game file's name from matching.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "check/diagnostics.h"

namespace tavro {

// The patch file's lines are cut as the reader cuts them: bytes[begin, end) with CutLine.
// Returns the numbers of the lines already explained (a would-be keyword, a byte-order mark):
// the run takes them as operation lines too short for a key, which needs no second word.
std::set<uint32_t> CheckPatchText(const std::u16string& patchFile, std::string_view bytes,
                                  size_t begin, size_t end, Diagnostics& out);

// The column (from 1) of the first byte of line that is not part of well-formed UTF-8, or 0.
size_t FirstIllFormedByte(std::string_view line);

}  // namespace tavro
