#include "run/command_line.h"

namespace tavro {

std::optional<CommandLine> ParseCommandLine(const std::vector<std::u16string>& args) {
  if (args.size() != 5 || args[1] != u"-patchDir" || args[3] != u"-gameDir") return std::nullopt;
  return CommandLine{args[2], args[4]};
}

}  // namespace tavro
