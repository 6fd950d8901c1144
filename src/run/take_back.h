// Taking an applied patch set back (-undo): the set asked for is found in the history, and the
// history is rewritten without it (history_rewrite.h), the version it replaced applied again
// where it stood, through the record's phases like any run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "log/log.h"
#include "platform/file_system.h"

namespace tavro {

// Takes back the set applied from patchDirectory (the same set by its files, or else the last
// one applied from that folder), or the last set applied when there is none. 0 when it was
// taken back, -1 otherwise.
int32_t RunUndo(const std::optional<std::u16string>& patchDirectory,
                const std::u16string& gameDirectory, FileSystem& fs, Log& log);

}  // namespace tavro
