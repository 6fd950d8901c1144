// The tool as the reliability tests run it: the real file system and console, wrapped so that
// the environment can stop or disturb the run at an exact file-system operation. Without any of
// the variables below it behaves exactly like the shipped tool.
//
//   TAVRO_KILL_AT=k, TAVRO_KILL_MOMENT=before|after  SIGKILL right before/after operation k
//   TAVRO_VANISH_AT=k, TAVRO_VANISH_PATH=p           delete file p right before operation k
//   TAVRO_HOOK_TRACE=file                            one JSON line per finished operation
//   TAVRO_HOOK_SNAPSHOTS=dir                         after each successful commit, the bytes
//                                                    that landed, as dir/<operation number>
//   TAVRO_PAUSE_AT=k, TAVRO_PAUSE_FILE=p             right before operation k, create the
//                                                    file p.paused and wait until p.go exists
//                                                    (two minutes at most), so that a test
//                                                    can start a second run while this one
//                                                    holds the game
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "platform/hooked_file_system.h"
#include "platform/program_arguments.h"
#include "platform/real_platform.h"
#include "run/tool.h"

namespace {

using tavro::FileOperation;
using tavro::HookMoment;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

int EnvNumber(const char* name) {
  const std::string value = Env(name);
  return value.empty() ? 0 : std::atoi(value.c_str());
}

std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (const char c : tavro::Utf16ToUtf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool Exists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// Says that the run is paused, then waits for the word to go on; bounded, so that a test that
// died cannot leave the tool waiting for ever.
void PauseHere(const std::string& file) {
  std::ofstream(file + ".paused", std::ios::binary) << "paused\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!Exists(file + ".go") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::u16string> args = tavro::ProgramArguments(argc, argv);

  const int killAt = EnvNumber("TAVRO_KILL_AT");
  const bool killBefore = Env("TAVRO_KILL_MOMENT") == "before";
  const int vanishAt = EnvNumber("TAVRO_VANISH_AT");
  const std::u16string vanishPath = tavro::Utf8ToUtf16(Env("TAVRO_VANISH_PATH"));
  const std::string snapshots = Env("TAVRO_HOOK_SNAPSHOTS");
  const int pauseAt = EnvNumber("TAVRO_PAUSE_AT");
  const std::string pauseFile = Env("TAVRO_PAUSE_FILE");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(nullptr, std::fclose);
  if (const std::string path = Env("TAVRO_HOOK_TRACE"); !path.empty()) {
    trace.reset(std::fopen(path.c_str(), "wb"));
  }

  std::unique_ptr<tavro::FileSystem> real = tavro::CreateRealFileSystem();
  tavro::HookedFileSystem fs(*real, [&](const FileOperation& op, HookMoment moment) {
    if (moment == HookMoment::kBefore) {
      if (op.index == pauseAt && !pauseFile.empty()) PauseHere(pauseFile);
      if (op.index == vanishAt) real->DeleteFile(vanishPath);
      if (op.index == killAt && killBefore) tavro::KillThisProcess();
      return;
    }
    if (trace) {
      std::fprintf(trace.get(),
                   "{\"index\": %d, \"kind\": %s, \"path\": %s, \"target\": %s, \"ok\": %s}\n",
                   op.index, JsonString(op.kind).c_str(), JsonString(op.path).c_str(),
                   JsonString(op.target).c_str(), op.succeeded ? "true" : "false");
      std::fflush(trace.get());
    }
    // A published file took its target's name: that is what was committed to.
    if (!snapshots.empty() && (op.kind == u"commit" || op.kind == u"publish") && op.succeeded) {
      std::string bytes;
      real->ReadWholeFile(std::u16string(op.kind == u"publish" ? op.target : op.path), &bytes);
      std::ofstream(snapshots + "/" + std::to_string(op.index), std::ios::binary) << bytes;
    }
    if (op.index == killAt && !killBefore) tavro::KillThisProcess();
  });
  std::unique_ptr<tavro::Console> console = tavro::CreateRealConsole();
  return tavro::RunTool(args, fs, *console);
}
