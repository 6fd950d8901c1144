// The game file content as the rules state it: a plain list of lines in which every lookup
// scans from the first line and splits each line anew. The tests run the line operations on it
// and on GameFileContent and expect the same lines, map and messages from both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/keyed_lines.h"
#include "content/split_line.h"

namespace tavro::test_support {

// Every lookup splits each line again from the first, so an answer reflects only the current
// lines; a LineId is a plain index into lines_.
class ReferenceContent final : public KeyedLines {
 public:
  ReferenceContent() = default;
  explicit ReferenceContent(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}

  const std::vector<std::u16string>& Lines() const { return lines_; }
  const std::u16string& Line(LineId line) const { return lines_[line]; }

  std::vector<LineId> FindLinesWithScript(std::u16string_view script) const override {
    std::vector<LineId> found;
    for (size_t index = 0; index < lines_.size(); ++index) {
      const std::vector<std::u16string_view> tokens = SplitLine(lines_[index]);
      // A line whose first token matches counts even with no second token, unlike the two lookups
      // below, which need at least two tokens.
      if (tokens.size() >= 1 && tokens[0] == script) found.push_back(index);
    }
    return found;
  }

  LineId FindLineByFirstToken(std::u16string_view key) const override {
    for (size_t index = 0; index < lines_.size(); ++index) {
      const std::vector<std::u16string_view> tokens = SplitLine(lines_[index]);
      // The first match from the top wins; kNoLine when no line has key first and some token after
      // it.
      if (tokens.size() >= 2 && tokens[0] == key) return index;
    }
    return kNoLine;
  }

  LineId FindLineBySequence(std::u16string_view script,
                            std::u16string_view sequence) const override {
    for (size_t index = 0; index < lines_.size(); ++index) {
      const std::vector<std::u16string_view> tokens = SplitLine(lines_[index]);
      if (tokens.size() >= 2 && tokens[0] == script && tokens[1] == sequence) return index;
    }
    return kNoLine;
  }

  bool SecondToken(LineId line, std::u16string& token) const override {
    const std::vector<std::u16string_view> tokens = SplitLine(lines_[line]);
    // On false, token is left as it was.
    if (tokens.size() < 2) return false;
    token = std::u16string(tokens[1]);
    return true;
  }

  bool PlainSecondNumber(LineId line, int32_t* number) const override {
    const std::vector<std::u16string_view> tokens = SplitLine(lines_[line]);
    // Accepts one to ten digits with no leading zero except a lone "0"; int64_t holds any ten
    // digits, so the sum cannot overflow before the range check.
    if (tokens.size() < 2 || tokens[1].empty() || tokens[1].size() > 10) return false;
    if (tokens[1][0] == u'0' && tokens[1].size() > 1) return false;
    int64_t value = 0;
    for (const char16_t c : tokens[1]) {
      if (c < u'0' || c > u'9') return false;
      value = value * 10 + (c - u'0');
    }
    // INT32_MAX itself is rejected: "2147483647" fails here, while "2147483646" is the largest
    // accepted; number is untouched on any false.
    if (value >= INT32_MAX) return false;
    *number = static_cast<int32_t>(value);
    return true;
  }

  bool LineEquals(LineId line, std::u16string_view text) const override {
    return lines_[line] == text;
  }

  void Append(std::u16string_view text) override { lines_.emplace_back(text); }

  void InsertBefore(LineId line, std::u16string_view text) override {
    // line may equal lines_.size(), which appends; InsertAfter on the last line relies on this.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(line), std::u16string(text));
  }

  void InsertAfter(LineId line, std::u16string_view text) override { InsertBefore(line + 1, text); }

  void Replace(LineId line, std::u16string_view text) override { lines_[line] = text; }

  void ReplaceSecondToken(LineId line, std::u16string_view text) override {
    // The second token's offset lets only its characters be replaced, keeping the separators and
    // the rest of the line; the line must have a second token.
    const std::vector<Token> tokens = SplitLeadingTokens(lines_[line], 2);
    lines_[line].replace(tokens[1].offset, tokens[1].text.size(), text);
  }

  void Erase(LineId line) override {
    // Every later LineId shifts down by one.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
  }

 private:
  std::vector<std::u16string> lines_;
};

}  // namespace tavro::test_support
