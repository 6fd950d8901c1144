// The real operating system behind the platform interfaces.
#pragma once

#include <memory>

#include "platform/console.h"
#include "platform/file_system.h"

namespace tavro {

std::unique_ptr<FileSystem> CreateRealFileSystem();
std::unique_ptr<Console> CreateRealConsole();

}  // namespace tavro
