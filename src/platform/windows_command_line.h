// How a Windows command line becomes the tool's arguments. Plain functions on UTF-16 text, built
// on every platform so that the rules are tested everywhere; win32_program_arguments.cc feeds
// them the real command line.
//
// Players write `-gameDir "C:\Games\Tavro\"`. The C runtime that fills wmain's argv takes `\"`
// for a quote character that belongs to the argument, so that folder arrives as
// `C:\Games\Tavro"`, and with more arguments after it, everything up to the next quote merges
// into one argument. A Windows path can never hold a `"`, so an argument that does was meant
// the other way: the command line is then read again with backslashes taken literally.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The C runtime's reading, the program name first. The program name runs to the next quote when
// it starts with one, otherwise to the first blank; nothing in it is an escape. Then blanks
// (space, tab) outside quotes separate arguments; `"` starts or ends quoting; 2n backslashes
// before a `"` give n backslashes and the quote still starts or ends quoting; 2n+1 give n
// backslashes and a literal `"`; other backslashes are literal; `""` inside quotes gives a
// literal `"` and quoting goes on.
std::vector<std::u16string> SplitCommandLineStandard(std::u16string_view commandLine);

// The reading for folder arguments: the program name as above; then blanks outside quotes
// separate arguments, a `"` only starts or ends quoting and is never part of an argument, and
// every backslash is literal. `""` is an empty argument.
std::vector<std::u16string> SplitCommandLineLiteral(std::u16string_view commandLine);

// The arguments the tool works with. runtimeArgs is argv as the runtime split commandLine;
// while none of its arguments after the program name holds a `"`, it is kept exactly as it is,
// so that every command line the runtime reads sensibly keeps its meaning. Otherwise the
// arguments after the program name are those of SplitCommandLineLiteral(commandLine); the
// program name stays runtimeArgs[0].
std::vector<std::u16string> CorrectedArguments(std::vector<std::u16string> runtimeArgs,
                                               std::u16string_view commandLine);

}  // namespace tavro
