#include "check/file_form_check.h"

#include <vector>

#include "content/stored_text.h"

namespace tavro {

std::u16string FileFormChanges(std::string_view bytes) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  // As the reader reads it: one mark skipped, nothing from 0x1A on.
  const bool marked = bytes.starts_with(kMark);
  std::string_view text = bytes.substr(marked ? kMark.size() : 0);
  const size_t endMark = text.find('\x1A');
  const bool cut = endMark != std::string_view::npos;
  if (cut) text = text.substr(0, endMark);
  size_t bareEnds = 0;
  size_t crLfEnds = 0;
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    ++(at > 0 && text[at - 1] == '\r' ? crLfEnds : bareEnds);
  }
  std::vector<std::u16string_view> changes;
  if (bareEnds > 0) {
    changes.push_back(crLfEnds > 0 ? u"with every line end as CR LF (it has LF and CR LF)"
                                   : u"with every line end as CR LF (it has LF)");
  }
  if (marked) changes.push_back(u"without its byte-order mark");
  if (!text.empty() && text.back() != '\n')
    changes.push_back(u"with a line end after its last line");
  if (!IsWellFormedUtf8(text)) changes.push_back(u"with its bytes that are not UTF-8 as U+FFFD");
  if (cut) changes.push_back(u"without the byte 0x1A and what follows it");
  std::u16string said;
  for (std::u16string_view change : changes) {
    if (!said.empty()) said += u", ";
    said += change;
  }
  return said;
}

}  // namespace tavro
