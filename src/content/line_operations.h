// The four line operations a patch applies to a game file's content, and their list: what each
// one is called by and what it gives the line it writes. Each returns true on success, and false
// with the reason in *failure when the line cannot be applied: the run stops at such a line. A
// line that is passed over (too short for the key, a key no line holds) is not a failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/audio_file_map.h"
#include "content/keyed_lines.h"

namespace tavro {

// The operation a patch section names: it applies to the lines that follow (none before the
// first section).
enum class PatchOperation : uint8_t { kNone, kAppend, kInsert, kReplace, kRemove };

// What an operation noticed about a line it applied or passed over, for a caller that asks (the
// checker); the player's run asks nothing, and the operations then look up nothing for it.
struct LineNotes {
  bool shorterThanKey = false;       // fewer tokens than the key: the line was passed over
  bool keyNotFound = false;          // Replace, or Remove of a two-token key: no line holds the key
  bool keyInUse = false;             // Append: a line holds the key already; the line goes in again
  bool alreadyThere = false;         // Append, Insert, Replace: the line at the key has this text
  bool renumbered = false;           // Insert, Remove: the script's later lines were renumbered
  std::u16string newRecording;       // the new recording the line takes ("...@Add.wav")
  std::u16string replacedRecording;  // Replace: what supplied the old recording, now deleted
};

struct OperationContext {
  KeyedLines& content;
  int32_t keyTokenCount;
  bool recordAudio;  // whether the recordings' renames are collected in audioFileMap
  AudioFileMap& audioFileMap;
  LineNotes* notes = nullptr;  // filled when set
  // When set, every new recording a line takes is added here: the run takes it from beside the
  // patch file of that line.
  std::vector<std::u16string>* newRecordings = nullptr;
};

enum class LineFailure {
  kKeyInUse,                 // Insert, one-token key: a line already holds it
  kNoScript,                 // Insert, two-token key: no line has the script number
  kNoSequence,               // Insert, two-token key: no line holds the number before it
  kKeyNotInUse,              // Remove, one-token key: no line holds it
  kUnexpectedKeyTokenCount,  // the patch file's key is neither one nor two tokens
};

bool Append(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* failure);
bool Insert(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* failure);
bool Replace(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
             LineFailure* failure);
bool Remove(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
            LineFailure* failure);

// The list of the operations, in the order of PatchOperation: a new operation is a function of
// the signature above and a row here (and its keyword, patch/keywords.h).
struct LineOperation {
  PatchOperation operation;
  bool (*apply)(OperationContext& context, std::u16string_view line, std::u16string_view fixId,
                LineFailure* failure);
  // Whether the line it writes takes the fix's new recording ("...@Add.wav") under a two-token
  // key, the recording the patch folder is then expected to bring.
  bool wantsNewRecording;
  // Whether it writes its line into the game file (Remove only takes one out).
  bool writesLine;
  // Whether it finds a line of the game file by the line's key, which then needs a key size the
  // game file's keys have (Append only adds its line at the end).
  bool findsLineByKey;
  // Whether it renames or deletes recordings of the game's own lines (renumbering, replacing or
  // removing lines), so that a run without the game's recordings would leave them wrong.
  bool movesRecordings;
};
inline constexpr std::array<LineOperation, 4> kLineOperations = {{
    {PatchOperation::kAppend, &Append, true, true, false, false},
    {PatchOperation::kInsert, &Insert, true, true, true, true},
    {PatchOperation::kReplace, &Replace, true, true, true, true},
    {PatchOperation::kRemove, &Remove, false, false, true, true},
}};

// The row of operation; null for kNone.
constexpr const LineOperation* FindLineOperation(PatchOperation operation) {
  const size_t row = static_cast<size_t>(operation) - 1;
  return row < kLineOperations.size() ? &kLineOperations[row] : nullptr;
}
static_assert([] {
  for (size_t row = 0; row < kLineOperations.size(); ++row) {
    if (static_cast<size_t>(kLineOperations[row].operation) != row + 1) return false;
  }
  return true;
}());

// Whether the line that operation writes takes a new recording (see LineOperation).
constexpr bool WantsNewRecording(PatchOperation operation) {
  const LineOperation* const row = FindLineOperation(operation);
  return row != nullptr && row->wantsNewRecording;
}

// Whether that operation writes its line, finds a line by key, moves the game's recordings
// (LineOperation).
constexpr bool WritesLine(PatchOperation operation) {
  const LineOperation* const row = FindLineOperation(operation);
  return row != nullptr && row->writesLine;
}
constexpr bool FindsLineByKey(PatchOperation operation) {
  const LineOperation* const row = FindLineOperation(operation);
  return row != nullptr && row->findsLineByKey;
}
constexpr bool MovesRecordings(PatchOperation operation) {
  const LineOperation* const row = FindLineOperation(operation);
  return row != nullptr && row->movesRecordings;
}

// Applies operation to the line, as the operation's own function does; kNone changes nothing.
inline bool ApplyLineOperation(PatchOperation operation, OperationContext& context,
                               std::u16string_view line, std::u16string_view fixId,
                               LineFailure* failure) {
  const LineOperation* const row = FindLineOperation(operation);
  return row == nullptr || row->apply(context, line, fixId, failure);
}

}  // namespace tavro
