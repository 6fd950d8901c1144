// The names of recordings and what each kind of name means: a line's recording
// ("script-sequence.wav"), a fix's new recording ("...@Add.wav") and the name under which a fix
// lists an old recording to delete ("...@Remove.wav"), and the parking names the staging moves
// recordings to on the way ("....ToRename", "....ToDelete"). The operations build these names and
// the staging, the run and the checker recognise them, so both read them from here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavro {

// The end of every recording's name.
inline constexpr std::u16string_view kRecordingEnd = u".wav";
// What follows the fix ID in a fix's new recording, and in the name of an old one it deletes.
inline constexpr std::u16string_view kNewRecordingSuffix = u"@Add.wav";
inline constexpr std::u16string_view kRemovalSuffix = u"@Remove.wav";
// How the staging tells those names: by their end without the "@", as it always has, so a name
// the fix's form would not give is taken alike.
inline constexpr std::u16string_view kNewRecordingEnd = u"Add.wav";
inline constexpr std::u16string_view kRemovalEnd = u"Remove.wav";
static_assert(kNewRecordingSuffix.ends_with(kNewRecordingEnd));
static_assert(kRemovalSuffix.ends_with(kRemovalEnd));
static_assert(kNewRecordingEnd.ends_with(kRecordingEnd));
// File search patterns: every recording, and every new one.
inline constexpr std::u16string_view kAnyRecordingPattern = u"*.wav";
inline constexpr std::u16string_view kAnyNewRecordingPattern = u"*Add.wav";
static_assert(kAnyRecordingPattern.substr(1) == kRecordingEnd);
static_assert(kAnyNewRecordingPattern.substr(1) == kNewRecordingEnd);
// Appended to a recording parked on its way to a new name, or to its deletion.
inline constexpr std::u16string_view kRenameParkingSuffix = u".ToRename";
inline constexpr std::u16string_view kDeleteParkingSuffix = u".ToDelete";
// Appended to a recording brought back from the kept files, on its way to its name.
inline constexpr std::u16string_view kRestoreParkingSuffix = u".ToRestore";

// script + "-" + sequence + ".wav"
std::u16string AudioFileName(std::u16string_view script, std::u16string_view sequence);
// The same, appended to out (renumbering builds one for every line it moves).
void AppendAudioFileName(std::u16string_view script, std::u16string_view sequence,
                         std::u16string& out);
// script + "-" + sequence + "." + fixId + "@Add.wav"
std::u16string AddedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                  std::u16string_view fixId);
// script + "-" + sequence + "." + fixId + "@Remove.wav"
std::u16string RemovedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                    std::u16string_view fixId);

// Whether name is a new recording a patch brings ("...Add.wav").
inline bool IsNewRecordingName(std::u16string_view name) {
  return name.ends_with(kNewRecordingEnd);
}
// Whether a key of the recording map names an old recording to delete ("...Remove.wav").
inline bool IsRemovalName(std::u16string_view key) { return key.ends_with(kRemovalEnd); }

// What a recording parked for its deletion, or for its new name, has appended.
inline std::u16string_view ParkingSuffix(bool forRemoval) {
  return forRemoval ? kDeleteParkingSuffix : kRenameParkingSuffix;
}
// The name a recording is parked under.
inline std::u16string ParkingName(std::u16string_view name, bool forRemoval) {
  std::u16string parked(name);
  parked += ParkingSuffix(forRemoval);
  return parked;
}
// The recording's name without the parking suffixes it ends with: ".ToRestore" and ".ToRename"
// taken off first, then ".ToDelete".
inline std::u16string_view UnparkedName(std::u16string_view name) {
  for (std::u16string_view parking :
       {kRestoreParkingSuffix, kRenameParkingSuffix, kDeleteParkingSuffix}) {
    if (name.ends_with(parking)) name.remove_suffix(parking.size());
  }
  return name;
}

}  // namespace tavro
