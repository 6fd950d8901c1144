// What the line operations share: the key-count check, the failure report and the renames that
// renumbering collects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// The same test on a patch line, counting its tokens only as far as the key needs.
bool IsShorterThanKey(std::u16string_view line, int32_t keyTokenCount);

inline bool IsRecordingAudio(const OperationContext& context) { return context.recordAudio == 1; }

// Writes the three lines of a failed operation and returns -1.
int FailLine(Log& log, std::u16string_view line, std::u16string_view reason);

// The recordings one Insert or Remove moves: collected apart while the lines are renumbered, so
// that every rename reads the run's map as it was, and written to it at the end. A later rename
// of the same name replaces an earlier one.
class Renames {
 public:
  void Add(std::u16string name, std::u16string source) {
    renames_.emplace_back(std::move(name), std::move(source));
  }
  // Writes every rename into the run's map, replacing existing values.
  void MergeInto(AudioFileMap& audioFileMap) const {
    for (const auto& [name, source] : renames_) audioFileMap.Set(name, source);
  }

 private:
  std::vector<std::pair<std::u16string, std::u16string>> renames_;
};

}  // namespace tavro
