#include <string_view>

#include "platform/program_arguments.h"

namespace tavro {

// wmain receives the arguments as UTF-16, exactly as they were typed, whatever the console's
// code page.
std::vector<std::u16string> ProgramArguments(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");
  std::vector<std::u16string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.emplace_back(arg.begin(), arg.end());
  }
  return args;
}

}  // namespace tavro
