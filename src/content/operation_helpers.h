// What the line operations share: the key-count check, the failure, the new recording of a line
// written, and the renumbering of a script with the renames it collects.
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
#include "content/recording_names.h"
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

// An operation that acts by the size of the key: a line too short for it is passed over,
// byFirstToken(script) applies a one-token key, bySequence(script, sequence) a two-token one,
// and a key of any other size fails.
template <typename ByFirstToken, typename BySequence>
bool ApplyByKeySize(OperationContext& context, std::u16string_view line, LineFailure* failure,
                    ByFirstToken byFirstToken, BySequence bySequence) {
  if (PassedOverAsShort(context, line)) return true;
  const KeyTokens<char16_t> key = SplitKeyTokens(line);
  switch (context.keyTokenCount) {
    case 1:
      return byFirstToken(key.first);
    case 2:
      return bySequence(key.first, key.second);
    default:
      return Fail(failure, LineFailure::kUnexpectedKeyTokenCount);
  }
}

// The fix's new recording for the line an operation wrote at script/sequence ("...@Add.wav"),
// noted for a caller that asks. Given only by the operations that WantsNewRecording.
inline std::u16string NewRecording(OperationContext& context, std::u16string_view script,
                                   std::u16string_view sequence, std::u16string_view fixId) {
  std::u16string added = AddedAudioFileName(script, sequence, fixId);
  if (context.notes != nullptr) context.notes->newRecording = added;
  if (context.newRecordings != nullptr) context.newRecordings->push_back(added);
  return added;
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

// Which lines a renumbering moves, and which way.
enum class Renumbering : uint8_t {
  kMakeRoom,  // those numbered from the number on, up by one (Insert on a taken key)
  kCloseGap,  // those numbered above it, down by one (Remove)
};

// Renumbers the script's lines (scriptLines, every line with the script's first token, as
// FindLinesWithScript gives them) around number, wherever they stand; a line without a second
// token stays. Only the sequence number's text changes. Numbers wrap as WrapAdd does. When the
// context records audio, moveRecording(oldName, newSequence) hears of every line moved before
// its number changes: the name of the recording it had (a std::u16string), and its new sequence
// number.
template <typename MoveRecording>
void Renumber(OperationContext& context, std::u16string_view script,
              const std::vector<KeyedLines::LineId>& scriptLines, int32_t number,
              Renumbering renumbering, MoveRecording moveRecording) {
  const bool up = renumbering == Renumbering::kMakeRoom;
  SequenceOfLine oldSequence;
  std::u16string oldName;
  for (KeyedLines::LineId scriptLine : scriptLines) {
    if (!oldSequence.Read(context.content, scriptLine)) continue;
    const int32_t oldNumber = oldSequence.Number();
    if (up ? oldNumber < number : oldNumber <= number) continue;
    const std::u16string newSequence = WriteNumber(WrapAdd(oldNumber, up ? 1 : -1));
    if (context.recordAudio) {
      oldName.clear();
      AppendAudioFileName(script, oldSequence.Text(), oldName);
      moveRecording(oldName, newSequence);
    }
    context.content.ReplaceSecondToken(scriptLine, newSequence);
  }
}

}  // namespace tavro
