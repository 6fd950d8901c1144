/*
 * Passes each piece to the console as it comes. Both channels end a line by writing "\n" and then
 * telling the console. Counts go out as decimal text.
 */
#include "log/log.h"

#include <string>

namespace tavro {

Log& Log::Plain(std::string_view text) {
  console_.Write(text);
  return *this;
}

void Log::PlainEndLine() {
  console_.Write("\n");
  console_.LineEnded();
}

Log& Log::Text(std::u16string_view text) {
  console_.WriteWide(text);
  return *this;
}

Log& Log::Count(uint32_t count) {
  console_.Write(std::to_string(count));
  return *this;
}

void Log::EndLine() {
  console_.Write("\n");
  console_.LineEnded();
}

}  // namespace tavro
