// The command line cases of windows_command_line_cases.h against the real thing: each line is
// given to a child process by CreateProcessW, whose C runtime splits it for wmain and whose
// ProgramArguments reads it again through GetCommandLineW.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/windows_api.h"
#include "unit/windows_command_line_cases.h"

namespace tavro {
namespace {

struct ChildArguments {
  std::vector<std::u16string> runtime;
  std::vector<std::u16string> tool;
};

// The helper program is built beside the test program.
std::wstring HelperPath() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"tavro_print_program_arguments.exe";
}

std::u16string FromHex(std::istringstream& units) {
  std::u16string arg;
  unsigned unit = 0;
  while (units >> std::hex >> unit) arg += static_cast<char16_t>(unit);
  return arg;
}

// Runs the helper with exactly this command line; false when it could not be run.
bool RunHelper(const std::u16string& line, ChildArguments* seen, std::string* failure) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    *failure = "CreatePipe failed";
    return false;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  const std::wstring helper = HelperPath();
  std::wstring commandLine(line.begin(), line.end());
  const BOOL started = CreateProcessW(helper.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    *failure = "cannot start the helper, error " + std::to_string(GetLastError());
    return false;
  }
  std::string output;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    output.append(buffer, got);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (exitCode != 0) {
    *failure = "the helper ended with " + std::to_string(exitCode) + ":\n" + output;
    return false;
  }
  std::istringstream lines(output);
  std::string text;
  while (std::getline(lines, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) continue;
    std::istringstream units(text.substr(1));
    (text[0] == 'R' ? seen->runtime : seen->tool).push_back(FromHex(units));
  }
  return true;
}

TEST(Win32CommandLine, RuntimeAndToolReadEachLineAsTheCasesSay) {
  for (const auto& c : test_support::WindowsCommandLineCases()) {
    SCOPED_TRACE(c.what);
    ChildArguments seen;
    std::string failure;
    ASSERT_TRUE(RunHelper(c.line, &seen, &failure)) << failure;
    EXPECT_EQ(seen.runtime, c.standard);
    EXPECT_EQ(seen.tool, c.tool);
  }
}

}  // namespace
}  // namespace tavro
