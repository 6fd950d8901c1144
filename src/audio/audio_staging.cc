#include "audio/audio_staging.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/string_util.h"
#include "platform/path.h"
#include "search/directory_index.h"
#include "search/file_search.h"

namespace tavro {
namespace {

constexpr std::u16string_view kToDelete = u".ToDelete";
constexpr std::u16string_view kToRename = u".ToRename";

bool IsRemovalEntry(std::u16string_view key) { return EndsWith(key, u"Remove.wav"); }

struct StagingPaths {
  std::u16string patchDirectory;
  std::u16string audioDirectory;

  std::u16string InPatch(std::u16string_view name) const {
    std::u16string path = patchDirectory;
    path += kSeparator;
    path += name;
    return path;
  }
  std::u16string InAudio(std::u16string_view name, std::u16string_view suffix = u"") const {
    std::u16string path = audioDirectory;
    path += kSeparator;
    path += name;
    path += suffix;
    return path;
  }
};

// A recording lies directly in the audio directory: a name with a separator would reach into a
// subdirectory, and through a link there, out of the game directory.
bool HoldsSeparator(std::u16string_view name) {
  for (char16_t c : name) {
    if (c == u'/' || c == u'\\') return true;
  }
  return false;
}

// The entries the staging acts on, in key order, decoded once into one buffer: a big patch
// leaves hundreds of thousands of them, and the passes walk them four times. Names that climb
// out of their directory or reach into a subdirectory come from patch files and are never
// acted on; they are left out here.
class Entries {
 public:
  explicit Entries(const AudioFileMap& map) {
    std::u16string key;
    std::u16string value;
    for (uint32_t position : map.KeyOrder()) {
      map.EntryAt(position, key, value);
      if (!IsConfinedRecordingName(key) || !IsConfinedRecordingName(value)) continue;
      entries_.push_back({names_.size(), key.size(), value.size()});
      names_ += key;
      names_ += value;
    }
  }

  // Calls visit(key, value) for every entry in order; stops at the first visit that returns
  // false, and returns false then.
  template <typename Visit>
  bool ForEach(Visit visit) const {
    const std::u16string_view names = names_;
    for (const Entry& entry : entries_) {
      if (!visit(names.substr(entry.start, entry.keyLength),
                 names.substr(entry.start + entry.keyLength, entry.valueLength))) {
        return false;
      }
    }
    return true;
  }

