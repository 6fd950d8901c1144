// The reading of Windows command lines (platform/windows_command_line.h). Pure functions, so
// this runs on every platform; platform_win32_command_line_test.cc checks the same cases
// against the real runtime.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/windows_command_line.h"
#include "run/command_line.h"
#include "unit/windows_command_line_cases.h"

namespace tavro {
namespace {

using ::tavro::test_support::WindowsCommandLineCases;

TEST(WindowsCommandLine, ReadsEachLineByBothRulesAndPicksOne) {
  for (const auto& c : WindowsCommandLineCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SplitCommandLineStandard(c.line), c.standard);
    EXPECT_EQ(SplitCommandLineLiteral(c.line), c.literal);
    EXPECT_EQ(CorrectedArguments(c.standard, c.line), c.tool);
  }
}

// The fault players met: a batch file's quoted folders ending in a backslash gave the usage text.
TEST(WindowsCommandLine, QuotedFoldersEndingInABackslashReachTheToolsCommandLine) {
  const std::u16string line =
      uR"("C:\Tavro\tavropatchtool.exe" -patchDir "C:\Patch\" -gameDir "C:\Games\Tavro\")";
  EXPECT_FALSE(ParseCommandLine(SplitCommandLineStandard(line)).has_value());
  const std::optional<CommandLine> parsed =
      ParseCommandLine(CorrectedArguments(SplitCommandLineStandard(line), line));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->patchDirectory, uR"(C:\Patch\)");
  EXPECT_EQ(parsed->gameDirectory, uR"(C:\Games\Tavro\)");
}

TEST(WindowsCommandLine, KeepsTheRuntimesProgramName) {
  const std::u16string line = uR"(tavro -patchDir "patch\" -gameDir "game\")";
  const std::vector<std::u16string> runtime = {uR"(C:\Tavro\tavropatchtool.exe)", u"-patchDir",
                                               uR"(patch" -gameDir game")"};
  EXPECT_EQ(CorrectedArguments(runtime, line),
            (std::vector<std::u16string>{uR"(C:\Tavro\tavropatchtool.exe)", u"-patchDir",
                                         uR"(patch\)", u"-gameDir", uR"(game\)"}));
  EXPECT_EQ(CorrectedArguments({}, line), std::vector<std::u16string>{});
}

}  // namespace
}  // namespace tavro
