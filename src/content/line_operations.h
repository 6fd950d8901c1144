// The four line operations a patch applies to a game file's content. Each returns true on
// success, and false with the reason in *failure when the line cannot be applied: the run stops
// at such a line. A line that is passed over (too short for the key, a key no line holds) is
// not a failure.
#pragma once

#include <cstdint>
#include <string_view>

#include "content/audio_file_map.h"
#include "content/keyed_lines.h"

namespace tavro {

struct OperationContext {
  KeyedLines& content;
  int32_t keyTokenCount;
  bool recordAudio;  // whether the recordings' renames are collected in audioFileMap
  AudioFileMap& audioFileMap;
};

enum class LineFailure {
  kKeyInUse,                 // Insert, one-token key: a line already holds it
  kNoScript,                 // Insert, two-token key: no line has the script number
  kNoSequence,               // Insert, two-token key: no line holds the number before it
  kKeyNotInUse,              // Remove, one-token key: no line holds it
  kUnexpectedKeyTokenCount,  // the patch file's key is neither one nor two tokens
};

bool Append(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* failure);
bool Insert(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* failure);
bool Replace(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
             LineFailure* failure);
bool Remove(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* failure);

}  // namespace tavro
