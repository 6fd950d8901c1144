// What the walk makes of patch lines that were likely meant otherwise: a line in brackets that
// looks like a keyword but is none, a second header, operation lines before the first fix, and
// a Replace of a key alone. The run takes each without a word, and changes other lines than the
// author meant, or empties one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/diagnostics.h"
#include "content/line_operations.h"
#include "patch/patch_file.h"

namespace tavro {

class LineIndents;

// The keyword a line that is none looks like, given trimmed: the same with the blanks inside
// taken out, in another letter case, or one slip of the keys away (a character added, dropped
// or changed, or two neighbours swapped; case counts here, as it does for the run). Empty when it
// looks like none.
std::u16string_view LookalikeKeyword(std::u16string_view trimmed);

// A line that looks like a keyword (LookalikeKeyword) but is none.
struct MisspeltKeyword {
  uint32_t line = 0;
  uint32_t column = 1;  // of its text
  std::u16string text;  // trimmed
  std::u16string_view meant;
};

// An error at each, saying what the run does with the lines below it: the section open there
// (sections: PatchSteps::SectionStarts) takes them, or, with none open, the run passes over them.
// Sections null: the run applies no line of the file (it has no usable header, or a fix without
// a title), which its own error says.
void ReportMisspeltKeywords(const std::u16string& patchFile,
                            const std::vector<MisspeltKeyword>& misspelt,
                            const std::vector<std::pair<uint32_t, PatchOperation>>* sections,
                            Diagnostics* out);

// An error at a header after the first: the walk passes over it and the two lines after it.
void ReportSecondHeader(const std::u16string& patchFile, uint32_t line, uint32_t column,
                        uint32_t firstHeader, std::u16string_view gameFileName, Diagnostics* out);

// An error at each operation line the walk puts before the first fix: it is applied with an
// empty fix ID.
void ReportLinesBeforeFix(const std::u16string& patchFile, const PatchSteps& steps,
                          const LineIndents& indents, Diagnostics* out);

// A warning when step is a Replace line that holds its key alone: the line it replaces loses
// its text. For a line the run applies (not one too short for the key, nor one whose key no
// line holds).
void CheckReplaceKeyAlone(const std::u16string& patchFile, const PatchStep& step,
                          int32_t keyTokenCount, uint32_t indent, Diagnostics* out);

}  // namespace tavro
