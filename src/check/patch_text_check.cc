#include "check/patch_text_check.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "check/patch_encoding_check.h"
#include "content/number_text.h"
#include "content/stored_text.h"
#include "patch/keywords.h"
#include "patch/white_space.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {
namespace {

bool IsKeyword(std::u16string_view trimmed) { return FindKeyword(trimmed) != nullptr; }

// Where a finding about the blanks around text on its line points: at the first of them.
uint32_t FirstBlankColumn(std::u16string_view line) {
  const std::u16string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.data() != line.data()) return 1;
  return Characters(trimmed) + 1;
}

// The column of text, a view into line.
uint32_t ColumnOf(std::u16string_view line, std::u16string_view text) {
  return Characters(line.substr(0, static_cast<size_t>(text.data() - line.data()))) + 1;
}

size_t SequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

size_t FirstIllFormedByte(std::string_view line) {
  // Character by character, each judged by the same test the content uses on whole files.
  size_t position = 0;
  while (position < line.size()) {
    const size_t length = SequenceLength(static_cast<unsigned char>(line[position]));
    if (position + length > line.size() || !IsWellFormedUtf8(line.substr(position, length))) {
      return position + 1;
    }
    position += length;
  }
  return 0;
}

LineIndents::LineIndents(std::string_view bytes, size_t begin, size_t end) {
  std::string_view raw;
  size_t position = begin;
  uint32_t number = 0;
  while (CutLine(bytes, &position, end, &raw)) {
    ++number;
    if (raw.empty()) continue;
    // The lead bytes of the white space table's characters: most lines start with none of them.
    const unsigned char lead = static_cast<unsigned char>(raw.front());
    if (!(lead == ' ' || (lead >= 0x09 && lead <= 0x0D) || lead == 0xC2 ||
          (lead >= 0xE1 && lead <= 0xE3))) {
      continue;
    }
    const auto* at = reinterpret_cast<const unsigned char*>(raw.data());
    const auto* const stop = at + raw.size();
    uint32_t blanks = 0;
    // Every blank of the table is one UTF-16 unit: a character that takes two is none.
    char16_t units[2];
    while (at < stop && DecodeUtf8Character<Utf8Form::kStandard>(&at, stop, units) == 1 &&
           IsWhiteSpace(units[0])) {
      ++blanks;
    }
    if (blanks != 0) indents_.emplace_back(number, blanks);
  }
}

uint32_t LineIndents::Of(uint32_t lineNumber) const {
  const auto found = std::lower_bound(indents_.begin(), indents_.end(),
                                      std::pair<uint32_t, uint32_t>(lineNumber, 0));
  return found != indents_.end() && found->first == lineNumber ? found->second : 0;
}

HeaderPlace FindHeaderPlace(std::string_view bytes, size_t begin, size_t end) {
  HeaderPlace place;
  std::string_view raw;
  size_t position = begin;
  uint32_t number = 0;
  while (CutLine(bytes, &position, end, &raw)) {
    ++number;
    // The keyword's letters are ASCII, and each comes from one byte of its own.
    if (raw.find(kHeaderKeywordUtf8) == std::string_view::npos) continue;
    const std::u16string line = Utf8ToUtf16(raw);
    if (line == kHeaderKeyword) {
      place.exact = number;
      return place;
    }
    if (place.loose == 0 && Trim(line) == kHeaderKeyword) place.loose = number;
  }
  return place;
}

