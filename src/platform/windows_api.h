// The one place that includes the Windows API (<windows.h>). The Windows sources of the platform
// layer and their tests include this header instead, so the API comes in everywhere with the
// same settings and leaves the same macros behind.
#pragma once

#ifndef _WIN32
#error "platform/windows_api.h is for Windows builds only"
#endif

// The settings below act only on the first inclusion of <windows.h>: one that came in before
// would have left min and max and the rest behind already.
#ifdef _WINDOWS_
#error "<windows.h> was included before platform/windows_api.h"
#endif

// Without it <windows.h> defines min and max as macros, which break std::min, std::max and
// std::numeric_limits<T>::max().
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The tool needs only the core of the API (files, processes, the console); this leaves out
// sockets, COM, the shell and the rest, their build time and the names they would take.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// <windows.h> maps DeleteFile, CreateDirectory and RemoveDirectory to their W forms, which would
// rename the FileSystem methods of the same names too. The tool calls the W forms by their own
// names.
#undef DeleteFile
#undef CreateDirectory
#undef RemoveDirectory
