// How the content keeps wide text: as bytes, in UTF-8 extended so that an unpaired surrogate gets
// a form of its own (the three bytes its code unit would take as a character). The form is
// one-to-one, so two texts are equal exactly when their stored bytes are, and a game file that
// is well-formed UTF-8 is stored as its own bytes. Writing maps an unpaired surrogate to U+FFFD,
// as the text writer does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace tavro {

// The stored form is the codec's UTF-8 with surrogates kept (base/utf8.h). The three below run
// for every line the content takes or gives, so they call it straight from here.

// Appends the stored form of text; returns whether text holds an unpaired surrogate.
inline bool AppendStoredText(std::u16string_view text, std::string* out) {
  return AppendEncodedUtf8<Utf8Form::kSurrogatesKept>(text, out);
}
// Appends the wide text that stored (a stored form) stands for.
inline void AppendWideText(std::string_view stored, std::u16string* out) {
  AppendDecodedUtf8<Utf8Form::kSurrogatesKept>(stored, out);
}
inline std::u16string WideText(std::string_view stored) {
  std::u16string text;
  AppendWideText(stored, &text);
  return text;
}

// Appends what the text writer writes for the text that stored stands for: stored itself, with
// each unpaired surrogate as EF BF BD.
void AppendWrittenForm(std::string_view stored, std::string* out);

// Whether bytes are well-formed UTF-8, which the reader decodes into text whose stored form is
// bytes itself. Anything else decodes with replacement characters and must be stored anew.
bool IsWellFormedUtf8(std::string_view bytes);

// Whether stored (a stored form) stands for text. Unequal texts mostly differ early, so the
// comparison stops at the first unit that differs instead of decoding the whole line.
bool StoredEquals(std::string_view stored, std::u16string_view text);

// Compares two stored forms by the UTF-16 code units they stand for (ordinal order).
int CompareAsWide(std::string_view a, std::string_view b);

// A hash of stored bytes for the content's tables.
uint64_t HashBytes(std::string_view bytes);

}  // namespace tavro
