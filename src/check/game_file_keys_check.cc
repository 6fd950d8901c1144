#include "check/game_file_keys_check.h"

#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "content/split_line.h"

namespace tavro {
namespace {

// As the reader (text/utf8_text_file_reader.cc) takes them.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfFileMark = '\x1A';

}  // namespace

void SharedFirstFieldFinder::Feed(std::string_view piece) {
  if (ended_ || found_) return;
  // Old tools ended text files with a 0x1A byte; nothing after it is text.
  const void* mark = std::memchr(piece.data(), kEndOfFileMark, piece.size());
  if (mark != nullptr) {
    piece = piece.substr(0, static_cast<size_t>(static_cast<const char*>(mark) - piece.data()));
  }
  if (started_) {
    Cut(piece);
  } else {
    // Only one mark, at the very start, is skipped: known once three bytes are.
    pending_ += piece;
    if (pending_.size() >= kByteOrderMark.size() || mark != nullptr) {
      started_ = true;
      std::string first = std::exchange(pending_, {});
      if (std::string_view(first).starts_with(kByteOrderMark)) {
        first.erase(0, kByteOrderMark.size());
      }
      Cut(first);
    }
  }
  if (mark != nullptr) ended_ = true;
}

std::optional<SharedFirstField> SharedFirstFieldFinder::Finish() {
  if (!started_) {
    // Fewer bytes than a mark: text.
    started_ = true;
    Cut(std::exchange(pending_, {}));
  }
  // The last line needs no line end.
  if (!found_ && !pending_.empty()) Line(pending_);
  pending_.clear();
  return found_;
}

void SharedFirstFieldFinder::Cut(std::string_view piece) {
  size_t position = 0;
  size_t lf;
  while (!found_ && (lf = piece.find('\n', position)) != std::string_view::npos) {
    std::string_view line = piece.substr(position, lf - position);
    if (!pending_.empty()) {
      pending_ += line;
      line = pending_;
    }
    // CR LF is one line end; any other CR is text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Line(line);
    pending_.clear();
    position = lf + 1;
  }
  if (!found_) pending_ += piece.substr(position);
}

void SharedFirstFieldFinder::Line(std::string_view line) {
  ++number_;
  // The first fields as the file's own bytes: ";" is one byte in UTF-8, and two fields that are
  // the same text are the same bytes.
  const KeyTokens<char> key = SplitKeyTokens(line);
  if (key.count < 2) return;
  const auto [first, added] = firstLineOf_.try_emplace(std::string(key.first), number_);
  if (!added) found_ = SharedFirstField{Utf8ToUtf16(key.first), first->second, number_};
}

void CheckKeySizeOne(ReadableFileSystem& fs, const std::u16string& patchFile, uint32_t keySizeLine,
                     std::u16string_view gameFileName, const std::vector<std::u16string>& gameFiles,
                     Diagnostics* out, SharedFirstFields* looked) {
  SharedFirstFields own;
  SharedFirstFields& known = looked != nullptr ? *looked : own;
  for (const std::u16string& gameFile : gameFiles) {
    auto [at, added] = known.try_emplace(gameFile);
    if (added) {
      // Read in pieces: a game file of a hundred megabytes is not held for this look.
      SharedFirstFieldFinder finder;
      if (fs.ReadInPieces(gameFile, [&](std::string_view piece) { finder.Feed(piece); }) ==
          ReadStatus::kOk) {
        at->second = finder.Finish();
      }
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
