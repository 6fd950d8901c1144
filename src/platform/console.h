// The console: where every message goes, and the wait for a key at the end of a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

// How wide text becomes console bytes on this platform: UTF-8 on POSIX; on Windows each code
// unit up to 255 as that byte and "?" for any other.
std::string EncodeForConsole(std::u16string_view text);

class Console {
 public:
  virtual ~Console() = default;
  // Raw bytes to standard output: ASCII, or text in the form EncodeForConsole gives it.
  virtual void Write(std::string_view bytes) = 0;
  // Wide text to standard output. A console window may show it as it is, in any script; a file
  // or a pipe gets the bytes of EncodeForConsole, as from Write.
  virtual void WriteWide(std::u16string_view text) { Write(EncodeForConsole(text)); }
  // Bytes to standard output exactly as they are, also where Write turns "\n" into CR LF.
  virtual void WriteExactly(std::string_view bytes) { Write(bytes); }
  virtual void Flush() = 0;
  // A line has ended. Where someone may be watching (a console window, a terminal) it is shown
  // at once; output going to a file or a pipe is written in blocks instead, which spares a
  // system call per line on a run over thousands of files. Buffered lines go out at the wait
  // for a key and when the program ends.
  virtual void LineEnded() { Flush(); }
  // Shows the platform's prompt and returns after one key press (at once without input).
  virtual void WaitForKey() = 0;
  // Asked by the program as it ends: whether it should wait for a key first, because its
  // window would close with it before anyone could read what it said. Only on Windows, for a
  // program alone on a console window of its own (started by a double click, or a folder
  // dropped on it) that has not waited yet; never in a command prompt, a batch file or a
  // terminal, nor with its output going to a file or a pipe.
  virtual bool WaitsBeforeExit() const { return false; }
};

#ifdef _WIN32
// The rule behind the Windows console's WaitsBeforeExit. processesOnConsole is what
// GetConsoleProcessList counts on the program's console (0: it has none); a count of 1 means
// the console was made for the program and its window closes with it, while in a command
// prompt or a batch file the interpreter is there too. outputToConsole: standard output is
// that console, so there is something in the window to read. waitedAlready: the program has
// waited for a key already (a run that waits does so once, before its last line).
bool WaitsBeforeConsoleCloses(uint32_t processesOnConsole, bool outputToConsole,
                              bool waitedAlready);
#endif

}  // namespace tavro