PatchTextFindings CheckPatchText(const std::u16string& patchFile, std::string_view bytes,
                                 size_t begin, size_t end, Diagnostics* out) {
  PatchTextFindings findings;
  findings.header = FindHeaderPlace(bytes, begin, end);
  if (CheckPatchFileEncoding(patchFile, bytes, begin, end, out)) return findings;
  const uint32_t exact = findings.header.exact;
  const std::string_view text = bytes.substr(begin, end - begin);
  // Most patch files are well-formed and hold no mark past the one the reader skips: one look
  // at the whole text each spares the look at every line.
  const bool wellFormed = IsWellFormedUtf8(text);
  const bool holdsMark = text.find("\xEF\xBB\xBF") != std::string_view::npos;
  // The header's two lines after it, kept until they are known.
  std::u16string name;
  std::u16string keySize;
  std::string_view raw;
  size_t position = begin;
  uint32_t number = 0;
  while (CutLine(bytes, &position, end, &raw)) {
    ++number;
    if (!wellFormed && !IsWellFormedUtf8(raw)) {
      const size_t byte = FirstIllFormedByte(raw);
      // The bytes before it are well-formed: each of their characters is one column.
      out->Add(Rule::kNotUtf8, patchFile, number,
               Characters(Utf8ToUtf16(raw.substr(0, byte - 1))) + 1,
               u"not UTF-8 at byte " + WriteNumber(static_cast<int32_t>(byte)) +
                   u" of the line (saved in another encoding?): the run reads such bytes as "
                   u"U+FFFD");
    }
    const bool headerLines = exact != 0 && number > exact && number <= exact + 2;
    // Every keyword holds "[", and so does every line the checks below look at.
    if (!headerLines && raw.find('[') == std::string_view::npos &&
        (!holdsMark || raw.find("\xEF\xBB\xBF") == std::string_view::npos)) {
      continue;
    }
    const std::u16string line = Utf8ToUtf16(raw);
    if (headerLines) {
      (number == exact + 1 ? name : keySize) = line;
      continue;
    }
    const size_t mark = line.find(u'\uFEFF');
    if (mark != std::u16string::npos) {
      findings.explained.insert(number);
      const uint32_t column = Characters(std::u16string_view(line).substr(0, mark)) + 1;
      out->Add(Rule::kByteOrderMarkInside, patchFile, number, column,
               u"byte-order mark (U+FEFF) inside the file, at character " +
                   WriteNumber(static_cast<int32_t>(column)) +
                   u" (two files pasted together?): the run keeps it as text, so a keyword "
                   u"or key next to it does not match");
    }
    const std::u16string_view trimmed = Trim(line);
    if (number == exact) continue;
    if (trimmed == kHeaderKeyword && (exact == 0 || number < exact)) {
      out->Add(Rule::kHeaderBlanks, patchFile, number, FirstBlankColumn(line),
               u"blanks around " + Quoted(kHeaderKeyword) +
                   u": the run finds the header only when it stands alone on its line exactly "
                   u"so");
      continue;
    }
    if (trimmed == kHeaderKeyword && number > exact + 2) {
      ReportSecondHeader(patchFile, number, ColumnOf(line, trimmed), exact, name, out);
      continue;
    }
    if (trimmed.empty() || trimmed.front() != u'[' ||
        trimmed.find(u';') != std::u16string_view::npos || IsKeyword(trimmed)) {
      continue;
    }
    // A bracket left open may be a keyword mistyped too; only one closed may be a note.
    const std::u16string_view meant = LookalikeKeyword(trimmed);
    if (!meant.empty()) {
      findings.explained.insert(number);
      findings.misspelt.push_back(
          {number, ColumnOf(line, trimmed), std::u16string(trimmed), meant});
    } else if (trimmed.size() >= 2 && trimmed.back() == u']') {
      findings.explained.insert(number);
      out->Add(Rule::kUnknownKeyword, patchFile, number, ColumnOf(line, trimmed),
               Quoted(trimmed) +
                   u" is not a keyword: the run takes it as a line of the section "
                   u"before");
    }
  }

  // The search for the header does not trim it (the walk does), nor the two lines after it.
  const uint32_t header = exact;
  if (header != 0 && number >= header + 2) {
    if (!name.empty() && Trim(name) != name) {
      out->Add(Rule::kGameFileNameBlanks, patchFile, header + 1, FirstBlankColumn(name),
               u"blanks around the game file's name " + Quoted(name) +
                   u": they are part of the name the run looks for");
    }
    const int32_t keyTokenCount = ReadNumber(keySize);
    if (keyTokenCount != 1 && keyTokenCount != 2) {
      out->Add(Rule::kKeySizeInvalid, patchFile, header + 2,
               u"the key size " + Quoted(keySize) + u" reads as " + WriteNumber(keyTokenCount) +
                   u": it must be 1 or 2 (digits alone), or every Insert, Replace and "
                   u"Remove line fails");
    }
  }
  return findings;
}

}  // namespace tavro
