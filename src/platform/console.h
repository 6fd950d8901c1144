// The console: where every message goes, and the wait for a key at the end of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.h"

namespace tavro {

// The bytes a console gives a file or a pipe for wide text, and what it takes the bytes given
// to Write for.
enum class ConsoleEncoding : uint8_t {
  // Each code unit up to 255 as that byte and "?" for any other: the player's tool on Windows,
  // whose output a reader takes for Latin-1.
  kLatin1,
  // UTF-8, whatever the script.
  kUtf8,
};

// The encoding a program gets when it does not choose: UTF-8 on POSIX, Latin-1 on Windows.
#ifdef _WIN32
inline constexpr ConsoleEncoding kPlatformConsoleEncoding = ConsoleEncoding::kLatin1;
#else
inline constexpr ConsoleEncoding kPlatformConsoleEncoding = ConsoleEncoding::kUtf8;
#endif

// Wide text as console bytes in encoding. A code unit with no Latin-1 byte of its own (above
// U+00FF, or half of a surrogate pair) becomes "?" rather than being dropped, so the rest of the
// line still reaches the user; in UTF-8 an unpaired surrogate becomes U+FFFD.
inline std::string EncodeForConsole(std::u16string_view text, ConsoleEncoding encoding) {
  if (encoding == ConsoleEncoding::kUtf8) return Utf16ToUtf8(text);
  std::string bytes;
  bytes.reserve(text.size());
  for (const char16_t c : text) bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return bytes;
}

// How wide text becomes console bytes in this platform's encoding.
std::string EncodeForConsole(std::u16string_view text);

// The wide text a console window shows for bytes written to it: each byte as the code unit of
// its value in Latin-1, the characters they encode in UTF-8. Bytes may come in pieces that cut
// a UTF-8 character in two: *cut holds the start of a character that the bytes before left
// unfinished, and is left with the start of one that these bytes leave unfinished. A null cut
// means nothing follows, and an unfinished character is shown as U+FFFD.
inline std::u16string ConsoleWindowText(std::string_view bytes, ConsoleEncoding encoding,
                                        std::string* cut) {
  std::u16string text;
  if (encoding == ConsoleEncoding::kLatin1) {
    text.reserve(bytes.size());
    for (const char byte : bytes) text.push_back(static_cast<unsigned char>(byte));
    return text;
  }
  if (cut == nullptr) return Utf8ToUtf16(bytes);
  std::string whole = std::move(*cut);
  whole += bytes;
  cut->clear();
  // A lead byte among the last three announces how many bytes its character takes; fewer than
  // that from it to the end leave the character unfinished.
  size_t shown = whole.size();
  for (size_t back = 1; back <= 3 && back <= whole.size(); ++back) {
    const auto byte = static_cast<unsigned char>(whole[whole.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    size_t length = 1;
    if (byte >= 0xC0 && byte < 0xF8) length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    if (length > back) {
      shown = whole.size() - back;
      cut->assign(whole, shown, back);
    }
    break;
  }
  return Utf8ToUtf16(std::string_view(whole).substr(0, shown));
}

class Console {
 public:
  virtual ~Console() = default;
  // Raw bytes to standard output: ASCII, or text in the console's encoding (ConsoleEncoding).
  virtual void Write(std::string_view bytes) = 0;
  // Wide text to standard output. A console window may show it as it is, in any script; a file
  // or a pipe gets the bytes of EncodeForConsole in the console's encoding, as from Write.
  virtual void WriteWide(std::u16string_view text) { Write(EncodeForConsole(text)); }
  // Bytes to standard output exactly as they are, also where Write turns "\n" into CR LF. A
  // console window shows the text they encode instead.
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
