// The tool's command line: "-patchDir" directory "-gameDir" directory, in that order, applies a
// patch set; "-list" "-gameDir" directory lists the applied sets; "-undo" "-gameDir" directory
// takes back the last one, and "-undo" "-patchDir" directory "-gameDir" directory the set from
// that folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavro {

struct CommandLine {
  enum class Action { kApply, kList, kUndo };
  Action action = Action::kApply;
  std::optional<std::u16string> patchDirectory;  // always there for kApply, never for kList
  std::u16string gameDirectory;
};

// args[0] is the program name. Nothing when the command line is not one of the above.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::u16string>& args);

}  // namespace tavro
