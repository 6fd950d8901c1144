#include "check/refused_mistakes.h"

#include <utility>

#include "check/patch_text_check.h"
#include "check/structure_check.h"
#include "content/number_text.h"

namespace tavro {

void RefusedMistakes::Inspect(const PreparedPatch& prepared, std::string_view bytes, size_t begin,
                              size_t end) {
  // The analyses the checker runs on a patch file before its lines are applied, in its order;
  // found_ keeps only the findings of the rules the run refuses a set for. The columns are the
  // checker's concern: the run names lines.
  const std::u16string& patchFile = prepared.path;
  const PatchTextFindings text = CheckPatchText(patchFile, bytes, begin, end, &found_);
  const std::vector<std::pair<uint32_t, PatchOperation>> sections = prepared.steps.SectionStarts();
  ReportMisspeltKeywords(patchFile, text.misspelt, &sections, &found_);
  ReportLinesBeforeFix(patchFile, prepared.steps, LineIndents(), &found_);
  if (prepared.header.keyTokenCount == 1 && text.header.exact != 0) {
    CheckKeySizeOne(fs_, patchFile, text.header.exact + 2, prepared.header.gameFileName,
                    prepared.gameFiles, &found_, &gameFiles_);
  }
}

std::u16string RefusalText(const Diagnostic& mistake) {
  const std::string_view id = RuleOf(mistake.rule).id;
  return OnOneLine(mistake.file) + u":" + WriteNumber(static_cast<int32_t>(mistake.line)) + u": " +
         OnOneLine(mistake.text) + u" [" + std::u16string(id.begin(), id.end()) + u"]";
}

}  // namespace tavro
