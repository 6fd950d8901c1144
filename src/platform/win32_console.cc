// The Console on Windows: a console window gets wide text (WriteConsoleW), which it shows in
// every script whatever its code page; a file or a pipe gets bytes in the console's encoding
// (Latin-1 unless UTF-8 is asked for), in text mode. The command interpreter's PAUSE waits for
// the key.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/real_platform.h"
#include "platform/windows_api.h"

namespace tavro {
namespace {

// The console that a C runtime file descriptor writes to, or null when it goes to a file, a
// pipe or another device (NUL is a character device too, but only a console has a console
// mode).
HANDLE ConsoleBehind(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

// How many processes share this process's console; 0 when it has none.
uint32_t ProcessesOnConsole() {
  // Only the count is wanted: a list too short for every process is left empty, and the call
  // returns the count all the same.
  DWORD processes[4];
  return GetConsoleProcessList(processes, 4);
}

class Win32Console : public Console {
 public:
  explicit Win32Console(ConsoleEncoding encoding) : encoding_(encoding) {
    // Text mode turns every "\n" into the CR LF that Windows consoles and editors expect. It is
    // the runtime's default, but a program linked with binary mode as default would lose it.
    _setmode(_fileno(stdout), _O_TEXT);
  }

  ~Win32Console() override {
    ShowCut();
    Flush();
  }

  // A failed write is not remembered: the next one is tried all the same.
  void Write(std::string_view bytes) override {
    if (window_ == nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
      return;
    }
    ShowAll(ConsoleWindowText(bytes, encoding_, &cut_));
  }

  void WriteWide(std::u16string_view text) override {
    if (window_ == nullptr) {
      Write(EncodeForConsole(text, encoding_));
      return;
    }
    ShowCut();
    ShowAll(text);
  }

  void WriteExactly(std::string_view bytes) override {
    // A window shows text, not bytes: UTF-8 reaches it as the characters it encodes. Latin-1
    // output keeps the bytes, which the window takes in its code page.
    if (window_ != nullptr && encoding_ == ConsoleEncoding::kUtf8) {
      Write(bytes);
      return;
    }
    Flush();
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_TEXT);
  }

  void Flush() override {
    ShowPending();
    std::fflush(stdout);
  }

  void LineEnded() override {
    if (interactive_) Flush();
  }

  void WaitForKey() override {
    // PAUSE is another process writing to the same console; what is still buffered here must
    // be out first, or it would appear after the prompt.
    Flush();
    waited_ = true;
    // Without a command interpreter there is nothing to wait with, and the run ends at once.
    std::system("PAUSE");
  }

  bool WaitsBeforeExit() const override {
    return WaitsBeforeConsoleCloses(ProcessesOnConsole(), window_ != nullptr, waited_);
  }

 private:
  // A line ends in CR LF in the window as in text mode.
  void ShowAll(std::u16string_view text) {
    for (const char16_t unit : text) {
      if (unit == u'\n') pending_.push_back(u'\r');
      pending_.push_back(unit);
    }
  }

  // A character that bytes written before left unfinished, when no more of it can come: shown as
  // what it is, unfinished.
  void ShowCut() {
    if (!cut_.empty()) ShowAll(ConsoleWindowText(std::exchange(cut_, {}), encoding_, nullptr));
  }

  void ShowPending() {
    // Older consoles refuse one very long write; a pair of surrogates stays in one piece.
    constexpr size_t kPiece = 8192;
    std::u16string_view rest = pending_;
    while (!rest.empty()) {
      size_t length = std::min(rest.size(), kPiece);
      if (length < rest.size() && rest[length - 1] >= 0xD800 && rest[length - 1] <= 0xDBFF) {
        --length;
      }
      DWORD written;
      WriteConsoleW(window_, rest.data(), static_cast<DWORD>(length), &written, nullptr);
      rest.remove_prefix(length);
    }
    pending_.clear();
  }

  const ConsoleEncoding encoding_;
  // The console window standard output shows in, or null for a file, a pipe or a device.
  const HANDLE window_ = ConsoleBehind(_fileno(stdout));
  // A console window (or another character device); a file or a pipe is not.
  const bool interactive_ = _isatty(_fileno(stdout)) != 0;
  // What the window has yet to show, kept until the line ends.
  std::u16string pending_;
  // The start of a UTF-8 character whose other bytes are still to come.
  std::string cut_;
  bool waited_ = false;
};

}  // namespace

// A file or a pipe gets these bytes as they are (a reader takes them for Latin-1), a console
// window each one as the code unit of its value.
std::string EncodeForConsole(std::u16string_view text) {
  return EncodeForConsole(text, kPlatformConsoleEncoding);
}

bool WaitsBeforeConsoleCloses(uint32_t processesOnConsole, bool outputToConsole,
                              bool waitedAlready) {
  return processesOnConsole == 1 && outputToConsole && !waitedAlready;
}

std::unique_ptr<Console> CreateRealConsole(ConsoleEncoding encoding) {
  return std::make_unique<Win32Console>(encoding);
}

}  // namespace tavro
