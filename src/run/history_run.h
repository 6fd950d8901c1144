// Taking an applied patch set back, and putting an author's new version of an applied set in
// place of the old one: the game is rebuilt from the kept originals with the sets that stay
// applied (and the new version), on an overlay whose rebuilt game files go to sealed temporary
// files beside them, and only what differs from the game as it is now takes its place, through
// the record's phases like any run.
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
