// The checker's words for what the player's run meets on the overlay: a patch file that fails, an
// operation line that cannot be applied or that the operations pass over without a word, and a
// step of the recordings' staging that fails. The player hears of the same things in the
// console's lines (PatchFailureLines, patch/patch_failure.h); a patch author gets these, tied to
// the line to fix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "audio/audio_staging.h"
#include "check/diagnostics.h"
#include "content/line_operations.h"
#include "patch/patch_file.h"
#include "patch/patcher.h"

namespace tavro {

// Why no Insert, Replace or Remove line of the patch file can be applied.
inline constexpr std::u16string_view kKeySizeText =
    u"the key size after the game file's name is neither 1 nor 2, so no Insert, Replace or "
    u"Remove line can be applied";

// What the checker knows of the failing patch file that the failure does not say.
struct FailedPatchFile {
  uint32_t headerLine = 0;             // of "[FileToPatch]", 0 when there is none
  std::u16string_view gameFileName{};  // as the header names it
  std::u16string_view gameFile{};      // the copy in hand, below the game folder
  uint32_t indent = 0;                 // a failing line's blanks before its text (LineIndents)
};

// The column of a line's first character after indent characters of blanks, which the walk
// trims off: where the trimmed text starts.
inline uint32_t TextColumn(uint32_t indent) { return indent + 1; }
// The column of the key of an operation line, given trimmed as the walk hands it over: empty
// fields before it do not count for the key, but they do for the column.
uint32_t KeyColumn(std::u16string_view line, uint32_t indent);

// The error for failure: at the header or the game file's name for what concerns the file, at
// the line for a line that cannot be applied.
void AddPatchFailure(const PatchFailure& failure, const FailedPatchFile& file, Diagnostics* out);

// The warnings for what the operations noticed about a line applied to gameFile (below the game
// folder) and let pass: a key no line holds, an Append of a key in use. A line too short for the
// key is told apart (ShortLineText), once the text check has said whether it needs a word.
// indent: the blanks before the line's text.
void AddLineNotes(const std::u16string& patchFile, std::u16string_view gameFile,
                  const PatchStep& step, const LineNotes& notes, int32_t keyTokenCount,
                  uint32_t indent, Diagnostics* out);

// A line with fewer fields than the key, which the run skips; with the separator the author
// probably used instead of ';'.
std::u16string ShortLineText(std::u16string_view line, int32_t keyTokenCount);
// Where ShortLineText points: at the separator it names, else at the line's text.
uint32_t ShortLineColumn(std::u16string_view line, uint32_t indent);

// A step of the staging that fails, said of the recording it could not copy or rename.
std::u16string StagingFailureText(const StagingFailure& failure);
// The same, said of the line that wants the new recording name.
std::u16string RecordingCannotTakeNameText(std::u16string_view name, const StagingFailure& failure);

}  // namespace tavro
