// Whether a header's key size of 1 fits its game file: a game file whose lines share their first
// field (a script number) with a second after it (the line's number in the script) has
// two-field keys, and with a one-field key every Replace and Remove finds only the first line of
// each script, and every Insert of a script's line fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/diagnostics.h"
#include "platform/file_system.h"

namespace tavro {

// Two lines with two fields or more that share their first field, counted from 1.
struct SharedFirstField {
  std::u16string field;
  uint32_t firstLine = 0;
  uint32_t secondLine = 0;
};

// The first such pair of the game file's lines, bytes[begin, end) cut as the reader cuts them;
// the look ends there, so a file of scripts costs no more than its first lines. The first fields
// are looked up as views of bytes in a table of their own, with no allocation per line: a file of
// a million lines with a field each costs a few tens of milliseconds.
std::optional<SharedFirstField> FindSharedFirstField(std::string_view bytes, size_t begin,
                                                     size_t end);

// An error at the key size line (keySizeLine) of a patch file whose key size is 1 when a copy
// of its game file (gameFiles, read through fs) shares first fields. gameFileName: as the header
// names it. looked: the copies looked at before, with what was found, so that a copy several
// patch files name is read once; null to read each.
using SharedFirstFields = std::map<std::u16string, std::optional<SharedFirstField>>;
void CheckKeySizeOne(FileSystem& fs, const std::u16string& patchFile, uint32_t keySizeLine,
                     std::u16string_view gameFileName, const std::vector<std::u16string>& gameFiles,
                     Diagnostics* out, SharedFirstFields* looked = nullptr);

}  // namespace tavro
