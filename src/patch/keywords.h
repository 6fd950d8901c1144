// The patch format's keywords and what each stands for: the header, the start of a fix, or a
// section whose operation applies to the lines that follow. A keyword is a line of its own,
// exactly so once trimmed. The walk of a patch file and the checker's look at its text both read
// this table, so a new operation's keyword is a row here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/line_operations.h"

namespace tavro {

struct PatchKeyword {
  enum class Meaning : uint8_t { kHeader, kFix, kSection };
  std::u16string_view text;
  Meaning meaning;
  PatchOperation operation = PatchOperation::kNone;  // kSection: the section's operation
};

inline constexpr std::array<PatchKeyword, 6> kPatchKeywords = {{
    {u"[FileToPatch]", PatchKeyword::Meaning::kHeader},
    {u"[Fix]", PatchKeyword::Meaning::kFix},
    {u"[Append]", PatchKeyword::Meaning::kSection, PatchOperation::kAppend},
    {u"[Insert]", PatchKeyword::Meaning::kSection, PatchOperation::kInsert},
    {u"[Replace]", PatchKeyword::Meaning::kSection, PatchOperation::kReplace},
    {u"[Remove]", PatchKeyword::Meaning::kSection, PatchOperation::kRemove},
}};

// The header's keyword, which the header lookup finds on an untrimmed line.
inline constexpr std::u16string_view kHeaderKeyword = kPatchKeywords[0].text;
static_assert(kPatchKeywords[0].meaning == PatchKeyword::Meaning::kHeader);

// The same as the bytes of a UTF-8 file (it is ASCII), for a look for it among lines not decoded
// yet.
inline constexpr auto kHeaderKeywordUtf8Bytes = [] {
  std::array<char, kHeaderKeyword.size()> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(kHeaderKeyword[i]);
  return bytes;
}();
inline constexpr std::string_view kHeaderKeywordUtf8{kHeaderKeywordUtf8Bytes.data(),
                                                     kHeaderKeywordUtf8Bytes.size()};
static_assert([] {
  for (const char16_t c : kHeaderKeyword) {
    if (c >= 0x80) return false;
  }
  return true;
}());

// The keyword that a trimmed line is, or null.
constexpr const PatchKeyword* FindKeyword(std::u16string_view trimmed) {
  for (const PatchKeyword& keyword : kPatchKeywords) {
    if (trimmed == keyword.text) return &keyword;
  }
  return nullptr;
}

// The operation's name as messages give it: its section's keyword without the brackets
// ("Append"); empty for kNone.
constexpr std::u16string_view SectionName(PatchOperation operation) {
  for (const PatchKeyword& keyword : kPatchKeywords) {
    if (keyword.meaning == PatchKeyword::Meaning::kSection && keyword.operation == operation) {
      return keyword.text.substr(1, keyword.text.size() - 2);
    }
  }
  return {};
}

// Every operation has its section's keyword.
static_assert([] {
  for (const LineOperation& row : kLineOperations) {
    if (SectionName(row.operation).empty()) return false;
  }
  return true;
}());

}  // namespace tavro
