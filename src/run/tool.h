// The whole tool from its arguments to its exit code, on any FileSystem and Console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"

namespace tavro {

int32_t RunTool(const std::vector<std::u16string>& args, FileSystem& fs, Console& console);

}  // namespace tavro
