// The program's entry on POSIX: the arguments arrive as bytes, taken to be UTF-8.
#include <string>
#include <vector>

#include "platform/program_entry.h"
#include "text/utf8.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(tavro::Utf8ToUtf16(argv[i]));
  return tavro::ProgramMain(args);
}
