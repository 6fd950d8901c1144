// What the line operations share: the key-count check, the failure report and the renumbering
// of a script line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/audio_file_map.h"
#include "content/line_operations.h"
#include "content/split_line.h"
#include "log/log.h"

namespace tavro {

inline constexpr std::u16string_view kUnexpectedKeyTokenCount =
    u"!! unexspected count of primary key tokens.";

// A line too short for the key is dropped silently. The count is compared unsigned, so a
// negative keyTokenCount (no header read yet) is larger than every token count.
bool HasFewerTokensThanKey(size_t tokenCount, int32_t keyTokenCount);

inline bool IsRecordingAudio(const OperationContext& context) { return context.recordAudio == 1; }

// Writes the three lines of a failed operation and returns -1.
int FailLine(Log& log, std::u16string_view line, std::u16string_view reason);

// The line with the text of its sequence number (its second token) exchanged for number. All
// separators and every other character stay where they were, so odd layouts such as ";1;5;x" or
// "1;;5;x" keep their shape.
std::u16string RenumberedLine(std::u16string_view line, const Token& sequence,
                              std::u16string_view number);

// Writes every rename into the run's map, in key order, replacing existing values.
void MergeRenames(const AudioFileMap& renames, AudioFileMap& audioFileMap);

}  // namespace tavro
