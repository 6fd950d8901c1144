// How directory entry names compare across the platforms the tool runs on, whose file systems
// may ignore the case of letters.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavro {

bool IsAscii(std::u16string_view text);

// A hash of the name with ASCII letters in upper case: names that differ in case only share it.
uint64_t FoldedHash(std::u16string_view name);

// Whether a file system that ignores case could take a and b for the same name. Beyond ASCII
// the rules differ between systems, so any such character may match any other.
bool MayBeSameName(std::u16string_view a, std::u16string_view b);

// A name that means one entry of a directory, the same on every platform the tool runs on: no
// separator, no character Windows reads specially (a stream, a wildcard, a device, a trailing
// dot or blank that it drops) and no "~" (which may be a short name for another entry).
bool IsPlainName(std::u16string_view name);

}  // namespace tavro
