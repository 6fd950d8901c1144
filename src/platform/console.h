// The console: where every message goes, and the wait for a key at the end of a run.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

class Console {
 public:
  virtual ~Console() = default;
  // Raw bytes to standard output.
  virtual void Write(std::string_view bytes) = 0;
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
};

// How wide text becomes console bytes on this platform: UTF-8 on POSIX; on Windows each code
// unit up to 255 as that byte and "?" for any other.
std::string EncodeForConsole(std::u16string_view text);

}  // namespace tavro
