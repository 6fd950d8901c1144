#include "run/command_line.h"

namespace tavro {

std::optional<CommandLine> ParseCommandLine(const std::vector<std::u16string>& args) {
  // Each form is matched whole, word by word: a command line that is none of them exactly is
  // answered with the usage text, never with a guess at what was meant.
  using Action = CommandLine::Action;
  if (args.size() == 5 && args[1] == u"-patchDir" && args[3] == u"-gameDir") {
    return CommandLine{Action::kApply, args[2], args[4]};
  }
  if (args.size() == 4 && args[2] == u"-gameDir") {
    if (args[1] == u"-list") return CommandLine{Action::kList, std::nullopt, args[3]};
    if (args[1] == u"-undo") return CommandLine{Action::kUndo, std::nullopt, args[3]};
  }
  if (args.size() == 6 && args[1] == u"-undo" && args[2] == u"-patchDir" &&
      args[4] == u"-gameDir") {
    return CommandLine{Action::kUndo, args[3], args[5]};
  }
  return std::nullopt;
}

}  // namespace tavro
