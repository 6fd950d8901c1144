// A patch file the run cannot cut into its lines: one saved as UTF-16, or one whose lines end in
// CR alone. The run reads UTF-8 lines ending in LF or CR LF, finds no header in either, and says
// no more than that; the checker says what the file is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "check/diagnostics.h"

namespace tavro {

// A warning at line 1 when the patch file is UTF-16 or its lines end in CR alone; true then,
// and its lines as the run cuts them say nothing more worth telling. bytes: the file as on disk;
// its text, as the reader cuts it, runs from begin to end.
bool CheckPatchFileEncoding(const std::u16string& patchFile, std::string_view bytes, size_t begin,
                            size_t end, Diagnostics* out);

}  // namespace tavro
