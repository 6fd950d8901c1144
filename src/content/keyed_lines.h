// What the line operations need from a game file's lines: the key lookups, and changes to the
// lines those lookups found. GameFileContent is the one the tool uses; the tests hold a plain
// list of lines with linear scans to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class KeyedLines {
 public:
  // Names one line. It stays valid until the next insertion or erasure.
  using LineId = size_t;
  static constexpr LineId kNoLine = static_cast<LineId>(-1);

  virtual ~KeyedLines() = default;

  // The lines with at least one token whose first token is script, in file order.
  virtual std::vector<LineId> FindLinesWithScript(std::u16string_view script) const = 0;
  // The first line in file order that has at least two tokens and key as its first, or kNoLine.
  virtual LineId FindLineByFirstToken(std::u16string_view key) const = 0;
  // The first line in file order that has at least two tokens, script as its first and sequence
  // as its second, or kNoLine.
  virtual LineId FindLineBySequence(std::u16string_view script,
                                    std::u16string_view sequence) const = 0;
  // Copies the line's second token into token; false when the line has fewer than two tokens.
  virtual bool SecondToken(LineId line, std::u16string& token) const = 0;
  // Whether the line's second token is a plain number: ASCII digits without a leading zero
  // (unless it is "0"), below 2^31 - 1. Its value goes to number; the token is then exactly
  // that number written anew. Renumbering reads most lines so, without their text.
  virtual bool PlainSecondNumber(LineId line, int32_t* number) const = 0;
  // Whether the line's whole text is text.
  virtual bool LineEquals(LineId line, std::u16string_view text) const = 0;

  virtual void Append(std::u16string_view text) = 0;
  virtual void InsertBefore(LineId line, std::u16string_view text) = 0;
  virtual void InsertAfter(LineId line, std::u16string_view text) = 0;
  // Gives the line a new text; it keeps its place.
  virtual void Replace(LineId line, std::u16string_view text) = 0;
  // Exchanges the text of the line's second token (which it must have) for text; every other
  // character, separators included, stays as it was.
  virtual void ReplaceSecondToken(LineId line, std::u16string_view text) = 0;
  virtual void Erase(LineId line) = 0;
};

}  // namespace tavro
