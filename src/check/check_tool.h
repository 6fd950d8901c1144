// The patch author's checker from its arguments to its exit code: 0 without errors, 1 with
// errors, 2 when it cannot check (a wrong command line, a folder it cannot read). It reads
// through a ReadableFileSystem only, so it cannot change a file, and hands the console its
// findings as UTF-8, in the form the command line asks for (text lines, JSON or SARIF).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"

namespace tavro {

int32_t RunCheckTool(const std::vector<std::u16string>& args, ReadableFileSystem& fs,
                     Console& console);

}  // namespace tavro
