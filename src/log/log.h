// The console log: messages are composed piece by piece and handed to the console line by line.
// The plain channel carries 8-bit text (banner and usage); the wide channel everything else.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace tavro {

class Log {
 public:
  explicit Log(Console& console) : console_(console) {}

  // Plain channel.
  Log& Plain(std::string_view text);
  void PlainEndLine();

  // Wide channel.
  Log& Text(std::u16string_view text);
  Log& Count(uint32_t count);
  void EndLine();

  // Writes pieces then ends the line: Line(u"'", path, u"'.").
  template <typename... Pieces>
  void Line(const Pieces&... pieces) {
    (Text(pieces), ...);
    EndLine();
  }

  void WaitForKey() { console_.WaitForKey(); }

 private:
  Console& console_;
};

}  // namespace tavro
