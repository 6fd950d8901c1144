// Paths of the run: a game file's path relative to the game folder, and back.
#pragma once

#include <string>

namespace tavro {

std::u16string Relative(const std::u16string& directory, const std::u16string& path);
std::u16string InFolder(const std::u16string& directory, const std::u16string& relative);

}  // namespace tavro
