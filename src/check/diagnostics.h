// The checker's findings: one per problem, tied to a patch file's line (or to a file, line 0),
// printed the way editors and build servers read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace tavro {

struct Diagnostic {
  enum class Severity { kError, kWarning } severity;
  std::u16string file;
  uint32_t line = 0;  // counted from 1; 0 for the file as a whole
  std::u16string text;
};

class Diagnostics {
 public:
  void Error(std::u16string file, uint32_t line, std::u16string text);
  void Warning(std::u16string file, uint32_t line, std::u16string text);

  // Adds every diagnostic of other after these.
  void Append(const Diagnostics& other);
  bool HasAt(const std::u16string& file, uint32_t line) const;
  uint32_t Errors() const;
  uint32_t Warnings() const;
  const std::vector<Diagnostic>& All() const { return all_; }

  // Every diagnostic once, a file's in line order and the files in the order they first came
  // up, as "<file>:<line>: error: <text>"; then "N errors, M warnings".
  void Print(Log& log) const;

 private:
  std::vector<Diagnostic> all_;
};

// A name or key as the diagnostics show it: between single quotes.
std::u16string Quoted(std::u16string_view text);

// A line number or count as the diagnostics write it: plain decimal.
std::u16string NumberText(size_t n);

}  // namespace tavro
