#include "check/patch_text_check.h"

#include <array>
#include <vector>

#include "base/string_util.h"
#include "base/utf8.h"
#include "content/number_text.h"
#include "content/stored_text.h"
#include "patch/white_space.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {
namespace {

constexpr std::array<std::u16string_view, 6> kKeywords = {
    u"[FileToPatch]", u"[Fix]", u"[Append]", u"[Insert]", u"[Replace]", u"[Remove]"};

bool IsKeyword(std::u16string_view trimmed) {
  for (std::u16string_view keyword : kKeywords) {
    if (trimmed == keyword) return true;
  }
  return false;
}

// The keyword a would-be keyword was probably meant to be: the same letters in another case,
// with blanks inside the brackets, or nothing.
std::u16string_view MeantKeyword(std::u16string_view trimmed) {
  std::u16string folded;
  for (char16_t c : trimmed) {
    if (!IsWhiteSpace(c)) folded += UpperAscii(c);
  }
  for (std::u16string_view keyword : kKeywords) {
    std::u16string upper;
    for (char16_t c : keyword) upper += UpperAscii(c);
    if (folded == upper) return keyword;
  }
  return {};
}

size_t SequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::u16string Quoted(std::u16string_view text) { return u"'" + std::u16string(text) + u"'"; }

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

std::set<uint32_t> CheckPatchText(const std::u16string& patchFile, std::string_view bytes,
                                  size_t begin, size_t end, Diagnostics& out) {
  std::set<uint32_t> flagged;
  std::vector<std::u16string> lines;
  std::string_view raw;
  size_t position = begin;
  uint32_t number = 0;
  while (CutLine(bytes, position, end, raw)) {
    ++number;
    if (!IsWellFormedUtf8(raw)) {
      out.Warning(patchFile, number,
                  u"not UTF-8 at byte " +
                      WriteNumber(static_cast<int32_t>(FirstIllFormedByte(raw))) +
                      u" of the line (saved in another encoding?): the run reads such bytes as "
                      u"U+FFFD");
    }
    std::u16string line = Utf8ToUtf16(raw);
    const size_t mark = line.find(u'\uFEFF');
    if (mark != std::u16string::npos) {
      flagged.insert(number);
      out.Warning(patchFile, number,
                  u"byte-order mark (U+FEFF) inside the file, at character " +
                      WriteNumber(static_cast<int32_t>(mark + 1)) +
                      u" (two files pasted together?): the run keeps it as text, so a keyword "
                      u"or key next to it does not match");
    }
    const std::u16string_view trimmed = Trim(line);
    if (trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']' &&
        trimmed.find(u';') == std::u16string_view::npos && !IsKeyword(trimmed)) {
      flagged.insert(number);
      const std::u16string_view meant = MeantKeyword(trimmed);
      std::u16string text = Quoted(trimmed) + u" is not a keyword";
      if (!meant.empty()) {
        text += u" (keywords are case-sensitive and have no blanks inside: " + Quoted(meant) + u")";
      }
      text += u": the run takes it as a line of the section before";
      out.Warning(patchFile, number, text);
    }
    lines.push_back(std::move(line));
  }

  // The header is found only standing alone exactly so; the walk trims it, the search for it
  // does not. Its two lines after it are taken as they are.
  for (size_t i = 0; i < lines.size(); ++i) {
    const uint32_t lineNumber = static_cast<uint32_t>(i + 1);
    if (lines[i] != u"[FileToPatch]") {
      if (Trim(lines[i]) == u"[FileToPatch]") {
        out.Warning(patchFile, lineNumber,
                    u"blanks around '[FileToPatch]': the run finds the header only when it "
                    u"stands alone on its line exactly so");
      }
      continue;
    }
    if (i + 1 < lines.size() && !lines[i + 1].empty() && Trim(lines[i + 1]) != lines[i + 1]) {
      out.Warning(patchFile, lineNumber + 1,
                  u"blanks around the game file's name " + Quoted(lines[i + 1]) +
                      u": they are part of the name the run looks for");
    }
    if (i + 2 < lines.size()) {
      const int32_t keySize = ReadNumber(lines[i + 2]);
      if (keySize != 1 && keySize != 2) {
        out.Warning(patchFile, lineNumber + 2,
                    u"the key size " + Quoted(lines[i + 2]) + u" reads as " + WriteNumber(keySize) +
                        u": it must be 1 or 2 (digits alone), or every Insert, Replace and "
                        u"Remove line fails");
      }
    }
    break;
  }
  return flagged;
}

}  // namespace tavro
