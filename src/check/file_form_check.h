// The warning for a game file that the run writes back in another form than it had: the run
// writes every game file it patches as UTF-8 without a byte-order mark, with CR LF after every
// line, and only up to an end-of-file mark (0x1A). A file with LF line ends, a mark, no line end
// after its last line or bytes that are not UTF-8 changes in those bytes too, beyond the lines the
// patch changes.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// What the run's writing changes of a game file with these bytes, as the clauses of a sentence
// ("with every line end as CR LF (it has LF), without its byte-order mark"); empty when nothing.
std::u16string FileFormChanges(std::string_view bytes);

}  // namespace tavro
