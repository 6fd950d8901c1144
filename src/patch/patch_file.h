// The patch file format: a "[FileToPatch]" header naming the game file and its key size, then
// "[Fix]" blocks of "[Append]", "[Insert]", "[Replace]" and "[Remove]" sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

using PatchFile = std::vector<std::u16string>;

enum PatchOperation : int32_t {
  kNoOperation = 0,
  kAppend = 1,
  kInsert = 2,
  kReplace = 3,
  kRemove = 4,
};

struct PatchHeader {
  std::u16string gameFileName;  // empty when the file has no usable header
  int32_t keyTokenCount = -1;
};

// The first line that is exactly "[FileToPatch]", the line after it as the game file name and
// the next one read as the key count. A header without both of its lines gives an empty name.
PatchHeader FindHeader(const PatchFile& patchFile);

// One step of a walk over the patch file: a fix starting, or an operation line to apply.
struct PatchStep {
  enum Kind { kFixStart, kOperationLine } kind;
  std::u16string fixId;
  std::u16string text;  // the fix description, or the trimmed operation line
  int32_t operation = kNoOperation;
};

// Walks the whole patch file once and returns its steps in file order, or nothing when the file
// is malformed: a "[Fix]" without a title line, or a title with fewer than two "@"-parts.
// Operation lines seen before any section header are dropped: they have no effect.
std::optional<std::vector<PatchStep>> WalkPatchFile(const PatchFile& patchFile);

// The non-empty runs between "@" separators of a fix title.
std::vector<std::u16string> SplitFixTitle(const std::u16string& title);

}  // namespace tavro
