// A game-file line's tokens: the non-empty runs between ";" separators.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavro {

struct Token {
  std::u16string_view text;
  size_t offset = 0;  // where the token starts in the line
};

// Every token of the line, in order; views into the line.
std::vector<std::u16string_view> SplitLine(std::u16string_view line);

// Only the first max tokens, with their positions (no allocation beyond the result).
std::vector<Token> SplitLeadingTokens(std::u16string_view line, size_t max);

}  // namespace tavro
