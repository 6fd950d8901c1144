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

// How many tokens the line has, counting no further than limit.
size_t CountTokens(std::u16string_view line, size_t limit);

// The key tokens of a line (the first two), found without allocating. Works on wide lines and on
// the content's stored bytes alike, since ";" is a single unit in both.
template <typename Char>
struct KeyTokens {
  std::basic_string_view<Char> first;
  std::basic_string_view<Char> second;
  size_t secondOffset = 0;  // where second starts in the line
  int count = 0;            // how many of the two the line has: 0, 1 or 2
};

template <typename Char>
KeyTokens<Char> SplitKeyTokens(std::basic_string_view<Char> line) {
  constexpr Char kSeparator = static_cast<Char>(';');
  KeyTokens<Char> key;
  size_t pos = 0;
  for (int i = 0; i < 2; ++i) {
    while (pos < line.size() && line[pos] == kSeparator) ++pos;
    if (pos == line.size()) break;
    size_t end = line.find(kSeparator, pos);
    if (end == std::basic_string_view<Char>::npos) end = line.size();
    if (i == 0) {
      key.first = line.substr(pos, end - pos);
    } else {
      key.second = line.substr(pos, end - pos);
      key.secondOffset = pos;
    }
    key.count = i + 1;
    pos = end;
  }
  return key;
}

}  // namespace tavro
