#include "patch/patch_file.h"

#include "content/number_text.h"
#include "content/stored_text.h"
#include "patch/white_space.h"

namespace tavro {
namespace {

constexpr std::u16string_view kHeaderLine = u"[FileToPatch]";

int32_t SectionKind(std::u16string_view trimmed) {
  if (trimmed == u"[Append]") return kAppend;
  if (trimmed == u"[Insert]") return kInsert;
  if (trimmed == u"[Replace]") return kReplace;
  if (trimmed == u"[Remove]") return kRemove;
  return kNoOperation;
}

}  // namespace

PatchHeader FindHeader(const PatchFile& patchFile) {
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
  AppendWideText(std::string_view(texts_).substr(step.textStart, step.textLength), &text_);
  const std::u16string_view fixId =
      step.fix == kNoFix ? std::u16string_view() : std::u16string_view(fixIds_[step.fix]);
  return PatchStep{step.kind, fixId, text_, step.operation};
}

void PatchSteps::AddText(std::u16string_view text, Step& step) {
  step.textStart = texts_.size();
  AppendStoredText(text, &texts_);
  step.textLength = static_cast<uint32_t>(texts_.size() - step.textStart);
}

void PatchSteps::AddFixStart(std::u16string_view fixId, std::u16string_view description,
                             int32_t operation) {
  fixIds_.emplace_back(fixId);
  Step step{0, 0, static_cast<uint32_t>(fixIds_.size() - 1), PatchStep::kFixStart, operation};
  AddText(description, step);
  steps_.push_back(step);
}

void PatchSteps::AddOperationLine(std::u16string_view line, int32_t operation) {
  Step step{0, 0, fixIds_.empty() ? kNoFix : static_cast<uint32_t>(fixIds_.size() - 1),
            PatchStep::kOperationLine, operation};
  AddText(line, step);
  steps_.push_back(step);
}

std::optional<PatchSteps> WalkPatchFile(const PatchFile& patchFile) {
  PatchSteps steps;
  int32_t kind = kNoOperation;
  size_t i = 0;
  while (i < patchFile.size()) {
    const std::u16string_view trimmed = Trim(patchFile[i]);
    if (trimmed.empty()) {
      ++i;
    } else if (trimmed == kHeaderLine) {
      i += 3;
    } else if (trimmed == u"[Fix]") {
      if (i + 1 >= patchFile.size()) return std::nullopt;
      const std::vector<std::u16string> parts = SplitFixTitle(patchFile[i + 1]);
      if (parts.size() < 2) return std::nullopt;
      steps.AddFixStart(parts[0], parts[1], kind);
      i += 2;
    } else if (int32_t section = SectionKind(trimmed); section != kNoOperation) {
      kind = section;
      ++i;
    } else {
      if (kind != kNoOperation) steps.AddOperationLine(trimmed, kind);
      ++i;
    }
  }
  return steps;
}

}  // namespace tavro
