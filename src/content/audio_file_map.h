// The run-wide map of recording renames (target name -> the file that supplies it), ordered by
// UTF-16 code units, and the builders of recording names.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tavro {

using AudioFileMap = std::map<std::u16string, std::u16string>;

// script + "-" + sequence + ".wav"
std::u16string AudioFileName(std::u16string_view script, std::u16string_view sequence);
// script + "-" + sequence + "." + fixId + "@Add.wav"
std::u16string AddedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                  std::u16string_view fixId);
// script + "-" + sequence + "." + fixId + "@Remove.wav"
std::u16string RemovedAudioFileName(std::u16string_view script, std::u16string_view sequence,
                                    std::u16string_view fixId);

}  // namespace tavro
