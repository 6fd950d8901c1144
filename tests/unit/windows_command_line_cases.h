// Command lines as players type them on Windows, with the arguments the C runtime gives wmain,
// the literal re-reading, and what the tool works with. Checked against the splitting functions
// everywhere, and against the real runtime and GetCommandLineW on Windows (and under Wine).
#pragma once

#include <string>
#include <vector>

namespace tavro::test_support {

// One command line with its three expected splittings; what names the case for the trace.
struct WindowsCommandLineCase {
  const char* what;
  std::u16string line;
  // Under this rule a backslash before a quote makes the quote text, and a doubled one becomes one
  // backslash: "C:\My Patch\" -gameDir "D:\Tavro Deluxe\" gives C:\My Patch" -gameDir D:\Tavro and
  // then Deluxe", because the next quote ends the group before the space.
  std::vector<std::u16string> standard;  // wmain's argv
  std::vector<std::u16string> literal;   // backslashes literal, quotes only group
  std::vector<std::u16string> tool;      // what ProgramArguments gives the tool
};

inline std::vector<WindowsCommandLineCase> WindowsCommandLineCases() {
  // exe serves the rows where the program name is written bare; the row with a quoted name spells
  // its path out, with the quotes removed by all three readings.
  const std::u16string exe = u"tavropatchtool.exe";
  // Spaces and tabs, alone or in runs, separate arguments and trailing blanks add none, while a
  // quoted "" is kept as an empty argument by all three readings.
  return {
      {"quoted folders ending in a backslash merge into one argument",
       uR"(tavropatchtool.exe -patchDir "patch\" -gameDir "game\")",
       {exe, u"-patchDir", uR"(patch" -gameDir game")"},
       {exe, u"-patchDir", uR"(patch\)", u"-gameDir", uR"(game\)"},
       {exe, u"-patchDir", uR"(patch\)", u"-gameDir", uR"(game\)"}},
      {"a quoted last folder ending in a backslash keeps its quote",
       uR"(tavropatchtool.exe -patchDir C:\Patch -gameDir "C:\Games\Tavro\")",
       {exe, u"-patchDir", uR"(C:\Patch)", u"-gameDir", uR"(C:\Games\Tavro")"},
       {exe, u"-patchDir", uR"(C:\Patch)", u"-gameDir", uR"(C:\Games\Tavro\)"},
       {exe, u"-patchDir", uR"(C:\Patch)", u"-gameDir", uR"(C:\Games\Tavro\)"}},
      {"program name quoted, with spaces and backslashes",
       uR"("C:\Program Files\Tavro\tavropatchtool.exe" -patchDir "C:\Patch\" -gameDir "C:\Games\Tavro\")",
       {uR"(C:\Program Files\Tavro\tavropatchtool.exe)", u"-patchDir",
        uR"(C:\Patch" -gameDir C:\Games\Tavro")"},
       {uR"(C:\Program Files\Tavro\tavropatchtool.exe)", u"-patchDir", uR"(C:\Patch\)", u"-gameDir",
        uR"(C:\Games\Tavro\)"},
       {uR"(C:\Program Files\Tavro\tavropatchtool.exe)", u"-patchDir", uR"(C:\Patch\)", u"-gameDir",
        uR"(C:\Games\Tavro\)"}},
      {"unquoted folders ending in a backslash are read alike by both rules",
       uR"(tavropatchtool.exe -patchDir C:\Patch\ -gameDir C:\Games\Tavro\)",
       {exe, u"-patchDir", uR"(C:\Patch\)", u"-gameDir", uR"(C:\Games\Tavro\)"},
       {exe, u"-patchDir", uR"(C:\Patch\)", u"-gameDir", uR"(C:\Games\Tavro\)"},
       {exe, u"-patchDir", uR"(C:\Patch\)", u"-gameDir", uR"(C:\Games\Tavro\)"}},
      {"quoted folders with spaces and no closing backslash",
       uR"(tavropatchtool.exe -patchDir "C:\My Patch" -gameDir "D:\Games\Tavro Deluxe")",
       {exe, u"-patchDir", uR"(C:\My Patch)", u"-gameDir", uR"(D:\Games\Tavro Deluxe)"},
       {exe, u"-patchDir", uR"(C:\My Patch)", u"-gameDir", uR"(D:\Games\Tavro Deluxe)"},
       {exe, u"-patchDir", uR"(C:\My Patch)", u"-gameDir", uR"(D:\Games\Tavro Deluxe)"}},
      {"quoted folders with spaces and a closing backslash",
       uR"(tavropatchtool.exe -patchDir "C:\My Patch\" -gameDir "D:\Tavro Deluxe\")",
       {exe, u"-patchDir", uR"(C:\My Patch" -gameDir D:\Tavro)", uR"(Deluxe")"},
       {exe, u"-patchDir", uR"(C:\My Patch\)", u"-gameDir", uR"(D:\Tavro Deluxe\)"},
       {exe, u"-patchDir", uR"(C:\My Patch\)", u"-gameDir", uR"(D:\Tavro Deluxe\)"}},
      {"a doubled backslash before the quote works today and keeps its meaning",
       uR"(tavropatchtool.exe -patchDir "C:\Patch\\" -gameDir "C:\Games\Tavro\\")",
       {exe, u"-patchDir", uR"(C:\Patch\)", u"-gameDir", uR"(C:\Games\Tavro\)"},
       {exe, u"-patchDir", uR"(C:\Patch\\)", u"-gameDir", uR"(C:\Games\Tavro\\)"},
       {exe, u"-patchDir", uR"(C:\Patch\)", u"-gameDir", uR"(C:\Games\Tavro\)"}},
      {"one stray quote makes the whole line read literally",
       uR"(tavropatchtool.exe -patchDir "C:\Patch\\" -gameDir "C:\Game\")",
       {exe, u"-patchDir", uR"(C:\Patch\)", u"-gameDir", uR"(C:\Game")"},
       {exe, u"-patchDir", uR"(C:\Patch\\)", u"-gameDir", uR"(C:\Game\)"},
       {exe, u"-patchDir", uR"(C:\Patch\\)", u"-gameDir", uR"(C:\Game\)"}},
      {"quotes around part of a folder",
       uR"(tavropatchtool.exe -patchDir patch -gameDir C:\"Program Files"\Tavro\)",
       {exe, u"-patchDir", u"patch", u"-gameDir", uR"(C:"Program)", uR"(Files\Tavro\)"},
       {exe, u"-patchDir", u"patch", u"-gameDir", uR"(C:\Program Files\Tavro\)"},
       {exe, u"-patchDir", u"patch", u"-gameDir", uR"(C:\Program Files\Tavro\)"}},
      {"an empty quoted argument stays an argument",
       uR"(tavropatchtool.exe -patchDir "" -gameDir "game\")",
       {exe, u"-patchDir", u"", u"-gameDir", uR"(game")"},
       {exe, u"-patchDir", u"", u"-gameDir", uR"(game\)"},
       {exe, u"-patchDir", u"", u"-gameDir", uR"(game\)"}},
      {"an empty quoted argument on a line that needs no re-reading",
       uR"(tavropatchtool.exe -patchDir "" -gameDir game)",
       {exe, u"-patchDir", u"", u"-gameDir", u"game"},
       {exe, u"-patchDir", u"", u"-gameDir", u"game"},
       {exe, u"-patchDir", u"", u"-gameDir", u"game"}},
      {"tabs separate like spaces",
       u"tavropatchtool.exe\t-patchDir\t\"patch\\\"\t-gameDir \t\"game\\\"\t",
       {exe, u"-patchDir", u"patch\"\t-gameDir \tgame\""},
       {exe, u"-patchDir", uR"(patch\)", u"-gameDir", uR"(game\)"},
       {exe, u"-patchDir", uR"(patch\)", u"-gameDir", uR"(game\)"}},
      {"tabs and runs of blanks on a line that needs no re-reading",
       u"tavropatchtool.exe\t\t-patchDir  patch\t -gameDir\tgame  ",
       {exe, u"-patchDir", u"patch", u"-gameDir", u"game"},
       {exe, u"-patchDir", u"patch", u"-gameDir", u"game"},
       {exe, u"-patchDir", u"patch", u"-gameDir", u"game"}},
      {"folders named in other scripts",
       uR"(tavropatchtool.exe -patchDir "Патч ü\" -gameDir "Spiel é 日本\")",
       {exe, u"-patchDir", uR"(Патч ü" -gameDir Spiel)", u"é", uR"(日本")"},
       {exe, u"-patchDir", uR"(Патч ü\)", u"-gameDir", uR"(Spiel é 日本\)"},
       {exe, u"-patchDir", uR"(Патч ü\)", u"-gameDir", uR"(Spiel é 日本\)"}},
      {"an escaped quote outside quotes",
       uR"(tavropatchtool.exe -patchDir patch\"x -gameDir game)",
       {exe, u"-patchDir", uR"(patch"x)", u"-gameDir", u"game"},
       {exe, u"-patchDir", uR"(patch\x -gameDir game)"},
       {exe, u"-patchDir", uR"(patch\x -gameDir game)"}},
      {"the program name alone", u"tavropatchtool.exe", {exe}, {exe}, {exe}},
  };
}

}  // namespace tavro::test_support
