#include <string_view>
#include <utility>

#include "platform/program_arguments.h"
#include "platform/windows_api.h"
#include "platform/windows_command_line.h"

namespace tavro {

// wmain receives the arguments as UTF-16, exactly as they were typed, whatever the console's
// code page. The runtime split them by its escape rules, under which a quoted folder ending in
// a backslash swallows its closing quote; the raw command line is there to read them again.
std::vector<std::u16string> ProgramArguments(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");
  std::vector<std::u16string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.emplace_back(arg.begin(), arg.end());
  }
  const wchar_t* raw = GetCommandLineW();
  const std::wstring_view line(raw != nullptr ? raw : L"");
  return CorrectedArguments(std::move(args), std::u16string(line.begin(), line.end()));
}

}  // namespace tavro
