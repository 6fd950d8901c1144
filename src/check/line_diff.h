// A unified diff of two byte strings, line by line, that patch(1) turns the old bytes into the
// new ones with exactly: every line keeps its own line end (CR LF stays CR LF), and a last line
// without one is marked "\ No newline at end of file".
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Appends the diff to out: the "--- " and "+++ " lines with the names given, then the hunks
// with three lines of context. Nothing when the bytes are equal.
void AppendUnifiedDiff(std::string_view oldBytes, std::string_view newBytes,
                       std::string_view oldName, std::string_view newName, std::string* out);

}  // namespace tavro
