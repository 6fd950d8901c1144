// The patch author's checker: the check on the real file system, which it only reads, and the
// real console, in UTF-8 on every platform.
#include <memory>
#include <string>
#include <vector>

#include "check/check_tool.h"
#include "platform/program_arguments.h"
#include "platform/real_platform.h"

namespace {

int Run(const std::vector<std::u16string>& args) {
  std::unique_ptr<tavro::FileSystem> fs = tavro::CreateRealFileSystem();
  // Its diagnostics, reports and diff are UTF-8 bytes, for files and pipes alike; a console
  // window shows the characters they encode.
  std::unique_ptr<tavro::Console> console = tavro::CreateRealConsole(tavro::ConsoleEncoding::kUtf8);
  const int exitCode = tavro::RunCheckTool(args, *fs, *console);
  // A window made for the program (a double click) closes with it: it stays until a key is
  // pressed, unless the run waited already.
  if (console->WaitsBeforeExit()) console->WaitForKey();
  return exitCode;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return Run(tavro::ProgramArguments(argc, argv)); }
#else
int main(int argc, char** argv) { return Run(tavro::ProgramArguments(argc, argv)); }
#endif
