// The tool's command line: exactly "-patchDir" directory "-gameDir" directory, in that order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavro {

struct CommandLine {
  std::u16string patchDirectory;
  std::u16string gameDirectory;
};

// args[0] is the program name. Nothing when the command line is not exactly the expected one.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::u16string>& args);

}  // namespace tavro
