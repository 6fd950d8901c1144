#include "audio/audio_staging.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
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

  std::u16string InPatch(std::u16string_view name) const { return JoinPath(patchDirectory, name); }
  std::u16string InAudio(std::u16string_view name, std::u16string_view suffix = u"") const {
    return JoinPath(audioDirectory, name).append(suffix);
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

  size_t Size() const { return entries_.size(); }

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

// Stored text (content/stored_text.h) with ASCII letters in upper case: UTF-8 gives every other
// character bytes above 0x7F, so two names SameEntryName takes for one on a file system that
// ignores case are equal so.
void FoldAsciiBytes(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// Plays passes 1 to 4 on models of the two folders and writes down each step that would change
// something; false at the first step that could not be done.
class Planner {
 public:
  Planner(const StagingPaths& paths, FileSystem& fs, const NewRecordingSources* sources,
          StagingPlan* plan, StagingFailure* failure)
      : paths_(paths),
        sources_(sources),
        patch_(fs, paths.patchDirectory),
        audio_(fs, paths.audioDirectory, RecordFolder::kSearched, NameRule::kAsFileSystem),
        sameFolder_(SameFolder(fs, paths.patchDirectory, paths.audioDirectory)),
        plan_(*plan),
        failure_(*failure) {}

  bool Plan(const AudioFileMap& map) {
    // A pass acts on an entry only when a search finds its value: in the audio folder (passes 2
    // and 3, where pass 1 adds only names found below the patch folder) or, for a new
    // recording, below the patch folder (pass 1), and pass 4 only on what they parked. So only
    // entries whose value is the name of something listed there are walked, and those whose
    // value is a pattern that matches by its end. Where the audio folder's names are one in any
    // case, so are the names taken here; a few more entries walked for a patch folder's name in
    // another case cost nothing.
    const bool fold = audio_.IgnoresCase();
    std::deque<std::string> stored;
    std::unordered_set<std::string_view> names;
    const auto take = [&](std::u16string_view name) {
      std::string& text = stored.emplace_back();
      AppendStoredText(name, &text);
      if (fold) FoldAsciiBytes(text);
      names.insert(text);
    };
    audio_.ForEachName(take);
    patch_.ForEachName([&](std::u16string_view name) {
      if (IsNewRecordingName(name)) take(name);
    });
    std::string folded;
    return Plan(Entries(map, map.KeyOrderWhere([&](std::string_view value) {
      if (!value.empty() && value.front() == '*') return true;
      if (!fold) return names.count(value) != 0;
      folded.assign(value);
      FoldAsciiBytes(folded);
      return names.count(folded) != 0;
    })));
  }

 private:
  // Where the new recording is copied from, relative to the patch folder: beside the patch file
  // whose line took it, else at the top of the patch folder. False, with both places in the
  // failure, when it is a plain file in neither.
  bool SourceOf(std::u16string_view name, std::u16string* from) {
    std::u16string folder;
    if (sources_ != nullptr) {
      const auto source = sources_->find(std::u16string(name));
      if (source != sources_->end()) folder = RelativeFolder(source->second);
    }
    if (!folder.empty()) {
      *from = JoinPath(folder, name);
      if (patch_.HoldsFile(paths_.InPatch(folder), name)) return true;
    }
    if (patch_.IsFileAtTop(name)) {
      *from = name;
      return true;
    }
    if (folder.empty()) {
      return Fail(StagingFailure::Kind::kCopy, paths_.InPatch(name), paths_.InAudio(name),
                  u"it is not a file at the top of the patch folder");
    }
    return Fail(StagingFailure::Kind::kCopy, paths_.InPatch(*from), paths_.InAudio(name),
                u"it is not a file there, nor at the top of the patch folder ('" +
                    paths_.InPatch(name) + u"')");
  }

  // The folder of a patch file, relative to the patch folder; empty at its top.
  std::u16string RelativeFolder(const std::u16string& patchFile) const {
    const std::u16string& top = paths_.patchDirectory;
    const std::u16string_view folder = ParentFolder(patchFile);
    if (folder.size() < top.size() || !patchFile.starts_with(top)) return {};
    std::u16string_view below = folder.substr(top.size());
    while (!below.empty() && below.front() == kPathSeparator) below.remove_prefix(1);
    return std::u16string(below);
  }

  bool Plan(const Entries& entries) {
    // Pass 1. A copy never changes what a later search of the patch folder finds, even when that
    // holds the audio folder: the new file has its source's name, which the search has found
    // already, or a copy name, which ends in no "Add.wav"; and the names searched hold no
    // separator.
    size_t index = 0;
    copyNames_.assign(entries.Size(), {});
    const bool copied = entries.ForEach([&](std::u16string_view key, std::u16string_view value) {
      const size_t entry = index++;
      if (!IsNewRecordingName(value) || !patch_.Finds(value)) return true;
      broughtIn_.emplace(value);
      // Its removal entries are passed over in pass 2: they would remove what is not there yet.
      if (IsRemovalName(key)) return true;
      std::u16string from;
      if (!SourceOf(value, &from)) return false;
      size_t& next = nextCopy_[std::u16string(value)];
      if (next == 0) {
        next = 2;
        // A patch folder that is the audio folder holds the new recording where it belongs.
        if (sameFolder_ && from == value) return true;
        if (audio_.TakenAtTop(value)) {
          return Fail(StagingFailure::Kind::kCopy, paths_.InPatch(value), paths_.InAudio(value),
                      kInTheWay);
        }
        plan_.copies.push_back({from, std::u16string(value)});
        audio_.PlayAdd(value);
        return true;
      }
      // Another line takes the same recording: it gets a copy of its own, under a name that no
      // file holds, which pass 4 gives it directly.
      std::u16string to;
      do {
        to = CopyName(value, next++);
      } while (audio_.TakenAtTop(to));
      plan_.copies.push_back({from, to});
      audio_.PlayAdd(to);
      copyNames_[entry] = std::move(to);
      return true;
    });
    if (!copied) return false;
    // Passes 2 and 3: what is to be deleted, then what is to be renamed, out of the way. A
    // recording is parked under the name the folder lists it by, so that undoing the park gives
    // it that name back.
    for (const bool removals : {true, false}) {
      const bool parked = entries.ForEach([&](std::u16string_view key, std::u16string_view value) {
        if (IsRemovalName(key) != removals || !audio_.Finds(value)) return true;
        // The game never had a new recording this run brings in: there is nothing to remove.
        if (removals && broughtIn_.count(std::u16string(value)) != 0) return true;
        const std::u16string_view listed = audio_.NameAtTop(value);
        const std::u16string name(listed.empty() ? value : listed);
        const std::u16string to = ParkingName(name, removals);
        if (!audio_.IsFileAtTop(name)) {
          return Fail(StagingFailure::Kind::kMove, paths_.InAudio(name), paths_.InAudio(to),
                      u"it is not a file at the top of the audio folder");
        }
        if (audio_.TakenAtTop(to)) {
          return Fail(StagingFailure::Kind::kMove, paths_.InAudio(name), paths_.InAudio(to),
                      kInTheWay);
        }
        plan_.parks.push_back({name, to});
        audio_.PlayMove(name, to);
        parkedAs_.emplace(ParkingName(value, removals), to);
        return true;
      });
      if (!parked) return false;
    }
    // Pass 4, for the recordings parked here and the further copies: a parked name that is not
    // there any more (an entry whose recording another entry has taken already) has nothing to
    // give, and a file that merely has a parking name is not this staging's to move.
    index = 0;
    return entries.ForEach([&](std::u16string_view key, std::u16string_view value) {
      const std::u16string& copy = copyNames_[index++];
      const bool removal = IsRemovalName(key);
      std::u16string from = copy;
      if (from.empty()) {
        const auto parked = parkedAs_.find(ParkingName(value, removal));
        if (parked == parkedAs_.end() || !audio_.IsFileAtTop(parked->second)) return true;
        from = parked->second;
      }
      if (removal) {
        plan_.finals.push_back({from, {}});
        audio_.PlayDelete(from);
        return true;
      }
      // A recording already at the final name that nothing moves away would keep it, and the
      // line would play the wrong one.
      if (audio_.TakenAtTop(key)) {
        return Fail(StagingFailure::Kind::kMove, paths_.InAudio(from), paths_.InAudio(key),
                    u"the recording '" + paths_.InAudio(key) +
                        u"' is already there and no line of the patch moves it away");
      }
      plan_.finals.push_back({from, std::u16string(key)});
      audio_.PlayMove(from, key);
      return true;
    });
  }

  bool Fail(StagingFailure::Kind kind, std::u16string from, std::u16string to,
            std::u16string_view reason) {
    failure_ = {kind, std::move(from), std::move(to), std::u16string(reason)};
    return false;
  }

  const StagingPaths& paths_;
  const NewRecordingSources* sources_;
  TreeModel patch_;
  TreeModel audio_;
  // The patch folder is the audio folder, however spelled: a new recording is where it belongs.
  bool sameFolder_;
  StagingPlan& plan_;
  StagingFailure& failure_;
  // The new recordings found below the patch folder, and for each the number of its next copy.
  std::unordered_set<std::u16string> broughtIn_;
  std::unordered_map<std::u16string, size_t> nextCopy_;
  // By entry: the copy name pass 1 gave it, or empty.
  std::vector<std::u16string> copyNames_;
  // The parking name an entry's value would have, as the map spells it, to the name its
  // recording was parked under.
  std::unordered_map<std::u16string, std::u16string> parkedAs_;
};

}  // namespace

bool IsConfinedRecordingName(std::u16string_view name) {
  // Without a separator, a name climbs out of its directory only by being "..".
  return !HoldsSeparator(name) && name != u"..";
}

std::u16string CopyName(std::u16string_view newRecording, size_t n) {
  std::u16string name(newRecording);
  name += u'.';
  for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
  name += kRenameParkingSuffix;
  return name;
}

std::u16string_view CopiedRecording(std::u16string_view name) {
  if (!name.ends_with(kRenameParkingSuffix)) return name;
  std::u16string_view stem = name.substr(0, name.size() - kRenameParkingSuffix.size());
  size_t digits = 0;
  while (digits < stem.size() && stem[stem.size() - 1 - digits] >= u'0' &&
         stem[stem.size() - 1 - digits] <= u'9') {
    ++digits;
  }
  if (digits == 0 || digits == stem.size() || stem[stem.size() - 1 - digits] != u'.') return name;
  stem.remove_suffix(digits + 1);
  return IsNewRecordingName(stem) ? stem : name;
}

std::u16string AudioDirectory(const std::u16string& gameDirectory) {
  return JoinPath(gameDirectory, u"audio");
}

std::optional<std::u16string> GameInstalledAbove(ReadableFileSystem& fs,
                                                 const std::u16string& gameDirectory) {
  // Only a game folder without recordings whose parent has them is in doubt.
  std::vector<DirEntry> entries;
  if (fs.ListDirectory(AudioDirectory(gameDirectory), &entries)) return std::nullopt;
  // Windows takes "/" for a separator as well.
  const auto isSeparator = [](char16_t c) { return c == u'/' || c == kPathSeparator; };
  std::u16string folder = gameDirectory;
  while (folder.size() > 1 && isSeparator(folder.back())) folder.pop_back();
  size_t separator = folder.size();
  while (separator > 0 && !isSeparator(folder[separator - 1])) --separator;
  if (separator <= 1) return std::nullopt;
  --separator;
  std::u16string parent = folder.substr(0, separator);
  if (!fs.ListDirectory(AudioDirectory(parent), &entries)) return std::nullopt;
  return parent;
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
                 StagingFailure* failure, const NewRecordingSources* sources) {
  *plan = StagingPlan();
  const StagingPaths paths{patchDirectory, AudioDirectory(gameDirectory)};
  Planner planner(paths, fs, sources, plan, failure);
  if (planner.Plan(audioFileMap)) return true;
  *plan = StagingPlan();
  return false;
}

bool BringInAndPark(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                    const StagingPlan& plan, FileSystem& fs, StagingProgress* done,
                    StagingFailure* failure) {
  const StagingPaths paths{patchDirectory, AudioDirectory(gameDirectory)};
  *done = StagingProgress();
  for (const StagingPlan::Copy& copy : plan.copies) {
    if (const FileStatus copied =
            fs.CopyReplacing(paths.InPatch(copy.from), paths.InAudio(copy.to));
        !copied) {
      *failure = {StagingFailure::Kind::kCopy, paths.InPatch(copy.from), paths.InAudio(copy.to),
                  copied.reason, copied.kind};
      return false;
    }
    ++done->copies;
  }
  for (const StagingPlan::Move& restore : plan.restores) {
    // A second name costs no copy; a file system without links gets a copy.
    const std::u16string from = JoinPath(gameDirectory, WithNativeSeparators(restore.from));
    const std::u16string to = paths.InAudio(restore.to);
    // A read-only kept file is copied: a second name would share the attribute with it.
    const bool link = !fs.IsReadOnly(from) && fs.LinkReplacingUnflushed(from, to);
    if (link) {
      ++done->restores;
      continue;
    }
    if (const FileStatus copied = fs.CopyReplacing(from, to); !copied) {
      *failure = {StagingFailure::Kind::kCopy, from, to, copied.reason, copied.kind};
      return false;
    }
    ++done->restores;
  }
  for (const StagingPlan::Move& park : plan.parks) {
    if (const FileStatus moved = fs.MoveNoReplace(paths.InAudio(park.from), paths.InAudio(park.to));
        !moved) {
      *failure = {StagingFailure::Kind::kMove, paths.InAudio(park.from), paths.InAudio(park.to),
                  moved.reason, moved.kind};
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
                          const std::u16string& to, const FileStatus& status) {
    // The first failure is the one told; the steps after it are still tried.
    if (allDone) *failure = {kind, from, to, status.reason, status.kind};
    allDone = false;
  };
  for (const StagingPlan::Move& final : plan.finals) {
    if (!files.MayBeThere(final.from)) continue;
    const std::u16string from = paths.InAudio(final.from);
    if (final.to.empty()) {
      // A recording from a game installed from a disc is read-only.
      if (const FileStatus deleted = DeleteEvenIfReadOnly(fs, from)) {
        files.Deleted(final.from);
      } else {
        failed(StagingFailure::Kind::kDelete, from, {}, deleted);
      }
    } else if (const FileStatus moved = fs.MoveNoReplace(from, paths.InAudio(final.to))) {
      files.Moved(final.from, final.to);
    } else {
      failed(StagingFailure::Kind::kMove, from, paths.InAudio(final.to), moved);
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
    const std::u16string& copy = plan.copies[i - 1].to;
    if (files.MayBeThere(copy) && DeleteEvenIfReadOnly(fs, paths.InAudio(copy))) {
      files.Deleted(copy);
    }
  }
}

bool StageAudioFiles(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                     const AudioFileMap& audioFileMap, FileSystem& fs, StagingFailure* failure,
                     const NewRecordingSources* sources) {
  StagingPlan plan;
  if (!PlanStaging(patchDirectory, gameDirectory, audioFileMap, fs, &plan, failure, sources)) {
    return false;
  }
  StagingProgress done;
  if (!BringInAndPark(patchDirectory, gameDirectory, plan, fs, &done, failure)) {
    UndoStaging(gameDirectory, plan, done, fs);
    return false;
  }
  return GiveFinalNames(gameDirectory, plan, fs, failure);
}

}  // namespace tavro
