#include "run/tool.h"

#include "log/log.h"
#include "run/command_line.h"
#include "run/history_run.h"
#include "run/patch_run.h"

namespace tavro {
namespace {

void WriteBanner(Log& log) {
  log.Plain("Tavro Patchtool v1.1").PlainEndLine();
  log.Plain("Corrects the text data files and voice recordings of your Tavro installation.")
      .PlainEndLine();
  log.Plain("Every changed file is backed up first and restored if anything goes wrong.")
      .PlainEndLine();
  log.PlainEndLine();
}

void WriteUsage(Log& log) {
  log.Plain("Usage:  tavropatchtool [-patchDir directory] [-gameDir directory]").PlainEndLine();
  log.Plain("        tavropatchtool -list -gameDir directory").PlainEndLine();
  log.Plain("        tavropatchtool -undo [-patchDir directory] -gameDir directory").PlainEndLine();
  log.PlainEndLine();
  log.Plain(
         "        -patchDir     Set the directory where the patch files with the bux fixes are "
         "located.")
      .PlainEndLine();
  log.Plain(
         "        -gameDir      Set the directory where the installation files of Tavro are "
         "located.")
      .PlainEndLine();
  log.Plain("        -list         List the patches applied to the game, oldest first.")
      .PlainEndLine();
  log.Plain("        -undo         Take back the last patch applied, or the one in -patchDir.")
      .PlainEndLine();
  log.PlainEndLine();
}

}  // namespace

int32_t RunTool(const std::vector<std::u16string>& args, FileSystem& fs, Console& console) {
  Log log(console);
  WriteBanner(log);
  const std::optional<CommandLine> commandLine = ParseCommandLine(args);
  if (!commandLine) {
    WriteUsage(log);
    return 0;
  }
  switch (commandLine->action) {
    case CommandLine::Action::kApply:
      return RunPatch(*commandLine->patchDirectory, commandLine->gameDirectory, fs, log);
    case CommandLine::Action::kList:
      return RunList(commandLine->gameDirectory, fs, log);
    case CommandLine::Action::kUndo:
      return RunUndo(commandLine->patchDirectory, commandLine->gameDirectory, fs, log);
  }
  return 0;
}

}  // namespace tavro
