#include "base/utf8.h"
#include "platform/program_arguments.h"

namespace tavro {

std::vector<std::u16string> ProgramArguments(int argc, char** argv) {
  std::vector<std::u16string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(Utf8ToUtf16(argv[i]));
  return args;
}

}  // namespace tavro
