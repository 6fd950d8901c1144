#include "content/split_line.h"

#include <algorithm>

namespace tavro {

namespace {

constexpr char16_t kSeparator = u';';

// Finds the next token at or after pos; returns false when only separators remain.
bool NextToken(std::u16string_view line, size_t& pos, Token& token) {
  while (pos < line.size() && line[pos] == kSeparator) ++pos;
  if (pos == line.size()) return false;
  const size_t end = std::min(line.find(kSeparator, pos), line.size());
  token.text = line.substr(pos, end - pos);
  token.offset = pos;
  pos = end;
  return true;
}

// A token and its separator take at least two characters, so this bounds the token count.
size_t MaxTokens(std::u16string_view line) { return (line.size() + 1) / 2; }

}  // namespace

std::vector<std::u16string_view> SplitLine(std::u16string_view line) {
  std::vector<std::u16string_view> tokens;
  size_t pos = 0;
  Token token;
  while (NextToken(line, pos, token)) tokens.push_back(token.text);
  return tokens;
}

std::vector<Token> SplitLeadingTokens(std::u16string_view line, size_t max) {
  std::vector<Token> tokens;
  tokens.reserve(std::min(max, MaxTokens(line)));
  size_t pos = 0;
  Token token;
  while (tokens.size() < max && NextToken(line, pos, token)) tokens.push_back(token);
  return tokens;
}

size_t CountTokens(std::u16string_view line, size_t limit) {
  size_t count = 0;
  size_t pos = 0;
  Token token;
  while (count < limit && NextToken(line, pos, token)) ++count;
  return count;
}

}  // namespace tavro
