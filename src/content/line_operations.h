// The four line operations a patch applies to a game file's content. Each returns 0 on success
// and -1 on failure, after writing its three failure lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "content/audio_file_map.h"
#include "content/keyed_lines.h"
#include "log/log.h"

namespace tavro {

struct OperationContext {
  KeyedLines& content;
  int32_t keyTokenCount;
  int32_t recordAudio;  // entries are recorded only while 1
  AudioFileMap& audioFileMap;
  Log& log;
};

int Append(OperationContext& context, std::u16string_view line, std::u16string_view fixId);
int Insert(OperationContext& context, std::u16string_view line, std::u16string_view fixId);
int Replace(OperationContext& context, std::u16string_view line, std::u16string_view fixId);
int Remove(OperationContext& context, std::u16string_view line, std::u16string_view fixId);

}  // namespace tavro
