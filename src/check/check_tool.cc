#include "check/check_tool.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "check/checker.h"
#include "check/diagnostics.h"
#include "check/preview.h"
#include "log/log.h"

namespace tavro {
namespace {

enum class ReportForm { kText, kJson, kSarif };

struct CheckCommandLine {
  std::u16string patchDirectory;
  std::optional<std::u16string> gameDirectory;
  bool diff = false;
  // Exit code 1 for warnings too, for a build that must stay free of them.
  bool warningsAsErrors = false;
  std::optional<ReportForm> form;
};

std::optional<ReportForm> ReportFormNamed(std::u16string_view name) {
  if (name == u"text") return ReportForm::kText;
  if (name == u"json") return ReportForm::kJson;
  if (name == u"sarif") return ReportForm::kSarif;
  return std::nullopt;
}

// "-patchDir" and its folder, optionally "-gameDir" and its folder, "-diff",
// "-warningsAsErrors" and "-format" and its form, in any order, each once; "-diff" needs a game
// folder, and shows the run as text, which a JSON document or a SARIF log cannot hold. A command
// line that is right but for the game folder "-diff" needs fills why, the line that says so before
// the usage.
std::optional<CheckCommandLine> ParseCheckCommandLine(const std::vector<std::u16string>& args,
                                                      std::string* why) {
  CheckCommandLine commandLine;
  bool havePatch = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == u"-diff" && !commandLine.diff) {
      commandLine.diff = true;
    } else if (args[i] == u"-warningsAsErrors" && !commandLine.warningsAsErrors) {
      commandLine.warningsAsErrors = true;
    } else if (args[i] == u"-patchDir" && !havePatch && i + 1 < args.size()) {
      commandLine.patchDirectory = args[++i];
      havePatch = true;
    } else if (args[i] == u"-gameDir" && !commandLine.gameDirectory && i + 1 < args.size()) {
      commandLine.gameDirectory = args[++i];
    } else if (args[i] == u"-format" && !commandLine.form && i + 1 < args.size()) {
      commandLine.form = ReportFormNamed(args[++i]);
      if (!commandLine.form) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!havePatch) return std::nullopt;
  if (commandLine.diff && !commandLine.gameDirectory) {
    *why =
        "tavrocheck: -diff needs -gameDir: the preview shows what the run would change in a game";
    return std::nullopt;
  }
  if (commandLine.diff && commandLine.form.value_or(ReportForm::kText) != ReportForm::kText) {
    return std::nullopt;
  }
  return commandLine;
}

void WriteUsage(Log& log) {
  for (const char* line : {
           "Usage:  tavrocheck -patchDir directory [-gameDir directory] [-diff]",
           "                  [-format text|json|sarif] [-warningsAsErrors]",
           "",
           "Checks a patch set before it ships: every problem at once, as",
           "<file>:<line>:<column>: error|warning: <text> [<rule>]. Nothing is written anywhere.",
           "",
           "        -patchDir     The patch set: its patch files and new recordings.",
           "        -gameDir      The game to run it against, in memory. Without it, the patch",
           "                      files and recordings alone are checked.",
           "        -diff         Also show what the run would change: a unified diff of the",
           "                      game files (patch -p1 --binary applies it) and the recordings.",
           "        -format       text (the default), json (one document of the findings) or",
           "                      sarif (a SARIF 2.1.0 log for code-scanning services); json",
           "                      and sarif go without -diff.",
           "        -warningsAsErrors",
           "                      Exit code 1 for warnings too (for a build that must stay",
           "                      free of them); the findings are written as without it.",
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
  std::string why;
  const std::optional<CheckCommandLine> commandLine = ParseCheckCommandLine(args, &why);
  if (!commandLine) {
    if (!why.empty()) log.Plain(why).PlainEndLine();
    WriteUsage(log);
    return 2;
  }
  const ReportForm form = commandLine->form.value_or(ReportForm::kText);
  const CheckedFolders folders{commandLine->patchDirectory, commandLine->gameDirectory};
  // Every text the checker writes is UTF-8, whatever the platform (diagnostics name files and
  // quote patch lines in any script); showing it in a console window is the Console's part.
  const auto write = [&](const std::string& utf8) {
    console.Write(utf8);
    console.Flush();
  };
  Checker checker(fs, commandLine->patchDirectory, commandLine->gameDirectory);
  Diagnostics diagnostics;
  std::u16string unreadable;
  if (!checker.Run(&diagnostics, &unreadable)) {
    const std::u16string failure = u"cannot read the folder " + Quoted(unreadable);
    switch (form) {
      case ReportForm::kText:
        write(Utf16ToUtf8(u"tavrocheck: " + failure) + "\n");
        break;
      case ReportForm::kJson:
        write(JsonReport(diagnostics, failure));
        break;
      case ReportForm::kSarif:
        write(SarifReport(diagnostics, folders, failure));
        break;
    }
    return 2;
  }
  switch (form) {
    case ReportForm::kText:
      if (commandLine->diff) {
        if (diagnostics.Errors() == 0) {
          console.WriteExactly(Preview(checker.Result(), fs, *commandLine->gameDirectory,
                                       commandLine->patchDirectory));
        } else {
          write("no preview: with errors the run changes nothing\n");
        }
      }
      WriteText(diagnostics, console);
      break;
    case ReportForm::kJson:
      write(JsonReport(diagnostics));
      break;
    case ReportForm::kSarif:
      write(SarifReport(diagnostics, folders));
      break;
  }
  const bool failed =
      diagnostics.Errors() != 0 || (commandLine->warningsAsErrors && diagnostics.Warnings() != 0);
  return failed ? 1 : 0;
}

}  // namespace tavro
