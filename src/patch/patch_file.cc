#include "patch/patch_file.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/utf8.h"
#include "content/number_text.h"
#include "content/stored_text.h"
#include "patch/white_space.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {
namespace {

constexpr std::u16string_view kHeaderLine = u"[FileToPatch]";

PatchOperation SectionKind(std::u16string_view trimmed) {
  if (trimmed == u"[Append]") return PatchOperation::kAppend;
  if (trimmed == u"[Insert]") return PatchOperation::kInsert;
  if (trimmed == u"[Replace]") return PatchOperation::kReplace;
  if (trimmed == u"[Remove]") return PatchOperation::kRemove;
  return PatchOperation::kNone;
}

}  // namespace

PatchFileText::PatchFileText(std::string_view text, size_t begin, size_t end)
    : text_(text), end_(end) {
  std::fill(std::begin(which_), std::end(which_), SIZE_MAX);
  starts_.reserve(
      static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                     text.begin() + static_cast<std::ptrdiff_t>(end), '\n')) +
      1);
  std::string_view line;
  for (size_t position = begin, start = begin; CutLine(text, position, end, line);
       start = position) {
    starts_.push_back(start);
  }
}

const std::u16string& PatchFileText::operator[](size_t index) const {
  const size_t slot = index % kKept;
  if (which_[slot] != index) {
    size_t position = starts_[index];
    std::string_view line;
    CutLine(text_, position, end_, line);
    decoded_[slot].clear();
    AppendUtf8ToUtf16(line, &decoded_[slot]);
    which_[slot] = index;
  }
  return decoded_[slot];
}

template <typename Lines>
PatchHeader FindHeader(const Lines& patchFile) {
  PatchHeader header;
  for (size_t i = 0; i < patchFile.size(); ++i) {
    if (patchFile[i] != kHeaderLine) continue;
    // Both lines after the header are required; without them the file has no usable header.
    if (i + 2 < patchFile.size()) {
      header.gameFileName = patchFile[i + 1];
      header.keyTokenCount = ReadNumber(patchFile[i + 2]);
    }
    break;
  }
  return header;
}

std::vector<std::u16string> SplitFixTitle(const std::u16string& title) {
  std::vector<std::u16string> parts;
  size_t i = 0;
  while (i < title.size()) {
    while (i < title.size() && title[i] == u'@') ++i;
    if (i == title.size()) break;
    const size_t end = title.find(u'@', i);
    const size_t stop = end == std::u16string::npos ? title.size() : end;
    parts.emplace_back(title, i, stop - i);
    i = stop;
  }
  return parts;
}

PatchStep PatchSteps::At(size_t index) const {
  const Step& step = steps_[index];
  text_.clear();
  AppendWideText(StoredText(index), &text_);
  const std::u16string_view fixId =
      step.fix == kNoFix ? std::u16string_view() : std::u16string_view(fixIds_[step.fix]);
  return PatchStep{static_cast<PatchStep::Kind>(step.kind), fixId, text_,
                   static_cast<PatchOperation>(step.operation), step.lineNumber};
}

void PatchSteps::AddText(std::u16string_view text, Step& step) {
  step.textStart = texts_->size();
  AppendStoredText(text, texts_.get());
}

void PatchSteps::AddFixStart(std::u16string_view fixId, std::u16string_view description,
                             PatchOperation operation, uint32_t lineNumber) {
  fixIds_.emplace_back(fixId);
  Step step{};
  step.fix = static_cast<uint32_t>(fixIds_.size() - 1);
  step.kind = static_cast<uint8_t>(PatchStep::Kind::kFixStart);
  step.operation = static_cast<uint8_t>(operation);
  step.lineNumber = lineNumber;
  AddText(description, step);
  steps_.push_back(step);
}

void PatchSteps::AddOperationLine(std::u16string_view line, PatchOperation operation,
                                  uint32_t lineNumber) {
  Step step{};
  step.fix = fixIds_.empty() ? kNoFix : static_cast<uint32_t>(fixIds_.size() - 1);
  step.kind = static_cast<uint8_t>(PatchStep::Kind::kOperationLine);
  step.operation = static_cast<uint8_t>(operation);
  step.lineNumber = lineNumber;
  AddText(line, step);
  steps_.push_back(step);
}

template <typename Lines>
bool WalkPatchFile(const Lines& patchFile, PatchSteps* steps, PatchFileError* error) {
  PatchOperation kind = PatchOperation::kNone;
  size_t i = 0;
  const auto lineNumber = [&i] { return static_cast<uint32_t>(i + 1); };
  while (i < patchFile.size()) {
    const std::u16string_view trimmed = Trim(patchFile[i]);
    if (trimmed.empty()) {
      ++i;
    } else if (trimmed == kHeaderLine) {
      i += 3;
    } else if (trimmed == u"[Fix]") {
      if (i + 1 >= patchFile.size()) {
        *error = {PatchFileError::Kind::kFixWithoutTitle, lineNumber()};
        return false;
      }
      const std::vector<std::u16string> parts = SplitFixTitle(patchFile[i + 1]);
      if (parts.size() < 2) {
        *error = {PatchFileError::Kind::kTitleWithoutId, lineNumber()};
        return false;
      }
      steps->AddFixStart(parts[0], parts[1], kind, lineNumber());
      i += 2;
    } else if (PatchOperation section = SectionKind(trimmed); section != PatchOperation::kNone) {
      kind = section;
      ++i;
    } else {
      if (kind != PatchOperation::kNone) steps->AddOperationLine(trimmed, kind, lineNumber());
      ++i;
    }
  }
  return true;
}

template PatchHeader FindHeader(const PatchFile&);
template PatchHeader FindHeader(const PatchFileText&);
template bool WalkPatchFile(const PatchFile&, PatchSteps*, PatchFileError*);
template bool WalkPatchFile(const PatchFileText&, PatchSteps*, PatchFileError*);

}  // namespace tavro
