#include "record/record_store.h"

#include <algorithm>
#include <map>

#include "platform/path.h"
#include "platform/temporary_name.h"
#include "record/record_names.h"
#include "search/file_search.h"

namespace tavro {
namespace {

constexpr std::string_view kFolderLinkWhy =
    "it is a link to another folder, not a folder the tool made";
constexpr std::string_view kSpecialWhy =
    "it is a link, a device or a pipe, not a file the tool made";

// What stands between folders in a record's names: "/" on every platform, and the platform's own.
constexpr char16_t kSeparatorChars[] = {u'/', kPathSeparator};
constexpr std::u16string_view kSeparators(kSeparatorChars, 2);

// The folders on the way to the game files a record names, each looked up once: a history of ten
// thousand game files in one folder lists that folder once, not once for each.
class FoldersOnTheWay {
 public:
  // missingPasses: whether a name whose folder is not there at all (under any spelling) passes:
  // nothing lies beyond such a folder to reach.
  FoldersOnTheWay(ReadableFileSystem& fs, const std::u16string& gameDirectory, bool missingPasses)
      : fs_(fs), missingPasses_(missingPasses) {
    folders_.emplace(std::u16string(), Folder{Way::kReal, gameDirectory});
  }

  // Whether every folder on the way to gameFile (relative to the game folder) is a real folder,
  // listed under that name by its parent. False with why.
  bool Reached(std::u16string_view gameFile, std::string* why) {
    const size_t cut = gameFile.find_last_of(kSeparators);
    if (cut == std::u16string_view::npos) return true;
    const Way way = FolderAt(gameFile.substr(0, cut)).way;
    if (way == Way::kReal || (way == Way::kMissing && missingPasses_)) return true;
    *why = missingPasses_
               ? "the name leads through a link or through a folder listed under another name"
               : "the name leads through a folder link or a folder that is not there";
    return false;
  }

 private:
  enum class Way {
    kReal,     // listed by its parent under this name, a folder and no link
    kMissing,  // not there: no such entry, or a plain file
    kRefused,  // a link, a special entry, or a folder its parent does not list under this name
  };
  struct Folder {
    Way way;
    std::u16string path;  // as listed, for kReal
  };

  // relative: a path below the game folder as the record spells it, "" for the game folder.
  const Folder& FolderAt(std::u16string_view relative) {
    if (const auto found = folders_.find(relative); found != folders_.end()) return found->second;
    const size_t cut = relative.find_last_of(kSeparators);
    const std::u16string_view name =
        cut == std::u16string_view::npos ? relative : relative.substr(cut + 1);
    const Folder parent = FolderAt(cut == std::u16string_view::npos ? std::u16string_view()
                                                                    : relative.substr(0, cut));
    Folder folder{parent.way, {}};
    if (parent.way == Way::kReal) {
      auto [listing, added] = listings_.try_emplace(parent.path);
      if (added) fs_.ListDirectory(parent.path, &listing->second);
      const auto entry = std::find_if(
          listing->second.begin(), listing->second.end(),
          [&](const DirEntry& listed) { return SameEntryName(fs_, listed.name, name); });
      if (entry == listing->second.end()) {
        // Not listed, yet there under this spelling (a Windows short name, say): it could stand
        // for a link.
        std::vector<DirEntry> below;
        folder.way =
            fs_.ListDirectory(JoinPath(parent.path, name), &below) ? Way::kRefused : Way::kMissing;
      } else if (entry->isDirectoryLink || entry->isSpecial) {
        folder.way = Way::kRefused;
      } else if (entry->isDirectory) {
        folder = {Way::kReal, JoinPath(parent.path, entry->name)};
      } else {
        folder.way = Way::kMissing;
      }
    }
    return folders_.emplace(std::u16string(relative), std::move(folder)).first->second;
  }

