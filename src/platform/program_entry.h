// The platform-independent program body; the platform's main turns its arguments into UTF-16
// strings and calls it.
#pragma once

#include <string>
#include <vector>

namespace tavro {

int ProgramMain(const std::vector<std::u16string>& args);

}  // namespace tavro
