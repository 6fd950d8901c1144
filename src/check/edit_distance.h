// How far apart two names are in typing slips: the checker's measure for telling which wanted
// recording an unused one in the patch folder was probably meant to be.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavro {

// The fewest characters (UTF-16 code units) to insert, delete or change to turn a into b.
size_t EditDistance(std::u16string_view a, std::u16string_view b);

}  // namespace tavro
