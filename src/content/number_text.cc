#include "content/number_text.h"

namespace tavro {

// Arithmetic runs in uint32_t so that overflow wraps instead of being undefined; the conversion
// back to int32_t is modular since C++20.

int32_t ReadNumber(std::u16string_view text) {
  size_t pos = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) pos = 1;
  uint32_t value = 0;
  for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos) {
    value = value * 10u + static_cast<uint32_t>(text[pos] - u'0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

std::u16string WriteNumber(int32_t value) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  char16_t digits[10];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  std::u16string text;
  text.reserve(count + 1);
  if (value < 0) text.push_back(u'-');
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace tavro
