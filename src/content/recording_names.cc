/*
 * Builds the recording names the header declares: a line's own name, a fix's new recording and the
 * old one it lists for deletion. The three that return a string go through KeyedName, which sizes
 * the result once before appending. AppendAudioFileName writes the same text as AudioFileName into
 * the caller's buffer.
 */
#include "content/recording_names.h"

#include <initializer_list>

namespace tavro {
namespace {

// script + "-" + sequence + tail
std::u16string KeyedName(std::u16string_view script, std::u16string_view sequence,
                         std::initializer_list<std::u16string_view> tail) {
  std::u16string name;
  // The 1 counts the "-". For example, script "ab", sequence "003" and tail {".wav"} reserve
  // 2+1+3+4 = 10 units.
  size_t size = script.size() + 1 + sequence.size();
  for (std::u16string_view piece : tail) size += piece.size();
  name.reserve(size);
  name.append(script).append(u"-").append(sequence);
  for (std::u16string_view piece : tail) name.append(piece);
  return name;
}

}  // namespace

std::u16string AudioFileName(std::u16string_view script, std::u16string_view sequence) {
  return KeyedName(script, sequence, {kRecordingEnd});
}

void AppendAudioFileName(std::u16string_view script, std::u16string_view sequence,
                         std::u16string& out) {
  out.append(script).append(u"-").append(sequence).append(kRecordingEnd);
}

std::u16string AddedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                  std::u16string_view fixId) {
  return KeyedName(script, sequence, {u".", fixId, kNewRecordingSuffix});
}

std::u16string RemovedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                    std::u16string_view fixId) {
  return KeyedName(script, sequence, {u".", fixId, kRemovalSuffix});
}

}  // namespace tavro
