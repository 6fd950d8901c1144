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
#include <unordered_map>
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

// Finds the first such pair in a game file handed over in pieces (FileSystem::ReadInPieces), cut
// into lines as the reader cuts them (a byte-order mark at the start skipped, nothing after an
// end-of-file byte 0x1A): a big file is not held for it, only the first fields seen, and the look
// ends at the first pair, so a file of scripts costs no more than its first lines.
class SharedFirstFieldFinder {
 public:
  void Feed(std::string_view piece);
  // After the last piece.
  std::optional<SharedFirstField> Finish();

 private:
  // Cuts the lines out of piece, the first one after what is pending.
  void Cut(std::string_view piece);
  void Line(std::string_view line);

  std::string pending_;   // a line not ended yet, or the first bytes while the mark is unknown
  bool started_ = false;  // past the byte-order mark
  bool ended_ = false;    // past an end-of-file byte
  uint32_t number_ = 0;
  std::unordered_map<std::string, uint32_t> firstLineOf_;
  std::optional<SharedFirstField> found_;
};

// An error at the key size line (keySizeLine) of a patch file whose key size is 1 when a copy
// of its game file (gameFiles, read through fs) shares first fields. gameFileName: as the header
// names it. looked: the copies looked at before, with what was found, so that a copy several
// patch files name is read once; null to read each.
using SharedFirstFields = std::map<std::u16string, std::optional<SharedFirstField>>;
void CheckKeySizeOne(ReadableFileSystem& fs, const std::u16string& patchFile, uint32_t keySizeLine,
                     std::u16string_view gameFileName, const std::vector<std::u16string>& gameFiles,
                     Diagnostics* out, SharedFirstFields* looked = nullptr);

}  // namespace tavro