  ReadableFileSystem& fs_;
  const bool missingPasses_;
  std::map<std::u16string, Folder, std::less<>> folders_;
  std::map<std::u16string, std::vector<DirEntry>> listings_;
};

}  // namespace

RecordStore::RecordStore(FileSystem& fs, const std::u16string& gameDirectory)
    : fs_(fs),
      gameDirectory_(gameDirectory),
      folder_(RecordFolderOf(gameDirectory)),
      runFile_(JoinPath(folder_, kRunFileName)),
      appliedFile_(JoinPath(folder_, kAppliedFileName)) {}

bool RecordStore::Unsound(const std::u16string& path, std::string_view why) {
  unsoundFile_ = path;
  unsoundWhy_ = why;
  return false;
}

bool RecordStore::SoundBelow(const std::u16string& folder) {
  std::vector<DirEntry> entries;
  if (!fs_.ListDirectory(folder, &entries)) return Unsound(folder, "it cannot be listed");
  for (const DirEntry& entry : entries) {
    const std::u16string path = JoinPath(folder, entry.name);
    if (entry.isDirectoryLink) return Unsound(path, kFolderLinkWhy);
    if (entry.isSpecial) return Unsound(path, kSpecialWhy);
    if (entry.isDirectory && !SoundBelow(path)) return false;
  }
  return true;
}

bool RecordStore::FolderSound(std::u16string* damagedFile, std::string* error) {
  if (!walked_) {
    walked_ = true;
    // A record folder that is a link would take the record's reads and writes elsewhere: the
    // tool never makes one, so one that is there came with someone's archive. So did any link,
    // device or pipe below it: every file the tool keeps there is a plain file, in folders it
    // made, and a take-back copies them into the game.
    std::vector<DirEntry> gameEntries;
    fs_.ListDirectory(gameDirectory_, &gameEntries);
    for (const DirEntry& entry : gameEntries) {
      if (!SameEntryName(fs_, entry.name, kRecordFolderName)) continue;
      if (entry.isDirectoryLink) {
        Unsound(folder_, kFolderLinkWhy);
      } else if (entry.isSpecial) {
        Unsound(folder_, kSpecialWhy);
      } else if (entry.isDirectory) {
        SoundBelow(folder_);
      }
    }
  }
  if (unsoundFile_.empty()) return true;
  *damagedFile = unsoundFile_;
  *error = unsoundWhy_;
  return false;
}

RecordStore::Load RecordStore::Read(const std::u16string& path, std::string* text,
                                    std::u16string* damagedFile, std::string* error) {
  if (!FolderSound(damagedFile, error)) return Load::kDamaged;
  switch (fs_.ReadWholeFile(path, text)) {
    case ReadStatus::kOk:
      return Load::kLoaded;
    case ReadStatus::kReadError:
      *damagedFile = path;
      *error = "it cannot be read";
      return Load::kDamaged;
    case ReadStatus::kCannotOpen:
      break;
  }
  // Missing, or there but not to be opened: the folder's listing tells which.
  std::vector<DirEntry> entries;
  if (!fs_.ListDirectory(folder_, &entries)) return Load::kNone;
  const std::u16string name = RelativePath(folder_, path);
  for (const DirEntry& entry : entries) {
    if (entry.name == name) {
      *damagedFile = path;
      *error = "it cannot be opened";
      return Load::kDamaged;
    }
  }
  return Load::kNone;
}

RecordStore::Load RecordStore::LoadRun(RunRecord* record, std::u16string* damagedFile,
                                       std::string* error) {
  std::string text;
  const Load load = Read(runFile_, &text, damagedFile, error);
  if (load != Load::kLoaded) return load;
  // The tool's searches never go through a folder link, so no game file it backed up lies
  // beyond one; a record that names one did not come from it. The run was interrupted moments
  // ago, with its files in place: a folder of one that is gone is not the tool's doing either.
  FoldersOnTheWay folders(fs_, gameDirectory_, /*missingPasses=*/false);
  const RecordedGameFileCheck check = [&](std::u16string_view gameFile, std::string* why) {
    return folders.Reached(gameFile, why);
  };
  if (ParseRunRecord(text, record, error, check)) return Load::kLoaded;
  *damagedFile = runFile_;
  return Load::kDamaged;
}

RecordStore::Load RecordStore::LoadApplied(std::vector<AppliedPatchSet>* sets,
                                           std::u16string* damagedFile, std::string* error) {
  std::string text;
  const Load load = Read(appliedFile_, &text, damagedFile, error);
  if (load != Load::kLoaded) return load;
  // A take-back or a new version writes the game files of the history, and reads them first:
  // the same rule as for an interrupted run's. A folder that went since (the game's updater
  // removed it) holds nothing to reach: the run finds the file changed and says so.
  FoldersOnTheWay folders(fs_, gameDirectory_, /*missingPasses=*/true);
  const RecordedGameFileCheck check = [&](std::u16string_view gameFile, std::string* why) {
    return folders.Reached(gameFile, why);
  };
  if (ParseAppliedPatchSets(text, sets, error, check)) return Load::kLoaded;
  *damagedFile = appliedFile_;
  return Load::kDamaged;
}

bool RecordStore::Save(const std::u16string& path, const std::string& text, StoreFailure* failure) {
  const auto fail = [&](StoreFailure::Call call, const std::u16string& where,
                        const FileStatus& status) {
    NoteFailure(failure, call, where, status);
    return false;
  };
  // Hidden on Windows: the record is the tool's, not the player's.
  if (const FileStatus made = fs_.CreateDirectory(folder_, true); !made) {
    return fail(StoreFailure::Call::kWrite, folder_, made);
  }
  // The folder's own name must be on disk before anything relies on what is in it: a file
  // system that writes folders late could otherwise lose the record while keeping the backups
  // it names, which no later run would then take for its own.
  if (!folderDurable_) {
    if (const FileStatus durable = fs_.MakeDurable({gameDirectory_}); !durable) {
      return fail(StoreFailure::Call::kFlush, gameDirectory_, durable);
    }
    folderDurable_ = true;
  }
  FileStatus written;
  std::unique_ptr<AtomicFile> file = fs_.CreateAtomicFile(path, &written);
  if (file) written = file->Write(text);
  if (written) written = file->Commit();
  if (!written) return fail(StoreFailure::Call::kWrite, path, written);
  return true;
}

bool RecordStore::SaveRun(const RunRecord& record, StoreFailure* failure) {
  return Save(runFile_, FormatRunRecord(record), failure);
}

bool RecordStore::SaveApplied(const std::vector<AppliedPatchSet>& sets, StoreFailure* failure) {
  return Save(appliedFile_, FormatAppliedPatchSets(sets), failure);
}

bool RecordStore::ClearRun(StoreFailure* failure) {
  const FileStatus deleted = fs_.DeleteFile(runFile_);
  if (deleted) return true;
  // Gone already, or never written (a run that stopped before it needed one, a game folder that
  // is not there): as good as deleted. Where the record folder is there but cannot be listed,
  // the record is taken to be there.
  enum class Listed { kYes, kNo, kNotListed };
  const auto listed = [&](const std::u16string& folder, std::u16string_view name) {
    std::vector<DirEntry> entries;
    if (!fs_.ListDirectory(folder, &entries)) return Listed::kNotListed;
    return std::any_of(entries.begin(), entries.end(),
                       [&](const DirEntry& entry) { return entry.name == name; })
               ? Listed::kYes
               : Listed::kNo;
  };
  const Listed run = listed(folder_, kRunFileName);
  if (run == Listed::kNo ||
      (run == Listed::kNotListed && listed(gameDirectory_, kRecordFolderName) != Listed::kYes)) {
    return true;
  }
  NoteFailure(failure, StoreFailure::Call::kDelete, runFile_, deleted);
  return false;
}

void RecordStore::RemoveTemporaryFiles() {
  RemoveTemporaryFilesBeside(fs_, {runFile_, appliedFile_});
}

}  // namespace tavro
