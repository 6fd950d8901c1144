// The real operating system behind the platform interfaces.
#pragma once

#include <memory>

#include "platform/console.h"
#include "platform/file_system.h"

namespace tavro {

std::unique_ptr<FileSystem> CreateRealFileSystem();
// The kind of a system error code (errno on POSIX, GetLastError() on Windows), as the real file
// system's failures tell it (FileStatus::kind).
ErrorKind SystemErrorKind(long code);
// The console on standard output; a program whose output must be UTF-8 on every platform asks
// for ConsoleEncoding::kUtf8.
std::unique_ptr<Console> CreateRealConsole(ConsoleEncoding encoding = kPlatformConsoleEncoding);

}  // namespace tavro
