// The lines of the game file being patched, in file order, and the key lookups the line
// operations use. Every lookup sees the lines as the earlier operations left them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class GameFileContent {
 public:
  static constexpr size_t kNotFound = static_cast<size_t>(-1);

  GameFileContent() = default;
  explicit GameFileContent(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}

  size_t Size() const { return lines_.size(); }
  std::u16string_view Line(size_t index) const { return lines_[index]; }
  const std::vector<std::u16string>& Lines() const { return lines_; }

  void Append(std::u16string line);
  void InsertBefore(size_t index, std::u16string line);  // index == Size() appends
  void Replace(size_t index, std::u16string line);
  void Erase(size_t index);
  void Clear() { lines_.clear(); }

  // Ascending indices of the lines with at least one token whose first token is script.
  std::vector<size_t> FindLinesWithScript(std::u16string_view script) const;
  // First line with at least two tokens whose first token is key, or kNotFound.
  size_t FindLineByFirstToken(std::u16string_view key) const;
  // First line with at least two tokens whose first two tokens are script and sequence, or
  // kNotFound.
  size_t FindLineBySequence(std::u16string_view script, std::u16string_view sequence) const;

 private:
  std::vector<std::u16string> lines_;
};

}  // namespace tavro
