// A helper of platform_win32_command_line_test.cc: prints the arguments the runtime gave wmain
// ("R" lines) and those ProgramArguments makes of them ("T" lines), one argument a line, each
// as its UTF-16 code units in hexadecimal, so that blanks and quotes come through unchanged.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/program_arguments.h"

namespace {

void Print(char kind, const std::u16string& arg) {
  std::printf("%c", kind);
  for (char16_t unit : arg) std::printf(" %04x", static_cast<unsigned>(unit));
  std::printf("\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 0; i < argc; ++i) {
    const std::wstring arg(argv[i]);
    Print('R', std::u16string(arg.begin(), arg.end()));
  }
  for (const std::u16string& arg : tavro::ProgramArguments(argc, argv)) Print('T', arg);
  return 0;
}
