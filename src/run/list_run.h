// The -list command: what the record of applied sets says, oldest first. It reads the record
// only, so it can run at any time, an interrupted run left behind or not.
#pragma once

#include <cstdint>
#include <string>

#include "log/log.h"
#include "platform/file_system.h"

namespace tavro {

// "YYYY-MM-DD HH:MM UTC" for a time in seconds since 1970, UTC.
std::u16string AppliedAtText(int64_t secondsSince1970);

// Prints the applied sets, oldest first. 0, or -1 when the record cannot be read.
int32_t RunList(const std::u16string& gameDirectory, FileSystem& fs, Log& log);

}  // namespace tavro
