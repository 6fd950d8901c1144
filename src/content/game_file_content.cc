#include "content/game_file_content.h"

#include "content/split_line.h"

namespace tavro {

void GameFileContent::Append(std::u16string line) { lines_.push_back(std::move(line)); }

void GameFileContent::InsertBefore(size_t index, std::u16string line) {
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
}

void GameFileContent::Replace(size_t index, std::u16string line) {
  lines_[index] = std::move(line);
}

void GameFileContent::Erase(size_t index) {
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The lookups split every line afresh on purpose: there is no key index to keep in step with the
// operations' changes. Only the first two tokens matter, so no more are split.

std::vector<size_t> GameFileContent::FindLinesWithScript(std::u16string_view script) const {
  std::vector<size_t> found;
  for (size_t index = 0; index < lines_.size(); ++index) {
    const std::vector<Token> tokens = SplitLeadingTokens(lines_[index], 1);
    if (tokens.size() >= 1 && tokens[0].text == script) found.push_back(index);
  }
  return found;
}

size_t GameFileContent::FindLineByFirstToken(std::u16string_view key) const {
  for (size_t index = 0; index < lines_.size(); ++index) {
    const std::vector<Token> tokens = SplitLeadingTokens(lines_[index], 2);
    if (tokens.size() >= 2 && tokens[0].text == key) return index;
  }
  return kNotFound;
}

size_t GameFileContent::FindLineBySequence(std::u16string_view script,
                                           std::u16string_view sequence) const {
  for (size_t index = 0; index < lines_.size(); ++index) {
    const std::vector<Token> tokens = SplitLeadingTokens(lines_[index], 2);
    if (tokens.size() >= 2 && tokens[0].text == script && tokens[1].text == sequence) {
      return index;
    }
  }
  return kNotFound;
}

}  // namespace tavro
