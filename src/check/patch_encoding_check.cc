#include "check/patch_encoding_check.h"

#include <algorithm>

namespace tavro {
namespace {

// Which UTF-16 the bytes are, by their byte-order mark or, without one, by a NUL at every
// other byte of their start (text in Latin letters, as patch files' keywords and keys are);
// empty when they look like none.
std::u16string_view Utf16Form(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return u"little-endian, with a byte-order mark";
  if (bytes.starts_with("\xFE\xFF")) return u"big-endian, with a byte-order mark";
  // Enough for a look, and two characters at least.
  const size_t length = std::min<size_t>(bytes.size(), 256) & ~size_t{1};
  if (length < 4) return {};
  bool evenNul = true;
  bool oddNul = true;
  bool evenText = false;
  bool oddText = false;
  for (size_t i = 0; i < length; i += 2) {
    evenNul = evenNul && bytes[i] == '\0';
    oddNul = oddNul && bytes[i + 1] == '\0';
    evenText = evenText || bytes[i] != '\0';
    oddText = oddText || bytes[i + 1] != '\0';
  }
  if (oddNul && evenText) return u"little-endian";
  if (evenNul && oddText) return u"big-endian";
  return {};
}

// Whether the text's lines end in CR alone: no LF anywhere, and a CR with more text after it.
bool EndsLinesInCrAlone(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  const size_t cr = text.find('\r');
  return cr != std::string_view::npos && text.find_first_not_of('\r', cr) != std::string_view::npos;
}

}  // namespace

bool CheckPatchFileEncoding(const std::u16string& patchFile, std::string_view bytes, size_t begin,
                            size_t end, Diagnostics* out) {
  if (const std::u16string_view form = Utf16Form(bytes); !form.empty()) {
    out->Add(Rule::kPatchFileUtf16, patchFile, 1,
             u"the patch file is UTF-16 (" + std::u16string(form) +
                 u"): the run reads patch files as UTF-8 and finds none of its lines; save it as "
                 u"UTF-8");
    return true;
  }
  if (EndsLinesInCrAlone(bytes.substr(begin, end - begin))) {
    out->Add(Rule::kPatchFileCrLineEnds, patchFile, 1,
             u"the lines of the patch file end in CR alone: the run reads the whole file as one "
             u"line and finds none of its keywords; save it with LF or CR LF line ends");
    return true;
  }
  return false;
}

}  // namespace tavro
