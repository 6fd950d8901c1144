#include "check/check_tool.h"

#include <optional>

#include "check/checker.h"
#include "check/diagnostics.h"
#include "check/preview.h"
#include "log/log.h"

namespace tavro {
namespace {

struct CheckCommandLine {
  std::u16string patchDirectory;
  std::optional<std::u16string> gameDirectory;
  bool diff = false;
};

// "-patchDir" and its folder, optionally "-gameDir" and its folder and "-diff", in any order;
// "-diff" needs a game folder.
std::optional<CheckCommandLine> ParseCheckCommandLine(const std::vector<std::u16string>& args) {
  CheckCommandLine commandLine;
  bool havePatch = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == u"-diff" && !commandLine.diff) {
      commandLine.diff = true;
    } else if (args[i] == u"-patchDir" && !havePatch && i + 1 < args.size()) {
      commandLine.patchDirectory = args[++i];
      havePatch = true;
    } else if (args[i] == u"-gameDir" && !commandLine.gameDirectory && i + 1 < args.size()) {
      commandLine.gameDirectory = args[++i];
    } else {
      return std::nullopt;
    }
  }
  if (!havePatch || (commandLine.diff && !commandLine.gameDirectory)) return std::nullopt;
  return commandLine;
}

void WriteUsage(Log& log) {
  for (const char* line : {
           "Usage:  tavrocheck -patchDir directory [-gameDir directory] [-diff]",
           "",
           "Checks a patch set before it ships: every problem at once, as",
           "<patch file>:<line>: error|warning: <text>. Nothing is written anywhere.",
           "",
           "        -patchDir     The patch set: its patch files and new recordings.",
           "        -gameDir      The game to run it against, in memory. Without it, the patch",
           "                      files and recordings alone are checked.",
           "        -diff         Also show what the run would change: a unified diff of the",
           "                      game files (patch -p1 --binary applies it) and the recordings.",
           "",
           "Exit code: 0 without errors, 1 with errors, 2 when nothing could be checked.",
       }) {
    log.Plain(line).PlainEndLine();
  }
}

}  // namespace

int32_t RunCheckTool(const std::vector<std::u16string>& args, ReadableFileSystem& fs,
                     Console& console) {
  Log log(console);
  const std::optional<CheckCommandLine> commandLine = ParseCheckCommandLine(args);
  if (!commandLine) {
    WriteUsage(log);
    return 2;
  }
  Checker checker(fs, commandLine->patchDirectory, commandLine->gameDirectory);
  Diagnostics diagnostics;
  std::u16string unreadable;
  if (!checker.Run(&diagnostics, &unreadable)) {
    log.Line(u"tavrocheck: cannot read the folder '", unreadable, u"'");
    return 2;
  }
  if (commandLine->diff) {
    if (diagnostics.Errors() == 0) {
      console.WriteExactly(
          Preview(checker.Result(), fs, *commandLine->gameDirectory, commandLine->patchDirectory));
    } else {
      log.Line(u"no preview: with errors the run changes nothing");
    }
  }
  diagnostics.Print(log);
  return diagnostics.Errors() == 0 ? 0 : 1;
}

}  // namespace tavro
