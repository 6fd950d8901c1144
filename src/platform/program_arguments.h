// The program's arguments as UTF-16 strings, the program name first, from what the platform's
// entry point receives.
#pragma once

#include <string>
#include <vector>

namespace tavro {

#ifdef _WIN32
// wmain's arguments (built with -municode on MinGW). When the runtime's escape rules made a quote
// character part of an argument, the arguments after the program name are read again from the
// raw command line with backslashes taken literally (platform/windows_command_line.h).
std::vector<std::u16string> ProgramArguments(int argc, wchar_t** argv);
#else
// main's arguments: bytes, taken to be UTF-8.
std::vector<std::u16string> ProgramArguments(int argc, char** argv);
#endif

}  // namespace tavro
