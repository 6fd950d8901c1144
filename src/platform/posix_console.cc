// The Console on POSIX: UTF-8 on standard output, and a raw-mode key press for the final wait.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/real_platform.h"

namespace tavro {
namespace {

// Returns after one byte, the end of input or a read error; only an interrupted read is retried.
void ReadOneByte() {
  char byte;
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

// A terminal normally hands over input a line at a time and echoes it; the wait wants the
// first key as it is pressed, unechoed. ISIG goes too, so Ctrl+C is just a key here and cannot
// end the process with the terminal still in this mode.
void ReadOneKeyFromTerminal() {
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    ReadOneByte();
    return;
  }
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    ReadOneByte();
    return;
  }
  ReadOneByte();
  // TCSAFLUSH drops the rest of a key that sends several bytes (an arrow key), so it does not
  // spill into the shell after the tool ends.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

class PosixConsole : public Console {
 public:
  explicit PosixConsole(ConsoleEncoding encoding) : encoding_(encoding) {}

  void Write(std::string_view bytes) override { fwrite(bytes.data(), 1, bytes.size(), stdout); }

  void WriteWide(std::u16string_view text) override { Write(EncodeForConsole(text, encoding_)); }

  void Flush() override { fflush(stdout); }

  void LineEnded() override {
    if (interactive_) Flush();
  }

  void WaitForKey() override {
    Write("Press any key to continue . . .");
    Flush();
    if (isatty(STDIN_FILENO)) {
      ReadOneKeyFromTerminal();
    } else {
      ReadOneByte();
    }
    Write("\n");
    Flush();
  }

 private:
  const ConsoleEncoding encoding_;
  const bool interactive_ = isatty(STDOUT_FILENO) != 0;
};

}  // namespace

std::string EncodeForConsole(std::u16string_view text) {
  return EncodeForConsole(text, kPlatformConsoleEncoding);
}

std::unique_ptr<Console> CreateRealConsole(ConsoleEncoding encoding) {
  return std::make_unique<PosixConsole>(encoding);
}

}  // namespace tavro
