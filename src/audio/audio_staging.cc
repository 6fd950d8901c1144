#include "audio/audio_staging.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/string_util.h"
#include "content/recording_names.h"
#include "content/stored_text.h"
#include "platform/path.h"
#include "search/file_search.h"
#include "search/tree_model.h"

namespace tavro {
namespace {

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

// The entries the staging may act on, in key order, decoded once into one buffer: those whose
// value a search of the two folders could find. A big patch leaves hundreds of thousands of
// entries, most of them naming recordings the game does not have, on which every pass would
// pass over. Names that climb out of their directory or reach into a subdirectory come from
// patch files and are never acted on; they are left out here.
class Entries {
 public:
  Entries(const AudioFileMap& map, const std::vector<uint32_t>& positions) {
    std::u16string key;
    std::u16string value;
    for (uint32_t position : positions) {
      map.EntryAt(position, &key, &value);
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

constexpr std::u16string_view kInTheWay = u"a file of that name is already there";

// Plays passes 1 to 4 on models of the two folders and writes down each step that would change
// something; false at the first step that could not be done.
class Planner {
 public:
  Planner(const StagingPaths& paths, FileSystem& fs, StagingPlan* plan, StagingFailure* failure)
      : paths_(paths),
        patch_(fs, paths.patchDirectory),
        audio_(fs, paths.audioDirectory),
        sameFolder_(SameFolder(fs, paths.patchDirectory, paths.audioDirectory)),
        plan_(*plan),
        failure_(*failure) {}

  bool Plan(const AudioFileMap& map) {
    // A pass acts on an entry only when a search finds its value: in the audio folder (passes 2
    // and 3, where pass 1 adds only names found below the patch folder) or, for a new
    // recording, below the patch folder (pass 1), and pass 4 only on what they parked. So only
    // entries whose value is the name of something listed there are walked, and those whose
    // value is a pattern that matches by its end.
    std::deque<std::string> stored;
    std::unordered_set<std::string_view> names;
    const auto take = [&](std::u16string_view name) {
      AppendStoredText(name, &stored.emplace_back());
      names.insert(stored.back());
    };
    audio_.ForEachName(take);
    patch_.ForEachName([&](std::u16string_view name) {
      if (IsNewRecordingName(name)) take(name);
    });
    return Plan(Entries(map, map.KeyOrderWhere([&](std::string_view value) {
      return (!value.empty() && value.front() == '*') || names.count(value) != 0;
    })));
  }

 private:
  bool Plan(const Entries& entries) {
    // Pass 1. A copy never changes what a later search of the patch folder finds, even when that
    // holds the audio folder: the new file has its source's name, which the search has found
    // already, and the names searched hold no separator.
    const bool copied = entries.ForEach([&](std::u16string_view, std::u16string_view value) {
      if (!IsNewRecordingName(value) || !patch_.Finds(value)) return true;
      if (!patch_.IsFileAtTop(value)) {
        return Fail(StagingFailure::Kind::kCopy, paths_.InPatch(value), paths_.InAudio(value),
                    u"it is not a file at the top of the patch folder");
      }
      // A patch folder that is the audio folder holds the new recording where it belongs.
      if (sameFolder_) return true;
      if (audio_.TakenAtTop(value)) {
        return Fail(StagingFailure::Kind::kCopy, paths_.InPatch(value), paths_.InAudio(value),
                    kInTheWay);
      }
      plan_.copies.emplace_back(value);
      audio_.PlayAdd(value);
      return true;
    });
    if (!copied) return false;
    // Passes 2 and 3: what is to be deleted, then what is to be renamed, out of the way.
    for (const bool removals : {true, false}) {
      const bool parked = entries.ForEach([&](std::u16string_view key, std::u16string_view value) {
        if (IsRemovalName(key) != removals || !audio_.Finds(value)) return true;
        const std::u16string to = ParkingName(value, removals);
        if (!audio_.IsFileAtTop(value)) {
          return Fail(StagingFailure::Kind::kMove, paths_.InAudio(value), paths_.InAudio(to),
                      u"it is not a file at the top of the audio folder");
        }
        if (audio_.TakenAtTop(to)) {
          return Fail(StagingFailure::Kind::kMove, paths_.InAudio(value), paths_.InAudio(to),
                      kInTheWay);
        }
        plan_.parks.push_back({std::u16string(value), to});
        audio_.PlayMove(value, to);
        parked_.insert(to);
        return true;
      });
      if (!parked) return false;
    }
    // Pass 4, for the recordings parked here: a parked name that is not there any more (an
    // entry whose recording another entry has taken already) has nothing to give, and a file
    // that merely has a parking name is not this staging's to move.
    return entries.ForEach([&](std::u16string_view key, std::u16string_view value) {
      const bool removal = IsRemovalName(key);
      const std::u16string parked = ParkingName(value, removal);
      if (removal) {
        if (parked_.count(parked) == 0 || !audio_.IsFileAtTop(parked)) return true;
        plan_.finals.push_back({parked, {}});
        audio_.PlayDelete(parked);
        return true;
      }
      if (parked_.count(parked) == 0 || !audio_.IsFileAtTop(parked)) return true;
      // A recording already at the final name that nothing moves away would keep it, and the
      // line would play the wrong one.
      if (audio_.TakenAtTop(key)) {
        return Fail(StagingFailure::Kind::kMove, paths_.InAudio(parked), paths_.InAudio(key),
                    u"the recording '" + paths_.InAudio(key) +
                        u"' is already there and no line of the patch moves it away");
      }
      plan_.finals.push_back({parked, std::u16string(key)});
      audio_.PlayMove(parked, key);
      return true;
    });
  }

  bool Fail(StagingFailure::Kind kind, std::u16string from, std::u16string to,
            std::u16string_view reason) {
    failure_ = {kind, std::move(from), std::move(to), std::u16string(reason)};
    return false;
  }

  const StagingPaths& paths_;
  TreeModel patch_;
  TreeModel audio_;
  // The patch folder is the audio folder, however spelled: a new recording is where it belongs.
  bool sameFolder_;
  StagingPlan& plan_;
  StagingFailure& failure_;
  std::unordered_set<std::u16string> parked_;
};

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
    // found below the patch directory. A game without recordings (an empty audio directory, or
    // none at all) and a patch without new ones leave it nothing to do, whatever the fixes
    // change: every search of passes 2 and 3 finds nothing, and pass 4 only names what they
    // parked. Nothing the run does before the staging adds to either directory: backups and
    // temporary files go beside game files, which would have been there already.
    answer_ = TreeModel(fs_, AudioDirectory(gameDirectory_)).Finds(u"*.*") ||
              TreeModel(fs_, patchDirectory_).Finds(kAnyNewRecordingPattern);
  }
  return *answer_;
}

bool PlanStaging(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                 const AudioFileMap& audioFileMap, FileSystem& fs, StagingPlan* plan,
                 StagingFailure* failure) {
  *plan = StagingPlan();
  const StagingPaths paths{patchDirectory, AudioDirectory(gameDirectory)};
  Planner planner(paths, fs, plan, failure);
  if (planner.Plan(audioFileMap)) return true;
  *plan = StagingPlan();
  return false;
}

bool BringInAndPark(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                    const StagingPlan& plan, FileSystem& fs, StagingProgress* done,
                    StagingFailure* failure) {
  const StagingPaths paths{patchDirectory, AudioDirectory(gameDirectory)};
  *done = StagingProgress();
  for (const std::u16string& name : plan.copies) {
    if (!fs.CopyReplacing(paths.InPatch(name), paths.InAudio(name))) {
      *failure = {StagingFailure::Kind::kCopy, paths.InPatch(name), paths.InAudio(name),
                  fs.LastErrorText()};
      return false;
    }
    ++done->copies;
  }
  for (const StagingPlan::Move& restore : plan.restores) {
    // A second name costs no copy; a file system without links gets a copy.
    const std::u16string from =
        gameDirectory + std::u16string(kSeparator) + WithNativeSeparators(restore.from);
    const std::u16string to = paths.InAudio(restore.to);
    // A read-only kept file is copied: a second name would share the attribute with it.
    const bool link = !fs.IsReadOnly(from) && fs.LinkReplacingUnflushed(from, to);
    if (!link && !fs.CopyReplacing(from, to)) {
      *failure = {StagingFailure::Kind::kCopy, from, to, fs.LastErrorText()};
      return false;
    }
    ++done->restores;
  }
  for (const StagingPlan::Move& park : plan.parks) {
    if (!fs.MoveNoReplace(paths.InAudio(park.from), paths.InAudio(park.to))) {
      *failure = {StagingFailure::Kind::kMove, paths.InAudio(park.from), paths.InAudio(park.to),
                  fs.LastErrorText()};
      return false;
    }
    ++done->parks;
  }
  return true;
}

namespace {

// Tells whether a step's file may be there, from one listing where the folder is not as the
// plan left it, and follows the steps' own moves and deletes.
class StepFiles {
 public:
  StepFiles(FileSystem& fs, const std::u16string& audioDirectory, StagingFolder folder)
      : fs_(fs), audioDirectory_(audioDirectory), listFirst_(folder == StagingFolder::kListFirst) {}
  bool MayBeThere(std::u16string_view name) {
    if (!listFirst_) return true;
    // Listed at the first step, so that a plan without steps lists nothing.
    if (!model_) model_.emplace(fs_, audioDirectory_);
    return model_->MayExistAtTop(name);
  }
  void Moved(std::u16string_view from, std::u16string_view to) {
    if (model_) model_->Moved(from, to);
  }
  void Deleted(std::u16string_view name) {
    if (model_) model_->Deleted(name);
  }

