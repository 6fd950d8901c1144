#include "patch/patch_file.h"

#include "content/number_text.h"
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

std::optional<std::vector<PatchStep>> WalkPatchFile(const PatchFile& patchFile) {
  std::vector<PatchStep> steps;
  int32_t kind = kNoOperation;
  std::u16string fixId;
  size_t i = 0;
  while (i < patchFile.size()) {
    const std::u16string_view trimmed = Trim(patchFile[i]);
    if (trimmed.empty()) {
      ++i;
    } else if (trimmed == kHeaderLine) {
      i += 3;
    } else if (trimmed == u"[Fix]") {
      if (i + 1 >= patchFile.size()) return std::nullopt;
      std::vector<std::u16string> parts = SplitFixTitle(patchFile[i + 1]);
      if (parts.size() < 2) return std::nullopt;
      fixId = parts[0];
      steps.push_back({PatchStep::kFixStart, fixId, std::move(parts[1]), kind});
      i += 2;
    } else if (int32_t section = SectionKind(trimmed); section != kNoOperation) {
      kind = section;
      ++i;
    } else {
      if (kind != kNoOperation) {
        steps.push_back({PatchStep::kOperationLine, fixId, std::u16string(trimmed), kind});
      }
      ++i;
    }
  }
  return steps;
}

}  // namespace tavro
