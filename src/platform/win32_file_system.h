// The Windows FileSystem, with the pause between retries open to tests. Free of Windows
// headers, so tests can include it next to their own.
#pragma once

#include <functional>
#include <memory>

#include "platform/file_system.h"

namespace tavro {

// A virus scanner, the search indexer, a sync client or the game itself may hold a file open
// for a moment, and Windows then refuses to rename, copy or delete it. Such a call is tried again
// after each of these pauses, growing, about two seconds in all, before it counts as failed: a
// scanner's hold is over in milliseconds, a sync client's may take a second.
inline constexpr unsigned kBusyRetryPausesMs[] = {10, 20, 40, 80, 160, 320, 500, 500, 500};

// pause(milliseconds) is called between attempts; the real file system sleeps.
std::unique_ptr<FileSystem> CreateWin32FileSystem(std::function<void(unsigned)> pause);

}  // namespace tavro