 private:
  struct Entry {
    size_t start;
    size_t keyLength;
    size_t valueLength;
  };
  std::u16string names_;
  std::vector<Entry> entries_;
};

// Passes 1 to 3; false at the first copy or move that fails. Each search of a pass asks whether
// a name is found below the patch or audio directory; one listing of each answers them all,
// kept in step with the copies and moves made here.
bool BringInAndPark(const StagingPaths& paths, const Entries& entries, FileSystem& fs,
                    DirectoryIndex& patch, DirectoryIndex& audio, StagingFailure* failure) {
  const auto fail = [&](StagingFailure::Step step, std::u16string from, std::u16string to) {
    *failure = {step, std::move(from), std::move(to)};
    return false;
  };
  // A copy never changes what a later search of the patch directory finds, even when that
  // holds the audio directory: the new file has its source's name, which the search has found
  // already, and the names searched hold no separator.
  const bool copied = entries.ForEach([&](std::u16string_view, std::u16string_view value) {
    if (!EndsWith(value, u"Add.wav") || !patch.Finds(value)) return true;
    if (fs.CopyReplacing(paths.InPatch(value), paths.InAudio(value))) return true;
    return fail(StagingFailure::Step::kCopyNew, paths.InPatch(value), paths.InAudio(value));
  });
  if (!copied) return false;
  // The audio directory is listed once the new files are in, at its first search.
  const bool parkedRemoved =
      entries.ForEach([&](std::u16string_view key, std::u16string_view value) {
        if (!IsRemovalEntry(key) || !audio.Finds(value)) return true;
        if (!fs.MoveNoReplace(paths.InAudio(value), paths.InAudio(value, kToDelete))) {
          return fail(StagingFailure::Step::kParkRemoved, paths.InAudio(value),
                      paths.InAudio(value, kToDelete));
        }
        audio.Moved(value, std::u16string(value) + std::u16string(kToDelete));
        return true;
      });
  if (!parkedRemoved) return false;
  return entries.ForEach([&](std::u16string_view key, std::u16string_view value) {
    if (IsRemovalEntry(key) || !audio.Finds(value)) return true;
    if (!fs.MoveNoReplace(paths.InAudio(value), paths.InAudio(value, kToRename))) {
      return fail(StagingFailure::Step::kParkRenamed, paths.InAudio(value),
                  paths.InAudio(value, kToRename));
    }
    audio.Moved(value, std::u16string(value) + std::u16string(kToRename));
    return true;
  });
}

// Pass 4. A move or delete of a parked name that the audio directory does not hold would fail
// and change nothing; it is left out when the listing shows that for certain.
void GiveFinalNames(const StagingPaths& paths, const Entries& entries, FileSystem& fs,
                    DirectoryIndex& audio) {
  std::u16string parked;
  entries.ForEach([&](std::u16string_view key, std::u16string_view value) {
    parked = value;
    if (IsRemovalEntry(key)) {
      parked += kToDelete;
      if (audio.MayExistAtTop(parked) && fs.DeleteFile(paths.InAudio(parked))) {
        audio.Deleted(parked);
      }
    } else {
      parked += kToRename;
      if (audio.MayExistAtTop(parked) &&
          fs.MoveNoReplace(paths.InAudio(parked), paths.InAudio(key))) {
        audio.Moved(parked, key);
      }
    }
    return true;
  });
}

}  // namespace

bool IsConfinedRecordingName(std::u16string_view name) {
  // Without a separator, a name climbs out of its directory only by being "..".
  return !HoldsSeparator(name) && name != u"..";
}

std::u16string AudioDirectory(const std::u16string& gameDirectory) {
  return gameDirectory + std::u16string(kSeparator) + u"audio";
}

bool StagingCheck::RecordingsMayBeStaged() {
  if (!answer_) {
    // The staging acts on recordings in the audio directory and on new ones ("...Add.wav")
    // found below the patch directory. A game without recordings and a patch without new ones
    // leave it nothing to do, whatever the fixes change. Nothing the run does before the
    // staging adds to either directory: backups and temporary files go beside game files,
    // which would have been there already.
    DirectoryIndex audio(fs_, AudioDirectory(gameDirectory_));
    DirectoryIndex patch(fs_, patchDirectory_);
    answer_ = !audio.HoldsNothing() || patch.Finds(u"*Add.wav");
  }
  return *answer_;
}

bool StageAudioFiles(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                     const AudioFileMap& audioFileMap, FileSystem& fs, StagingFailure* failure) {
  const StagingPaths paths{patchDirectory, AudioDirectory(gameDirectory)};
  Entries entries(audioFileMap);
  DirectoryIndex patch(fs, paths.patchDirectory);
  DirectoryIndex audio(fs, paths.audioDirectory);
  if (!BringInAndPark(paths, entries, fs, patch, audio, failure)) return false;
  GiveFinalNames(paths, entries, fs, audio);
  return true;
}

void RestoreAudioFiles(const std::u16string& gameDirectory, FileSystem& fs) {
  const std::u16string audioDirectory = AudioDirectory(gameDirectory);
  for (std::u16string_view pattern : {u"*.ToRename", u"*.ToDelete"}) {
    std::vector<std::u16string> parked;
    SearchFiles(fs, audioDirectory, std::u16string(pattern), true, parked);
    for (const std::u16string& path : parked) {
      fs.MoveNoReplace(path, path.substr(0, path.size() - kToRename.size()));
    }
  }
  std::vector<std::u16string> added;
  SearchFiles(fs, audioDirectory, u"*Add.wav", true, added);
  for (const std::u16string& path : added) fs.DeleteFile(path);
}

}  // namespace tavro
