// The patch file format: a "[FileToPatch]" header naming the game file and its key size, then
// "[Fix]" blocks of "[Append]", "[Insert]", "[Replace]" and "[Remove]" sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// One step of a walk over the patch file: a fix starting, or an operation line to apply. The
// texts are views into the PatchSteps the step came from.
struct PatchStep {
  enum Kind { kFixStart, kOperationLine } kind;
  std::u16string_view fixId;
  std::u16string_view text;  // the fix description, or the trimmed operation line
  int32_t operation = kNoOperation;
};

// The steps of a patch file in order. A patch of a hundred thousand lines stays in memory while
// the game file it changes is there too, so the texts are kept as UTF-8 (in the stored form of
// the content, which keeps any UTF-16 text exactly) in one buffer, not as a string each.
class PatchSteps {
 public:
  size_t Size() const { return steps_.size(); }
  // The step at index; its views stay valid until the next call of At.
  PatchStep At(size_t index) const;

  // A fix with its ID and description; operation is the section kind in force.
  void AddFixStart(std::u16string_view fixId, std::u16string_view description, int32_t operation);
  // An operation line of the latest fix (of none, before the first "[Fix]").
  void AddOperationLine(std::u16string_view line, int32_t operation);

 private:
  static constexpr uint32_t kNoFix = UINT32_MAX;
  struct Step {
    size_t textStart;  // in texts_
    uint32_t textLength;
    uint32_t fix;  // in fixIds_, or kNoFix
    PatchStep::Kind kind;
    int32_t operation;
  };
  void AddText(std::u16string_view text, Step& step);

  std::string texts_;
  std::vector<Step> steps_;
  std::vector<std::u16string> fixIds_;
  mutable std::u16string text_;  // the text of the step At gave last
};

// Walks the whole patch file once and returns its steps in file order, or nothing when the file
// is malformed: a "[Fix]" without a title line, or a title with fewer than two "@"-parts.
// Operation lines seen before any section header are dropped: they have no effect.
std::optional<PatchSteps> WalkPatchFile(const PatchFile& patchFile);

// The non-empty runs between "@" separators of a fix title.
std::vector<std::u16string> SplitFixTitle(const std::u16string& title);

}  // namespace tavro
