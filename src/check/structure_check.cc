/*
 * Reports patch-file lines that the run would take differently than their author likely meant:
 * bracketed lines that resemble a keyword, a second header, operation lines before the first fix,
 * and Replace lines that hold only their key. LookalikeKeyword finds the keyword that a
 * non-keyword line resembles. ReportMisspeltKeywords then uses the section starts to say what
 * would swallow the lines below each one. Every report goes into Diagnostics as a rule, file,
 * line, column and message.
 */
#include "check/structure_check.h"

#include <algorithm>

#include "base/string_util.h"
#include "check/diagnostic_text.h"
#include "check/edit_distance.h"
#include "check/patch_text_check.h"
#include "content/split_line.h"
#include "patch/keywords.h"
#include "patch/white_space.h"

namespace tavro {
namespace {

// Appends one code unit at a time, so the result has exactly text's length.
std::u16string UpperCase(std::u16string_view text) {
  std::u16string upper;
  upper.reserve(text.size());
  for (char16_t c : text) upper += UpperAscii(c);
  return upper;
}

// Whether b is a with two neighbouring characters swapped: one slip of the fingers too.
bool OneSwapApart(std::u16string_view a, std::u16string_view b) {
  // Example: "form" against "from" leaves first at 1. Then 'o' pairs with b[2], 'r' pairs with
  // b[1], and the tails "m" match, so the result is true. Equal strings run first to the end and
  // give false.
  if (a.size() != b.size()) return false;
  size_t first = 0;
  while (first < a.size() && a[first] == b[first]) ++first;
  return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
         a.substr(first + 2) == b.substr(first + 2);
}

// The section keyword of an operation, as the author writes it.
std::u16string SectionKeyword(PatchOperation operation) {
  return u"'[" + std::u16string(SectionName(operation)) + u"]'";
}

}  // namespace

std::u16string_view LookalikeKeyword(std::u16string_view trimmed) {
  std::u16string compact;
  for (char16_t c : trimmed) {
    if (!IsWhiteSpace(c)) compact += c;
  }
  // A real keyword, or a line that is blanks only, resembles none; the keyword lookup uses
  // trimmed, blanks and all.
  if (FindKeyword(trimmed) != nullptr || compact.empty()) return {};
  const std::u16string upper = UpperCase(compact);
  // The first keyword in kPatchKeywords order that matches wins.
  for (const PatchKeyword& keyword : kPatchKeywords) {
    // Only the first test ignores case; the edit distance and the swap compare code units exactly.
    if (upper == UpperCase(keyword.text) || EditDistance(compact, keyword.text) <= 1 ||
        OneSwapApart(compact, keyword.text)) {
      return keyword.text;
    }
  }
  return {};
}

void ReportMisspeltKeywords(const std::u16string& patchFile,
                            const std::vector<MisspeltKeyword>& misspelt,
                            const std::vector<std::pair<uint32_t, PatchOperation>>* sections,
                            Diagnostics* out) {
  for (const MisspeltKeyword& line : misspelt) {
    std::u16string text =
        Quoted(line.text) + u" is not a keyword, but looks like " + Quoted(line.meant);
    if (sections != nullptr) {
      // The section open at the line: that of the last start at or before it.
      const auto after =
          std::upper_bound(sections->begin(), sections->end(), line.line,
                           [](uint32_t number, const std::pair<uint32_t, PatchOperation>& start) {
                             return number < start.first;
                           });
      // No earlier start, or a start whose operation is kNone, both read as no section open.
      const PatchOperation section =
          after == sections->begin() ? PatchOperation::kNone : (after - 1)->second;
      if (section == PatchOperation::kNone) {
        text +=
            u": no section is open before it, so the lines below it would be passed over until "
            u"the next section keyword";
      } else {
        text += u": the lines below it would be taken as " + SectionKeyword(section) +
                u" lines, until the next section keyword";
      }
    }
    out->Add(Rule::kKeywordMisspelt, patchFile, line.line, line.column, std::move(text));
  }
}

void ReportSecondHeader(const std::u16string& patchFile, uint32_t line, uint32_t column,
                        uint32_t firstHeader, std::u16string_view gameFileName, Diagnostics* out) {
  out->Add(Rule::kSecondHeader, patchFile, line, column,
           u"a second " + Quoted(kHeaderKeyword) + u": only the first (line " +
               NumberText(firstHeader) +
               u") counts, and this one and the two lines after it would be passed over, so the "
               u"fixes below it would change " +
               Quoted(gameFileName) +
               u" too (one game file per patch file: give the other one a patch file of its "
               u"own)");
}

void ReportLinesBeforeFix(const std::u16string& patchFile, const PatchSteps& steps,
                          const LineIndents& indents, Diagnostics* out) {
  // The steps before the first fix come first, and only they have no fix ID.
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    // Stops at the first step that is not an operation line or that carries a fix ID. Later steps
    // are never reached, because fixes come first in order.
    if (step.kind != PatchStep::Kind::kOperationLine || !step.fixId.empty()) break;
    out->Add(Rule::kLineBeforeFix, patchFile, step.lineNumber,
             TextColumn(indents.Of(step.lineNumber)),
             std::u16string(SectionName(step.operation)) +
                 u": the line comes before the first '[Fix]', so it would be applied with an "
                 u"empty fix ID; start a fix ('[Fix]' and its title 'ID@description') above "
                 u"it");
  }
}

void CheckReplaceKeyAlone(const std::u16string& patchFile, const PatchStep& step,
                          int32_t keyTokenCount, uint32_t indent, Diagnostics* out) {
  // Only keys of one or two tokens are checked; any other count returns silently.
  if (step.operation != PatchOperation::kReplace || (keyTokenCount != 1 && keyTokenCount != 2)) {
    return;
  }
  const size_t keyTokens = static_cast<size_t>(keyTokenCount);
  // Warns only when the token count comes out as the key's own tokens, with nothing left after the
  // key.
  if (CountTokens(step.text, keyTokens + 1) != keyTokens) return;
  const KeyTokens<char16_t> key = SplitKeyTokens(step.text);
  std::u16string keyText(key.first);
  // A two-token key is shown with its tokens joined by ';'.
  if (keyTokenCount == 2) keyText += u";" + std::u16string(key.second);
  out->Add(Rule::kReplaceKeyAlone, patchFile, step.lineNumber, TextColumn(indent),
           u"Replace: the line is the key " + Quoted(keyText) +
               u" alone, with no text: the run puts it in place of the game's line, which "
               u"empties that line's text (a Remove meant?)");
}

}  // namespace tavro
