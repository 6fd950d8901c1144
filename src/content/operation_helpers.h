// What the line operations share: the key-count check, the failure and the renames that
// renumbering collects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/audio_file_map.h"
#include "content/keyed_lines.h"
#include "content/line_operations.h"
#include "content/number_text.h"
#include "content/split_line.h"

namespace tavro {

// A line too short for the key is dropped silently. The count is compared unsigned, so a
// negative keyTokenCount (no header read yet) is larger than every token count.
bool HasFewerTokensThanKey(size_t tokenCount, int32_t keyTokenCount);
// The same test on a patch line, counting its tokens only as far as the key needs.
bool IsShorterThanKey(std::u16string_view line, int32_t keyTokenCount);

// IsShorterThanKey, noted in the context's notes when it asks for them.
inline bool PassedOverAsShort(const OperationContext& context, std::u16string_view line) {
  if (!IsShorterThanKey(line, context.keyTokenCount)) return false;
  if (context.notes != nullptr) context.notes->shorterThanKey = true;
  return true;
}

// Sets the reason of a failed operation and returns false.
inline bool Fail(LineFailure* failure, LineFailure reason) {
  *failure = reason;
  return false;
}

// A script line's sequence number while a script is renumbered: as ReadNumber reads its second
// token. A plain number (most lines) is read off the line's key without its text, which only the
// recording's name needs.
class SequenceOfLine {
 public:
  // False when the line has fewer than two tokens.
  bool Read(const KeyedLines& content, KeyedLines::LineId line) {
    plain_ = content.PlainSecondNumber(line, &number_);
    if (plain_) return true;
    if (!content.SecondToken(line, token_)) return false;
    number_ = ReadNumber(token_);
    return true;
  }
  int32_t Number() const { return number_; }
  // The second token as the line writes it.
  const std::u16string& Text() {
    if (plain_) token_ = WriteNumber(number_);
    return token_;
  }

 private:
  int32_t number_ = 0;
  bool plain_ = false;
  std::u16string token_;
};

// The recordings one Insert or Remove moves: collected apart while the lines are renumbered, so
// that every rename reads the run's map as it was, and written to it at the end. A later rename
// of the same name replaces an earlier one. All names lie in one buffer: a renumbering moves
// hundreds of recordings.
class Renames {
 public:
  // Renames the recording of script's line numbered sequence to take source.
  void Add(std::u16string_view script, std::u16string_view sequence, std::u16string_view source) {
    const size_t start = names_.size();
    AppendAudioFileName(script, sequence, names_);
    const size_t nameLength = names_.size() - start;
    names_.append(source);
    renames_.push_back({start, nameLength, source.size()});
  }
  void Add(std::u16string_view name, std::u16string_view source) {
    renames_.push_back({names_.size(), name.size(), source.size()});
    names_.append(name).append(source);
  }
  // Erases every renamed name from the run's map.
  void EraseFrom(AudioFileMap& audioFileMap) const {
    const std::u16string_view names = names_;
    for (const Rename& r : renames_) audioFileMap.Erase(names.substr(r.start, r.nameLength));
  }
  // Writes every rename into the run's map, replacing existing values.
  void MergeInto(AudioFileMap& audioFileMap) const {
    const std::u16string_view names = names_;
    for (const Rename& r : renames_) {
      audioFileMap.Set(names.substr(r.start, r.nameLength),
                       names.substr(r.start + r.nameLength, r.sourceLength));
    }
  }

 private:
  struct Rename {
    size_t start;
    size_t nameLength;
    size_t sourceLength;
  };
  std::u16string names_;
  std::vector<Rename> renames_;
};

}  // namespace tavro
