#include "platform/windows_command_line.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tavro {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Reads the program name from the start of the line; *pos ends after it.
std::u16string ProgramName(std::u16string_view line, size_t* pos) {
  size_t i = 0;
  std::u16string name;
  if (!line.empty() && line[0] == u'"') {
    for (i = 1; i < line.size() && line[i] != u'"'; ++i) name += line[i];
    if (i < line.size()) ++i;  // the closing quote
  } else {
    for (; i < line.size() && !IsBlank(line[i]); ++i) name += line[i];
  }
  *pos = i;
  return name;
}

// Splits what follows the program name; readArgument reads one argument from line[*pos], where
// no blank is, and leaves *pos at the blank or end after it.
template <typename ReadArgument>
std::vector<std::u16string> Split(std::u16string_view line, ReadArgument readArgument) {
  std::vector<std::u16string> args;
  size_t pos = 0;
  args.push_back(ProgramName(line, &pos));
  for (;;) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos == line.size()) break;
    args.push_back(readArgument(line, &pos));
  }
  return args;
}

std::u16string ReadStandardArgument(std::u16string_view line, size_t* pos) {
  std::u16string arg;
  bool quoted = false;
  size_t i = *pos;
  while (i < line.size() && (quoted || !IsBlank(line[i]))) {
    const char16_t c = line[i];
    if (c == u'\\') {
      size_t end = i;
      while (end < line.size() && line[end] == u'\\') ++end;
      const size_t count = end - i;
      if (end < line.size() && line[end] == u'"') {
        arg.append(count / 2, u'\\');
        if (count % 2 == 1) {
          arg += u'"';
          ++end;  // an escaped quote is part of the argument
        }
        // With an even count the quote is left for the next round: it starts or ends quoting.
      } else {
        arg.append(count, u'\\');
      }
      i = end;
    } else if (c == u'"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        arg += u'"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      arg += c;
      ++i;
    }
  }
  *pos = i;
  return arg;
}

std::u16string ReadLiteralArgument(std::u16string_view line, size_t* pos) {
  std::u16string arg;
  bool quoted = false;
  size_t i = *pos;
  for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      arg += line[i];
    }
  }
  *pos = i;
  return arg;
}

}  // namespace

std::vector<std::u16string> SplitCommandLineStandard(std::u16string_view commandLine) {
  return Split(commandLine, ReadStandardArgument);
}

std::vector<std::u16string> SplitCommandLineLiteral(std::u16string_view commandLine) {
  return Split(commandLine, ReadLiteralArgument);
}

std::vector<std::u16string> CorrectedArguments(std::vector<std::u16string> runtimeArgs,
                                               std::u16string_view commandLine) {
  if (runtimeArgs.empty()) return runtimeArgs;
  const bool anyQuote =
      std::any_of(runtimeArgs.begin() + 1, runtimeArgs.end(),
                  [](const std::u16string& arg) { return arg.find(u'"') != std::u16string::npos; });
  if (!anyQuote) return runtimeArgs;
  std::vector<std::u16string> literal = SplitCommandLineLiteral(commandLine);
  literal[0] = std::move(runtimeArgs[0]);
  return literal;
}

}  // namespace tavro
