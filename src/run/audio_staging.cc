/*
 * Puts a patch set's audio files in place in the game's audio folder in two phases. BringInAndPark
 * copies the added sounds in and parks each file to be removed or renamed under a suffixed name.
 * Only when every copy and move of that phase succeeded does GiveFinalNames delete the parked
 * removals and give the parked renames their keys' names. A failure in the first phase restores
 * the game files, then RestoreAudioFiles moves each parked file back and deletes the added sounds.
 * Map entries whose key or value has a '..' component are dropped before either phase.
 */
#include "run/audio_staging.h"

#include <vector>

#include "platform/path.h"
#include "run/file_search.h"
#include "run/patch_run.h"

namespace tavro {
namespace {

// Both suffixes are nine characters long, so RestoreAudioFiles strips either one by kToRename's
// length.
constexpr std::u16string_view kToDelete = u".ToDelete";
constexpr std::u16string_view kToRename = u".ToRename";

bool EndsWith(std::u16string_view name, std::u16string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// A key ending in Remove.wav marks its value as a file to delete; any other key is the final name
// its value is renamed to.
bool IsRemovalEntry(const std::u16string& key) { return EndsWith(key, u"Remove.wav"); }

// True when a search of directory for name finds at least one file.
bool Found(FileSystem& fs, const std::u16string& directory, const std::u16string& name) {
  std::vector<std::u16string> results;
  SearchFiles(fs, directory, name, true, results);
  return !results.empty();
}

struct StagingPaths {
  std::u16string patchDirectory;
  std::u16string audioDirectory;

  std::u16string InPatch(const std::u16string& name) const {
    return patchDirectory + std::u16string(kSeparator) + name;
  }
  std::u16string InAudio(std::u16string_view name, std::u16string_view suffix = u"") const {
    std::u16string path = audioDirectory;
    path += kSeparator;
    path += name;
    path += suffix;
    return path;
  }
};

// Passes 1 to 3; false at the first copy or move that fails.
bool BringInAndPark(const StagingPaths& paths, const AudioFileMap& map, FileSystem& fs) {
  // Pass 1: each value ending in Add.wav that exists in the patch folder is copied into the audio
  // folder, replacing a file of that name there.
  for (const auto& [key, value] : map) {
    if (!EndsWith(value, u"Add.wav") || !Found(fs, paths.patchDirectory, value)) continue;
    if (!fs.CopyReplacing(paths.InPatch(value), paths.InAudio(value))) return false;
  }
  // Pass 2: each removal entry's value present in the audio folder is parked as name.ToDelete.
  for (const auto& [key, value] : map) {
    if (!IsRemovalEntry(key) || !Found(fs, paths.audioDirectory, value)) continue;
    if (!fs.MoveNoReplace(paths.InAudio(value), paths.InAudio(value, kToDelete))) return false;
  }
  // Pass 3: every other value present is parked as name.ToRename. Parking all of them before any
  // rename lets names be swapped: for {a.wav: b.wav, b.wav: a.wav} both files are parked, then
  // b.wav.ToRename becomes a.wav and a.wav.ToRename becomes b.wav.
  for (const auto& [key, value] : map) {
    if (IsRemovalEntry(key) || !Found(fs, paths.audioDirectory, value)) continue;
    if (!fs.MoveNoReplace(paths.InAudio(value), paths.InAudio(value, kToRename))) return false;
  }
  return true;
}

// Runs only once all three passes succeeded: removals lose their parked file, and every other
// entry's parked file takes its key's name.
void GiveFinalNames(const StagingPaths& paths, const AudioFileMap& map, FileSystem& fs) {
  for (const auto& [key, value] : map) {
    if (IsRemovalEntry(key)) {
      fs.DeleteFile(paths.InAudio(value, kToDelete));
    } else {
      fs.MoveNoReplace(paths.InAudio(value, kToRename), paths.InAudio(key));
    }
  }
}

}  // namespace

// Splits name at both '/' and '\' and reports whether any component is exactly "..": "a/../b.wav"
// gives true, "..b.wav" false. The loop runs while start <= size, so the last component is tested
// even when it is empty after a trailing separator.
bool HasParentComponent(std::u16string_view name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"/\\", start);
    if (end == std::u16string_view::npos) end = name.size();
    if (name.substr(start, end - start) == u"..") return true;
    start = end + 1;
  }
  return false;
}

bool StageAudioFiles(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                     const AudioFileMap& audioFileMap, FileSystem& fs, Log& log) {
  // Names come from patch files; one that climbs out of its directory is never acted on.
  AudioFileMap map;
  for (const auto& [key, value] : audioFileMap) {
    if (!HasParentComponent(key) && !HasParentComponent(value)) map.emplace(key, value);
  }

  // The audio folder is the game directory's "audio" subfolder; RestoreAudioFiles builds the same
  // path.
  const StagingPaths paths{patchDirectory, gameDirectory + std::u16string(kSeparator) + u"audio"};
  if (BringInAndPark(paths, map, fs)) {
    GiveFinalNames(paths, map, fs);
    return true;
  }

  log.Line(u"!! An error occured during the patch process! The patch will be aborted!");
  log.Line(u"!! Restoring changed game files.......................");
  RestoreGameFiles(gameDirectory, fs, log);
  log.Line(u"!! Restoring audio files.......................");
  RestoreAudioFiles(gameDirectory, fs);
  log.EndLine();
  log.Line(u"!! The patch couldn't be applied to your system!");
  log.WaitForKey();
  return false;
}

void RestoreAudioFiles(const std::u16string& gameDirectory, FileSystem& fs) {
  const std::u16string audioDirectory = gameDirectory + std::u16string(kSeparator) + u"audio";
  // Each parked file, under either suffix, goes back to the name before it: "x.wav.ToDelete"
  // becomes "x.wav".
  for (std::u16string_view pattern : {u"*.ToRename", u"*.ToDelete"}) {
    std::vector<std::u16string> parked;
    SearchFiles(fs, audioDirectory, std::u16string(pattern), true, parked);
    for (const std::u16string& path : parked) {
      fs.MoveNoReplace(path, path.substr(0, path.size() - kToRename.size()));
    }
  }
  // Then every file ending in Add.wav in the audio folder is deleted, the copies pass 1 made among
  // them.
  std::vector<std::u16string> added;
  SearchFiles(fs, audioDirectory, u"*Add.wav", true, added);
  for (const std::u16string& path : added) fs.DeleteFile(path);
}

}  // namespace tavro
