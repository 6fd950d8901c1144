// Numbers inside text: read leniently (optional "-", then ASCII digits, 32-bit wrap-around, 0
// when there is no digit) and written as plain decimal with "-" for negatives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

int32_t ReadNumber(std::u16string_view text);
std::u16string WriteNumber(int32_t value);
// a + b and a - b in 32-bit two's complement, wrapping without undefined behaviour.
int32_t WrapAdd(int32_t a, int32_t b);

}  // namespace tavro
