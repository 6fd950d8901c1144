#include "check/game_file_keys_check.h"

#include <unordered_map>

#include "base/utf8.h"
#include "content/split_line.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {

std::optional<SharedFirstField> FindSharedFirstField(std::string_view bytes, size_t begin,
                                                     size_t end) {
  // The first fields as the file's own bytes: ";" is one byte in UTF-8, and two fields that are
  // the same text are the same bytes.
  std::unordered_map<std::string_view, uint32_t> firstLineOf;
  std::string_view line;
  uint32_t number = 0;
  for (size_t position = begin; CutLine(bytes, &position, end, &line);) {
    ++number;
    const KeyTokens<char> key = SplitKeyTokens(line);
    if (key.count < 2) continue;
    const auto [found, added] = firstLineOf.try_emplace(key.first, number);
    if (!added) return SharedFirstField{Utf8ToUtf16(key.first), found->second, number};
  }
  return std::nullopt;
}

void CheckKeySizeOne(FileSystem& fs, const std::u16string& patchFile, uint32_t keySizeLine,
                     std::u16string_view gameFileName, const std::vector<std::u16string>& gameFiles,
                     Diagnostics* out) {
  UTF8TextFileReader reader(fs);
  for (const std::u16string& gameFile : gameFiles) {
    if (!reader.Open(gameFile)) continue;
    const std::optional<SharedFirstField> shared =
        FindSharedFirstField(reader.RawBytes(), reader.UnreadBegin(), reader.UnreadEnd());
    reader.Close();
    if (!shared) continue;
    out->Add(Rule::kKeySizeOneForScripts, patchFile, keySizeLine,
             u"the key size is 1, but lines of " + Quoted(gameFileName) +
                 u" share the first field " + Quoted(shared->field) + u" (its lines " +
                 NumberText(shared->firstLine) + u" and " + NumberText(shared->secondLine) +
                 u"): with a one-field key every Replace and Remove finds only the first line of "
                 u"each script, and an Insert into a script fails; the key size is probably 2");
    return;
  }
}

}  // namespace tavro
