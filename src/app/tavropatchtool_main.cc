// The player's program: the whole tool on the real file system and console.
#include <memory>
#include <string>
#include <vector>

#include "platform/program_arguments.h"
#include "platform/real_platform.h"
#include "run/tool.h"

namespace {

int Run(const std::vector<std::u16string>& args) {
  std::unique_ptr<tavro::FileSystem> fs = tavro::CreateRealFileSystem();
  std::unique_ptr<tavro::Console> console = tavro::CreateRealConsole();
  const int exitCode = tavro::RunTool(args, *fs, *console);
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
