// The patch file format: a "[FileToPatch]" header naming the game file and its key size, then
// "[Fix]" blocks of "[Append]", "[Insert]", "[Replace]" and "[Remove]" sections.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/line_operations.h"
#include "platform/file_system.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {

// The patch files of a patch folder, in the order a run applies them: every file whose name ends
// in ".patch", subfolders included, in the order the folders list them.
std::vector<std::u16string> FindPatchFiles(FileSystem& fs, const std::u16string& patchDirectory);
// Whether one of the patch files (FindPatchFiles' paths) lies in a subfolder of the patch folder.
bool AnyBelowTheTop(const std::u16string& patchDirectory,
                    const std::vector<std::u16string>& patchFiles);

using PatchFile = std::vector<std::u16string>;

// A patch file's lines decoded from its bytes one at a time, as a walk reaches them: a big patch
// file's lines held as wide strings take about twice the room of its bytes, and a walk needs no
// more than the line in hand and the next two.
class PatchFileText {
 public:
  // The lines of text[begin, end), cut and decoded as the reader reads them; text must outlive
  // this.
  PatchFileText(std::string_view text, size_t begin, size_t end);

  size_t size() const { return starts_.size(); }
  // The line at index; it stays valid while no more than three other lines are asked for.
  const std::u16string& operator[](size_t index) const;
  // The bytes of the line at index when they are an operation line as it stands: well-formed
  // UTF-8 (its own stored form), neither starting nor ending with white space, not starting
  // with '[' (so no keyword). Empty otherwise, and the line must be decoded.
  std::string_view PlainOperationLine(size_t index) const;

 private:
  static constexpr size_t kKept = 4;
  std::string_view text_;
  size_t end_;
  std::vector<size_t> starts_;
  mutable std::u16string decoded_[kKept];
  mutable size_t which_[kKept];
};

// The words that start a line before the header saying which applied set the patch file's keys
// count on: "Written on top of: <the set's folder name>". Its keys then name the lines of the
// game as that set (and the sets it was written on top of) left it, not as shipped. The walk
// passes over lines before the header, so a run of a version that does not read this line
// applies the file as before.
inline constexpr std::u16string_view kWrittenOnTopOf = u"Written on top of:";

struct PatchHeader {
  std::u16string gameFileName;  // empty when the file has no usable header
  int32_t keyTokenCount = -1;
  // The sets named by kWrittenOnTopOf lines before the header (trimmed, none empty), in order.
  std::vector<std::u16string> writtenOnTopOf;
};

// The first line that is exactly "[FileToPatch]", the line after it as the game file name and
// the next one read as the key count; the kWrittenOnTopOf lines before it. A header without both
// of its lines gives an empty name. Lines is a PatchFile or a PatchFileText.
template <typename Lines>
PatchHeader FindHeader(const Lines& patchFile);

// One step of a walk over the patch file: a fix starting, or an operation line to apply. The
// texts are views into the PatchSteps the step came from.
struct PatchStep {
  enum class Kind : uint8_t { kFixStart, kOperationLine } kind;
  std::u16string_view fixId;
  std::u16string_view text;  // the fix description, or the trimmed operation line
  PatchOperation operation = PatchOperation::kNone;
  uint32_t lineNumber = 0;  // of the operation line or the "[Fix]" line, counted from 1
};

// The steps of a patch file in order. A patch of a hundred thousand lines stays in memory while
// the game file it changes is there too, so the texts are kept as UTF-8 (in the stored form of
// the content, which keeps any UTF-16 text exactly) in one buffer, not as a string each.
class PatchSteps {
 public:
  PatchSteps() : texts_(std::make_shared<std::string>()) {}
  PatchSteps(PatchSteps&&) = default;
  PatchSteps& operator=(PatchSteps&&) = default;
  PatchSteps(const PatchSteps&) = delete;
  PatchSteps& operator=(const PatchSteps&) = delete;

  size_t Size() const { return steps_.size(); }
  // The step at index; its views stay valid until the next call of At.
  PatchStep At(size_t index) const;
  // The step's text in the stored form, a view into Texts().
  std::string_view StoredText(size_t index) const {
    return std::string_view(*texts_).substr(TextStart(index), steps_[index].textLength);
  }
  // The IDs of the fixes, in their order.
  const std::vector<std::u16string>& FixIds() const { return fixIds_; }
  // Where the sections the walk applied lines with start, in file order: the line number of
  // each one's first step and its operation. A line takes the operation of the last start at or
  // before it; before the first, or after a start with kNone, no section is open.
  std::vector<std::pair<uint32_t, PatchOperation>> SectionStarts() const;
  // Every step's text, for a content that keeps the lines it is given as views of them.
  std::shared_ptr<const std::string> Texts() const { return texts_; }

