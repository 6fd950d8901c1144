// The Console on Windows: bytes to standard output in text mode, and the command interpreter's
// PAUSE for the final wait.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/real_platform.h"

namespace tavro {
namespace {

class Win32Console : public Console {
 public:
  Win32Console() {
    // Text mode turns every "\n" into the CR LF that Windows consoles and editors expect. It is
    // the runtime's default, but a program linked with binary mode as default would lose it.
    _setmode(_fileno(stdout), _O_TEXT);
  }

  // A failed write is not remembered: the next one is tried all the same.
  void Write(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }

  void WriteExactly(std::string_view bytes) override {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_TEXT);
  }

  void Flush() override { std::fflush(stdout); }

  void LineEnded() override {
    if (interactive_) Flush();
  }

  void WaitForKey() override {
    // PAUSE is another process writing to the same console; what is still buffered here must
    // be out first, or it would appear after the prompt.
    Flush();
    // Without a command interpreter there is nothing to wait with, and the run ends at once.
    std::system("PAUSE");
  }

 private:
  // A console window (or another character device); a file or a pipe is not.
  const bool interactive_ = _isatty(_fileno(stdout)) != 0;
};

}  // namespace

// The console shows these bytes in its own code page; a code unit with no byte of its own
// (above U+00FF, or half of a surrogate pair) is shown as "?" rather than dropped, so the rest
// of the line still reaches the user.
std::string EncodeForConsole(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const char16_t c : text) bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return bytes;
}

std::unique_ptr<Console> CreateRealConsole() { return std::make_unique<Win32Console>(); }

}  // namespace tavro
