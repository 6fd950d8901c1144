// Applies patch files to the game: reads one, finds every copy of its game file, backs each copy
// up beside itself as ".old", applies the fixes in memory and writes the result back.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "content/audio_file_map.h"
#include "content/game_file_content.h"
#include "log/log.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "search/file_search.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {

class Patcher {
 public:
  Patcher(std::u16string patchDirectory, std::u16string gameDirectory, FileSystem& fs, Log& log);

  // 0 when the patch file was applied to every copy of its game file, -1 (after writing what
  // went wrong) otherwise.
  int32_t ProcessPatchFile(const std::u16string& patchFilePath);

  // Runs one operation line on the game file in hand; negative on failure.
  int32_t ApplyOperation(std::u16string_view line, int32_t kind, std::u16string_view fixId);

  // From this many lines on, a patch file is checked while its game files are looked up and
  // the first one is read.
  static constexpr size_t kLookAheadFromLines = 20000;

  // The recording renames collected from every patch file so far.
  const AudioFileMap& GetAudioFileMap() const { return audioFileMap_; }

 private:
  // opened: whether reader_ already opened the game file ahead; unset to open it here.
  bool PatchGameFile(const std::u16string& gameFile, const PatchSteps& steps,
                     std::optional<bool> opened);
  bool WriteBackup(const std::u16string& gameFile, std::string_view originalBytes);
  void ReportSyntaxError(const std::u16string& patchFilePath);
  bool RecordingsMayBeStaged();

  FileSystem& fs_;
  std::u16string gameDirectory_;
  std::u16string patchDirectory_;
  Log& log_;
  PatchFile patchFile_;
  GameFileContent gameFileContent_;
  AudioFileMap audioFileMap_;
  int32_t keyTokenCount_ = -1;
  UTF8TextFileReader reader_;
  UTF8TextFileWriter writer_;
  int32_t recordAudio_ = 0;
  // Whether the audio staging can find anything to act on; found out once, when first needed.
  std::optional<bool> recordingsMayBeStaged_;
  // Game files backed up during this run: their first backup holds the bytes from before the
  // run, and a later patch file of the same run must not overwrite it.
  std::set<std::u16string> backedUp_;
  // The game directory's listings: every patch file searches it for its game file, and the
  // only files created in it meanwhile are the backups written here.
  ListingCache gameListings_;
};

}  // namespace tavro