 private:
  FileSystem& fs_;
  std::u16string audioDirectory_;
  bool listFirst_;
  std::optional<TreeModel> model_;
};

}  // namespace

bool GiveFinalNames(const std::u16string& gameDirectory, const StagingPlan& plan, FileSystem& fs,
                    StagingFailure* failure, StagingFolder folder) {
  const StagingPaths paths{{}, AudioDirectory(gameDirectory)};
  StepFiles files(fs, paths.audioDirectory, folder);
  bool allDone = true;
  const auto failed = [&](StagingFailure::Kind kind, const std::u16string& from,
                          const std::u16string& to) {
    // The first failure is the one told; the steps after it are still tried.
    if (allDone) *failure = {kind, from, to, fs.LastErrorText()};
    allDone = false;
  };
  for (const StagingPlan::Move& final : plan.finals) {
    if (!files.MayBeThere(final.from)) continue;
    const std::u16string from = paths.InAudio(final.from);
    if (final.to.empty()) {
      // A recording from a game installed from a disc is read-only.
      if (DeleteEvenIfReadOnly(fs, from)) {
        files.Deleted(final.from);
      } else {
        failed(StagingFailure::Kind::kDelete, from, {});
      }
    } else if (fs.MoveNoReplace(from, paths.InAudio(final.to))) {
      files.Moved(final.from, final.to);
    } else {
      failed(StagingFailure::Kind::kMove, from, paths.InAudio(final.to));
    }
  }
  return allDone;
}

void UndoStaging(const std::u16string& gameDirectory, const StagingPlan& plan,
                 const StagingProgress& done, FileSystem& fs, StagingFolder folder) {
  const StagingPaths paths{{}, AudioDirectory(gameDirectory)};
  StepFiles files(fs, paths.audioDirectory, folder);
  for (size_t i = std::min(done.parks, plan.parks.size()); i > 0; --i) {
    const StagingPlan::Move& park = plan.parks[i - 1];
    if (files.MayBeThere(park.to) &&
        fs.MoveNoReplace(paths.InAudio(park.to), paths.InAudio(park.from))) {
      files.Moved(park.to, park.from);
    }
  }
  for (size_t i = std::min(done.restores, plan.restores.size()); i > 0; --i) {
    const std::u16string& restored = plan.restores[i - 1].to;
    if (files.MayBeThere(restored) && DeleteEvenIfReadOnly(fs, paths.InAudio(restored))) {
      files.Deleted(restored);
    }
  }
  for (size_t i = std::min(done.copies, plan.copies.size()); i > 0; --i) {
    // A copy has the attributes of its source, read-only included.
    const std::u16string& copy = plan.copies[i - 1];
    if (files.MayBeThere(copy) && DeleteEvenIfReadOnly(fs, paths.InAudio(copy))) {
      files.Deleted(copy);
    }
  }
}

bool StageAudioFiles(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                     const AudioFileMap& audioFileMap, FileSystem& fs, StagingFailure* failure) {
  StagingPlan plan;
  if (!PlanStaging(patchDirectory, gameDirectory, audioFileMap, fs, &plan, failure)) return false;
  StagingProgress done;
  if (!BringInAndPark(patchDirectory, gameDirectory, plan, fs, &done, failure)) {
    UndoStaging(gameDirectory, plan, done, fs);
    return false;
  }
  return GiveFinalNames(gameDirectory, plan, fs, failure);
}

}  // namespace tavro
