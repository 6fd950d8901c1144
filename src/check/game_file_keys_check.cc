#include "check/game_file_keys_check.h"

#include <algorithm>
#include <limits>

#include "base/digest.h"
#include "base/utf8.h"
#include "content/split_line.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {
namespace {

// The first fields seen, by open addressing over the file's bytes: each slot a part of the
// field's digest, where the field lies in the bytes and the line it was first seen on (0: empty).
// Sized once for the file's lines, half full at most: no allocation per line, no rehash, and
// slots small enough that a table for a million lines stays at 32 MB.
class FirstFields {
 public:
  FirstFields(std::string_view bytes, size_t lines) : bytes_(bytes) {
    size_t size = 1024;
    while (size < 2 * lines) size *= 2;
    slots_.resize(size);
  }

  // The line the field (a view into the bytes) was seen on before, or 0 after noting it for
  // line.
  uint32_t SeenOrAdd(std::string_view field, uint32_t line) {
    const uint64_t digest = Digest(field);
    const uint32_t tag = static_cast<uint32_t>(digest >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = digest & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.line == 0) {
        slot = {tag, static_cast<uint32_t>(field.data() - bytes_.data()),
                static_cast<uint32_t>(field.size()), line};
        return 0;
      }
      if (slot.tag == tag && bytes_.substr(slot.offset, slot.length) == field) return slot.line;
    }
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t offset = 0;  // game files are far below 4 GB: the run holds one in memory
    uint32_t length = 0;
    uint32_t line = 0;
  };

  std::string_view bytes_;
  std::vector<Slot> slots_;
};

}  // namespace

std::optional<SharedFirstField> FindSharedFirstField(std::string_view bytes, size_t begin,
                                                     size_t end) {
  // The first fields as the file's own bytes: ";" is one byte in UTF-8, and two fields that are
  // the same text are the same bytes.
  const std::string_view text = bytes.substr(begin, end - begin);
  // The table notes where fields lie in 32 bits: a text of 4 GB is no game file.
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  FirstFields seen(bytes, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::string_view line;
  uint32_t number = 0;
  for (size_t position = begin; CutLine(bytes, &position, end, &line);) {
    ++number;
    const KeyTokens<char> key = SplitKeyTokens(line);
    if (key.count < 2) continue;
    if (const uint32_t first = seen.SeenOrAdd(key.first, number); first != 0) {
      return SharedFirstField{Utf8ToUtf16(key.first), first, number};
    }
  }
  return std::nullopt;
}

void CheckKeySizeOne(FileSystem& fs, const std::u16string& patchFile, uint32_t keySizeLine,
                     std::u16string_view gameFileName, const std::vector<std::u16string>& gameFiles,
                     Diagnostics* out, SharedFirstFields* looked) {
  SharedFirstFields own;
  SharedFirstFields& known = looked != nullptr ? *looked : own;
  UTF8TextFileReader reader(fs);
  for (const std::u16string& gameFile : gameFiles) {
    const auto [at, added] = known.try_emplace(gameFile);
    // The reader's own cut of the file into lines (a byte-order mark skipped, nothing after an
    // end-of-file byte), as the run reads it; a file it cannot read tells nothing here.
    if (added && reader.Open(gameFile)) {
      at->second =
          FindSharedFirstField(reader.RawBytes(), reader.UnreadBegin(), reader.UnreadEnd());
      reader.Close();
    }
    const std::optional<SharedFirstField>& shared = at->second;
    if (!shared) continue;
    out->Add(Rule::kKeySizeOneForScripts, patchFile, keySizeLine,
             u"the key size is 1, but lines of " + Quoted(gameFileName) +
                 u" share the first field " + Quoted(shared->field) + u" (its lines " +
                 NumberText(shared->firstLine) + u" and " + NumberText(shared->secondLine) +
                 u"): with a one-field key every Replace and Remove would find only the first "
                 u"line of each script, and an Insert into a script would fail; the key size "
                 u"is probably 2");
    return;
  }
}

}  // namespace tavro