  // Room for the steps of a patch file of this many lines and bytes, which they mostly fill:
  // grown by doubling, their buffers would be up to twice their size while the game file is in
  // memory (room never used takes no memory).
  void Reserve(size_t lines, size_t bytes) {
    steps_.reserve(lines);
    starts_.reserve(lines / kStartEvery + 1);
    texts_->reserve(bytes);
  }
  // A fix with its ID and description; operation is the section kind in force.
  void AddFixStart(std::u16string_view fixId, std::u16string_view description,
                   PatchOperation operation, uint32_t lineNumber);
  // An operation line of the latest fix (of none, before the first "[Fix]").
  void AddOperationLine(std::u16string_view line, PatchOperation operation, uint32_t lineNumber);
  // The same, given as its stored form.
  void AddStoredOperationLine(std::string_view stored, PatchOperation operation,
                              uint32_t lineNumber);

 private:
  static constexpr uint32_t kNoFix = UINT32_MAX;
  // A hundred thousand steps and more: 8 bytes each. The texts follow one another in texts_,
  // and where every kStartEvery-th one starts is kept; which steps start fixes, and from which
  // step on each section's operation is in force, are kept apart (few of them).
  struct Step {
    uint32_t textLength;
    uint32_t lineNumber;
  };
  static constexpr size_t kStartEvery = 16;
  size_t TextStart(size_t index) const;
  // The fix of the step (kNoFix before the first), and whether the step starts it.
  uint32_t FixOf(size_t index, bool* starts) const;
  PatchOperation OperationOf(size_t index) const;
  // Starts a step whose text the caller appends to texts_, and ends it.
  void StartStep(PatchOperation operation);
  void EndStep(size_t textStart, uint32_t lineNumber);

  std::shared_ptr<std::string> texts_;
  std::vector<Step> steps_;
  std::vector<uint64_t> starts_;
  std::vector<uint32_t> fixStarts_;  // the step starting each fix of fixIds_
  std::vector<std::pair<uint32_t, PatchOperation>> sections_;
  std::vector<std::u16string> fixIds_;
  mutable std::u16string text_;  // the text of the step At gave last
};

// What makes a patch file malformed, and the line where it shows.
struct PatchFileError {
  enum class Kind {
    kFixWithoutTitle,  // "[Fix]" on the file's last line
    kTitleWithoutId,   // a fix title with fewer than two "@"-parts
  } kind;
  uint32_t lineNumber;  // of the "[Fix]" line, counted from 1
};

// Walks the whole patch file once and fills steps with its steps in file order. False when the
// file is malformed, with what and where in error; steps then holds those before it. Operation
// lines seen before any section header are dropped: they have no effect.
template <typename Lines>
bool WalkPatchFile(const Lines& patchFile, PatchSteps* steps, PatchFileError* error);

// The non-empty runs between "@" separators of a fix title.
std::vector<std::u16string> SplitFixTitle(const std::u16string& title);

// A patch file read ahead of the run, with the copies of the game file it names: the run knows
// every file it will change before it changes the first. Its lines are walked into steps as it
// is read, and only the steps are kept: the lines as wide strings take about twice the room,
// which a big patch file would otherwise hold while the game file is read.
struct PreparedPatch {
  std::u16string path;
  bool opened = false;
  PatchHeader header;
  std::vector<std::u16string> gameFiles;  // looked up by the Patcher (Patcher::Prepare)
  uint64_t digest = 0;                    // of the file's bytes
  PatchSteps steps;  // when the header is usable: every step, or those before fileError
  bool wellFormed = false;
  PatchFileError fileError{};
};

// From this many lines on, a patch file is walked on a second thread while the caller goes on.
inline constexpr size_t kWalkAsideFromLines = 20000;

// Reads the patch file at path with reader into patch: whether it opens, its bytes' digest, its
// header and, with a usable header, its steps (all of them, or those before fileError). The
// game files are left to the caller: alongside, when given, runs once the header is known, while
// the steps are walked (on a second thread, for a big file). True when the header is usable. The
// reader stays open on the file's bytes for the caller to look at, and to close.
bool ReadPatchFile(UTF8TextFileReader& reader, const std::u16string& path, PreparedPatch* patch,
                   const std::function<void()>& alongside = nullptr);

}  // namespace tavro
