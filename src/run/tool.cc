#include "run/tool.h"

#include <memory>

#include "log/log.h"
#include "run/command_line.h"
#include "run/list_run.h"
#include "run/patch_run.h"
#include "run/take_back.h"
#include "run/transaction.h"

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

// A command that may change the game (each settles an interrupted run first), holding the game
// folder until it ends.
int32_t RunHoldingTheGame(const CommandLine& commandLine, FileSystem& fs, Log& log) {
  std::unique_ptr<FolderLock> lock;
  if (!HoldGameFolder(commandLine.gameDirectory, fs, log, &lock)) return -1;
  if (commandLine.action == CommandLine::Action::kUndo) {
    return RunUndo(commandLine.patchDirectory, commandLine.gameDirectory, fs, log);
  }
  return RunPatch(*commandLine.patchDirectory, commandLine.gameDirectory, fs, log);
}

// The list reads the record of applied sets, which a run replaces whole at its end, and never
// the record of a run: it needs no lock, and keeps none from a run that starts while its window
// waits for a key. It only says when a run is working on the game as it reads.
void NoteRunningRun(const std::u16string& gameDirectory, FileSystem& fs, Log& log) {
  std::unique_ptr<FolderLock> look;
  if (fs.LockFolder(gameDirectory, 0, &look) == FolderLockResult::kHeldElsewhere) {
    log.Line(u"-> Another run of the tool is working on the game '", gameDirectory,
             u"' now: this list may change when it ends.");
  }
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
    case CommandLine::Action::kUndo:
      return RunHoldingTheGame(*commandLine, fs, log);
    case CommandLine::Action::kList:
      NoteRunningRun(commandLine->gameDirectory, fs, log);
      return RunList(commandLine->gameDirectory, fs, log);
  }
  return 0;
}

}  // namespace tavro
