#include "record/kept_store.h"

#include <algorithm>
#include <limits>
#include <set>

#include "backup/backup.h"
#include "base/utf8.h"
#include "content/recording_names.h"
#include "platform/path.h"
#include "platform/temporary_name.h"
#include "record/record_names.h"
#include "search/file_search.h"

namespace tavro {
namespace {

void AddOnce(std::vector<std::u16string>& folders, std::u16string_view folder) {
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
    folders.emplace_back(folder);
  }
}

// The entry of a listing under name, as the file system matches names.
const DirEntry* FindEntry(const ReadableFileSystem& fs, const std::vector<DirEntry>& entries,
                          std::u16string_view name) {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& entry) {
    return SameEntryName(fs, entry.name, name);
  });
  return found == entries.end() ? nullptr : &*found;
}

// Whether path names an entry its folder lists, and whether that is a plain file.
enum class Entry { kNone, kFile, kOther };
Entry EntryAt(FileSystem& fs, const std::u16string& path) {
  std::vector<DirEntry> entries;
  if (!fs.ListDirectory(std::u16string(ParentFolder(path)), &entries)) return Entry::kNone;
  const DirEntry* entry = FindEntry(fs, entries, FileName(path));
  if (entry == nullptr) return Entry::kNone;
  return entry->isDirectory || entry->isDirectoryLink ? Entry::kOther : Entry::kFile;
}

// Keeps the file at from under the name to. A second name costs no copy, and nothing the tool
// does writes into a file in place, so it keeps the bytes as they are now. A read-only file is
// copied instead, attribute and all, so that what is put back has it again: a second name would
// share the attribute, and clearing it to delete the kept file later would clear it on the file
// the player has. A copy is the store's alone, which DeleteEvenIfReadOnly may clear.
FileStatus KeepFile(FileSystem& fs, const std::u16string& from, const std::u16string& to) {
  // A read-only file already under the name is such a copy, left by a run stopped before it
  // listed what it kept: Windows replaces no read-only file.
  if (fs.IsReadOnly(to)) fs.SetReadOnly(to, false);
  if (!fs.IsReadOnly(from) && fs.LinkReplacingUnflushed(from, to)) return {};
  return fs.CopyReplacing(from, to);
}

// Deletes a file that may still be a second name of gameFile: a backup whose game file was
// never rewritten, or a kept original made from one. As RemoveBackups does, a read-only
// attribute cleared for the delete is given back to the game file, which shares it.
FileStatus DeleteBesideGameFile(FileSystem& fs, const std::u16string& path,
                                const std::u16string& gameFile) {
  const FileStatus deleted = fs.DeleteFile(path);
  if (deleted || !fs.IsReadOnly(path)) return deleted;
  const bool gameReadOnly = fs.IsReadOnly(gameFile);
  FileStatus removed = DeleteEvenIfReadOnly(fs, path);
  if (gameReadOnly) fs.SetReadOnly(gameFile, true);
  return removed;
}

// The path below setFolder that file, found below patchDirectory, is kept at (relative to
// both): the searches give paths below the patch folder, and the same path below the set's
// folder must stay below it. False, with why in failure, for a file it refuses.
bool KeptPathBelow(const std::u16string& patchDirectory, const std::u16string& setFolder,
                   const std::u16string& file, std::u16string* relative, StoreFailure* failure) {
  std::string why;
  const bool below = IsInFolder(patchDirectory, file);
  if (below) {
    *relative = RelativePath(patchDirectory, file);
    if (IsRecordedGameFile(*relative, &why)) return true;
  }
  NoteFailure(failure, StoreFailure::Call::kWrite, below ? JoinPath(setFolder, *relative) : file,
              FileStatus::Failed(ErrorKind::kOther, Utf8ToUtf16(why)));
  return false;
}

// Writes the patch files (their paths relativePaths below the set's folder) into bundle (kept at
// bundlePath), in the one file's form (FormatKeptPatchFiles). False, with the call that failed
// in failure, when one could not be read or written.
bool WritePatchFiles(FileSystem& fs, const std::vector<std::u16string>& patchFiles,
                     const std::vector<std::u16string>& relativePaths, AtomicFile& bundle,
                     const std::u16string& bundlePath, StoreFailure* failure) {
  const auto read = [&](size_t i, std::string* bytes) {
    const ReadResult read = fs.ReadWholeFile(patchFiles[i], bytes);
    if (read.status == ReadStatus::kOk) return true;
    NoteFailure(failure, StoreFailure::Call::kRead, patchFiles[i], read.failure);
    return false;
  };
  const auto written = [&](const FileStatus& status) {
    if (status) return true;
    NoteFailure(failure, StoreFailure::Call::kWrite, bundlePath, status);
    return false;
  };
  // Small pieces are gathered: a thousand patch files of a few lines would be two thousand
  // writes.
  constexpr size_t kGathered = 1 << 20;
  std::string gathered;
  const auto write = [&](std::string_view piece) {
    if (gathered.size() + piece.size() < kGathered) {
      gathered += piece;
      return true;
    }
    FileStatus status = bundle.Write(gathered);
    if (status) status = bundle.Write(piece);
    gathered.clear();
    return written(status);
  };
  return FormatKeptPatchFiles(relativePaths, read, write) && written(bundle.Write(gathered));
}

// The sealed copies (their temporary files temporary, kept at sealedPaths) put on disk with one
// wait, then each given its name. False, with the call that failed in failure.
bool PublishSealed(FileSystem& fs, const std::vector<std::u16string>& temporary,
                   const std::vector<std::unique_ptr<AtomicFile>>& sealed,
                   const std::vector<std::u16string>& sealedPaths, StoreFailure* failure) {
  if (const FileStatus durable = fs.MakeDurable(temporary); !durable) {
    NoteFailure(failure, StoreFailure::Call::kFlush, durable.path, durable);
    return false;
  }
  for (size_t i = 0; i < sealed.size(); ++i) {
    if (const FileStatus published = sealed[i]->Publish(); !published) {
      NoteFailure(failure, StoreFailure::Call::kWrite, sealedPaths[i], published);
      return false;
    }
  }
  return true;
}

// What the store refuses to write through: an entry of a folder's name that is no folder (a
// file, or a link to a folder elsewhere).
FileStatus NotAFolder() { return FileStatus::Failed(ErrorKind::kOther, u"it is not a folder"); }

}  // namespace

KeptStore::KeptStore(FileSystem& fs, const std::u16string& gameDirectory)
    : fs_(fs), gameDirectory_(gameDirectory), folder_(RecordFolderOf(gameDirectory)) {}

std::u16string KeptStore::OriginalOf(const std::u16string& gameFile) const {
  return JoinPath(JoinPath(folder_, kOriginalsFolderName), gameFile);
}

std::u16string KeptStore::RecordingOriginal(std::u16string_view name) const {
  return JoinPath(JoinPath(folder_, kKeptRecordingsFolderName), name);
}

std::u16string KeptStore::SetFolder(uint32_t number) const {
  return JoinPath(SetsFolder(), SetFolderName(number));
}

std::u16string KeptStore::SetsFolder() const { return JoinPath(folder_, kSetsFolderName); }

std::u16string KeptStore::RelativeRecordingOriginal(std::u16string_view name) const {
  return JoinPath(JoinPath(kRecordFolderName, kKeptRecordingsFolderName), name);
}

std::u16string KeptStore::ListedName(std::u16string_view name) const {
  std::u16string listed(name);
  if (fs_.NamesIgnoreCase()) {
    for (char16_t& c : listed) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  return listed;
}

std::set<std::u16string>* KeptStore::OriginalsListed(const std::u16string& gameFile) {
  const std::u16string original = OriginalOf(gameFile);
  const std::u16string folder(ParentFolder(original));
  auto [found, added] = originalsListed_.try_emplace(folder);
  if (added) {
    // One reached through a folder link would hold files outside the game folder, which the
    // store never made there: a take-back must not copy them in.
    const std::u16string relative =
        JoinPath(JoinPath(kRecordFolderName, kOriginalsFolderName), gameFile);
    std::vector<DirEntry> entries;
    if (ReachedWithoutDirectoryLink(fs_, gameDirectory_, relative) &&
        fs_.ListDirectory(folder, &entries)) {
      std::set<std::u16string>& files = found->second.emplace();
      for (const DirEntry& entry : entries) {
        if (!entry.isDirectory && !entry.isDirectoryLink) files.insert(ListedName(entry.name));
      }
    }
  }
  return found->second ? &*found->second : nullptr;
}

bool KeptStore::HasOriginal(const std::u16string& gameFile) {
  const std::set<std::u16string>* files = OriginalsListed(gameFile);
  const std::u16string original = OriginalOf(gameFile);
  return files != nullptr && files->count(ListedName(FileName(original))) != 0;
}

bool KeptStore::LoadRecordings(std::vector<KeptRecording>* recordings, std::string* error) {
  recordings->clear();
  error->clear();
  const std::u16string list = JoinPath(folder_, kKeptRecordingsListName);
  std::string text;
  switch (fs_.ReadWholeFile(list, &text)) {
    case ReadStatus::kOk:
      return ParseKeptRecordings(text, recordings, error);
    case ReadStatus::kReadError:
      *error = "it cannot be read";
      return false;
    case ReadStatus::kCannotOpen:
      break;
  }
  // Missing (no set touched a recording yet), or there and not to be opened.
  if (EntryAt(fs_, list) == Entry::kNone) return true;
  *error = "it cannot be opened";
  return false;
}

bool KeptStore::SaveRecordings(const std::vector<KeptRecording>& recordings,
                               StoreFailure* failure) {
  const std::u16string list = JoinPath(folder_, kKeptRecordingsListName);
  if (!CreateFoldersTo(list, nullptr, failure)) return false;
  // What an interrupted save left beside the list goes with the next one.
  RemoveTemporaryFilesBeside(fs_, {list});
  FileStatus written;
  std::unique_ptr<AtomicFile> file = fs_.CreateAtomicFile(list, &written);
  if (file) written = file->Write(FormatKeptRecordings(recordings));
  if (written) written = file->Commit();
  if (!written) {
    NoteFailure(failure, StoreFailure::Call::kWrite, list, written);
    return false;
  }
  AddOnce(changedFolders_, folder_);
  return true;
}

bool KeptStore::CreateFoldersTo(const std::u16string& path,
                                std::vector<std::u16string>* flushWithFiles,
                                StoreFailure* failure) {
  if (!IsInFolder(gameDirectory_, path)) {
    NoteFailure(failure, StoreFailure::Call::kWrite, path,
                FileStatus::Failed(ErrorKind::kOther, u"it lies outside the game folder"));
    return false;
  }
  std::u16string folder = gameDirectory_;
  std::vector<std::u16string> createdIn;
  // Whether the folders so far were there: each is then looked up in its parent's listing, so
  // that a link someone left in the record folder is never written through.
  bool there = true;
  size_t start = gameDirectory_.size() + kSeparator.size();
  for (size_t end = path.find(kPathSeparator, start); end != std::u16string::npos;
       start = end + 1, end = path.find(kPathSeparator, start)) {
    const std::u16string_view name = std::u16string_view(path).substr(start, end - start);
    std::u16string next = JoinPath(folder, name);
    if (there && foldersThere_.count(next) != 0) {
      folder = std::move(next);
      continue;
    }
    if (there) {
      std::vector<DirEntry> entries;
      if (const FileStatus listed = fs_.ListDirectory(folder, &entries); !listed) {
        NoteFailure(failure, StoreFailure::Call::kRead, folder, listed);
        return false;
      }
      if (const DirEntry* entry = FindEntry(fs_, entries, name)) {
        if (!entry->isDirectory || entry->isDirectoryLink) {
          NoteFailure(failure, StoreFailure::Call::kWrite, next, NotAFolder());
          return false;
        }
        foldersThere_.insert(next);
        folder = std::move(next);
        continue;
      }
      there = false;
    }
    // Only the record folder itself is hidden, as the record store makes it; what is below it
    // is hidden with it.
    if (const FileStatus made = fs_.CreateDirectory(next, folder == gameDirectory_); !made) {
      NoteFailure(failure, StoreFailure::Call::kWrite, next, made);
      return false;
    }
    createdIn.push_back(folder);
    foldersThere_.insert(next);
    folder = std::move(next);
  }
  if (createdIn.empty()) return true;
  for (const std::u16string& changed : createdIn) AddOnce(changedFolders_, changed);
  // A new folder's name must be on disk before what is put in it is relied on: a file system
  // that writes folders late could otherwise lose the folder with a durable file in it. A caller
  // that makes the files it puts there durable with one wait takes the folders into it.
  if (flushWithFiles != nullptr) {
    for (const std::u16string& changed : createdIn) AddOnce(*flushWithFiles, changed);
    return true;
  }
  if (const FileStatus durable = MakeDurable(createdIn); !durable) {
    NoteFailure(failure, StoreFailure::Call::kFlush, durable.path, durable);
    return false;
  }
  return true;
}

FileStatus KeptStore::MakeDurable(const std::vector<std::u16string>& folders) {
  FileStatus durable = fs_.MakeDurable(folders);
  if (durable) MarkDurable(folders);
  return durable;
}

void KeptStore::MarkDurable(const std::vector<std::u16string>& folders) {
  std::erase_if(changedFolders_, [&](const std::u16string& folder) {
    return std::find(folders.begin(), folders.end(), folder) != folders.end();
  });
}

bool KeptStore::KeepRecordingsOf(const StagingPlan& plan, StoreFailure* failure) {
  std::vector<KeptRecording> recordings;
  std::string error;
  if (!LoadRecordings(&recordings, &error)) {
    NoteFailure(failure, StoreFailure::Call::kRead, RecordingsFile(), Utf8ToUtf16(error));
    return false;
  }
  // The names the plan touches that no earlier set did, in the plan's order.
  std::vector<std::u16string> names;
  const auto listed = [&](std::u16string_view name) {
    return std::any_of(
               recordings.begin(), recordings.end(),
               [&](const KeptRecording& kept) { return SameEntryName(fs_, kept.name, name); }) ||
           std::any_of(names.begin(), names.end(), [&](const std::u16string& taken) {
             return SameEntryName(fs_, taken, name);
           });
  };
  // A parking name only ever holds a recording on its way: the name it came from is the one
  // whose original counts.
  const auto touch = [&](const std::u16string& name) {
    if (name.empty() || name.ends_with(kRenameParkingSuffix) ||
        name.ends_with(kDeleteParkingSuffix) || listed(name)) {
      return;
    }
    names.push_back(name);
  };
  for (const StagingPlan::Move& park : plan.parks) touch(park.from);
  for (const StagingPlan::Move& final : plan.finals) touch(final.to);
  for (const std::u16string& copy : plan.copies) touch(copy);
  for (const StagingPlan::Move& restore : plan.restores) touch(restore.to);
  if (names.empty()) return true;
  std::string why;
  for (const std::u16string& name : names) {
    // The list is read back with the record's checks: a name it could not hold again would
    // leave the history unreadable.
    if (!IsRecordedRecording(name, &why)) {
      NoteFailure(failure, StoreFailure::Call::kWrite, RecordingOriginal(name), Utf8ToUtf16(why));
      return false;
    }
  }

  const std::u16string audioFolder = AudioDirectory(gameDirectory_);
  std::vector<DirEntry> audio;
  // A missing audio folder holds none of the names; one that is there and cannot be listed
  // might hold any of them.
  if (const FileStatus listed = fs_.ListDirectory(audioFolder, &audio);
      !listed && EntryAt(fs_, audioFolder) != Entry::kNone) {
    NoteFailure(failure, StoreFailure::Call::kRead, audioFolder, listed);
    return false;
  }
  bool anyKept = false;
  for (const std::u16string& name : names) {
    const DirEntry* entry = FindEntry(fs_, audio, name);
    if (entry == nullptr || entry->isDirectory || entry->isDirectoryLink) {
      recordings.push_back({name, false});
      continue;
    }
    const std::u16string kept = RecordingOriginal(name);
    if (!CreateFoldersTo(kept, nullptr, failure)) return false;
    if (const FileStatus copied = KeepFile(fs_, JoinPath(audioFolder, entry->name), kept);
        !copied) {
      NoteFailure(failure, StoreFailure::Call::kWrite, kept, copied);
      return false;
    }
    recordings.push_back({name, true});
    anyKept = true;
  }
  // The kept files are on disk before the list that names them.
  if (anyKept) {
    const std::u16string keptFolder = JoinPath(folder_, kKeptRecordingsFolderName);
    AddOnce(changedFolders_, keptFolder);
    if (const FileStatus durable = MakeDurable({keptFolder}); !durable) {
      NoteFailure(failure, StoreFailure::Call::kFlush, keptFolder, durable);
      return false;
    }
  }
  return SaveRecordings(recordings, failure);
}

uint32_t KeptStore::NewSetNumber(const std::vector<AppliedPatchSet>& applied) {
  std::set<uint32_t> taken;
  for (const AppliedPatchSet& set : applied) taken.insert(set.kept);
  // A folder left by a run that never recorded its set (or by anyone) is not written into.
  std::vector<DirEntry> entries;
  fs_.ListDirectory(SetsFolder(), &entries);
  for (const DirEntry& entry : entries) {
    uint32_t number = 0;
    if (SetNumberOf(entry.name, &number)) taken.insert(number);
  }
  const uint32_t largest = taken.empty() ? 0 : *taken.rbegin();
  if (largest < std::numeric_limits<uint32_t>::max()) return largest + 1;
  // Only a folder someone named so gets here: the smallest number still free will do.
  uint32_t number = 1;
  while (taken.count(number) != 0) ++number;
  return number;
}

bool KeptStore::KeepSetFiles(const std::u16string& patchDirectory,
                             const std::vector<std::u16string>& patchFiles,
                             const std::vector<std::u16string>& recordings, uint32_t number,
                             StoreFailure* failure) {
  const std::u16string setFolder = SetFolder(number);
  const auto fail = [&](StoreFailure::Call call, const std::u16string& path,
                        const FileStatus& status) {
    NoteFailure(failure, call, path, status);
    return false;
  };
  if (number == 0) return fail(StoreFailure::Call::kWrite, setFolder, NotAFolder());
  const auto relativeOf = [&](const std::u16string& file, std::u16string* relative) {
    return KeptPathBelow(patchDirectory, setFolder, file, relative, failure);
  };
  // Written as the patched game files are: each to a temporary file, all put on disk with one
  // wait, then each renamed into place and the folders put on disk. A set brings thousands of
  // patch files or new recordings, and a wait for the disk per file was most of what keeping
  // them cost: the patch files go into one file, the recordings (which a take-back copies into
  // the audio folder from here) each into its own.
  std::vector<std::unique_ptr<AtomicFile>> sealed;
  std::vector<std::u16string> sealedPaths;  // the kept path of each
  std::vector<std::u16string> temporary;
  std::vector<std::u16string> folders;
  // Copies, not second names: an author who edits a patch file in place must not change the
  // set that was applied.
  const auto start = [&](const std::u16string& kept) -> AtomicFile* {
    if (!CreateFoldersTo(kept, nullptr, failure)) return nullptr;
    // A copy left read-only by a stopped run would refuse its replacement on Windows.
    if (fs_.IsReadOnly(kept)) fs_.SetReadOnly(kept, false);
    FileStatus created;
    std::unique_ptr<AtomicFile> copy = fs_.CreateAtomicFile(kept, &created);
    if (!copy) {
      fail(StoreFailure::Call::kWrite, kept, created);
      return nullptr;
    }
    sealed.push_back(std::move(copy));
    sealedPaths.push_back(kept);
    AddOnce(folders, ParentFolder(kept));
    AddOnce(changedFolders_, ParentFolder(kept));
    return sealed.back().get();
  };
  const auto written = [&](const std::u16string& kept, const FileStatus& status) {
    return status || fail(StoreFailure::Call::kWrite, kept, status);
  };
  const auto seal = [&](AtomicFile* copy, const std::u16string& kept) {
    if (!written(kept, copy->Seal())) return false;
    temporary.push_back(copy->TemporaryPath());
    return true;
  };

  std::vector<std::u16string> relativePaths(patchFiles.size());
  for (size_t i = 0; i < patchFiles.size(); ++i) {
    if (!relativeOf(patchFiles[i], &relativePaths[i])) return false;
  }
  const std::u16string bundlePath = JoinPath(setFolder, kKeptPatchFilesName);
  AtomicFile* bundle = start(bundlePath);
  if (bundle == nullptr) return false;
  if (!WritePatchFiles(fs_, patchFiles, relativePaths, *bundle, bundlePath, failure) ||
      !seal(bundle, bundlePath)) {
    return false;
  }

  std::string bytes;
  for (const std::u16string& file : recordings) {
    std::u16string relative;
    if (!relativeOf(file, &relative)) return false;
    const std::u16string kept = JoinPath(setFolder, relative);
    AtomicFile* copy = start(kept);
    if (copy == nullptr) return false;
    if (const ReadResult read = fs_.ReadWholeFile(file, &bytes); read.status != ReadStatus::kOk) {
      return fail(StoreFailure::Call::kRead, file, read.failure);
    }
    if (!written(kept, copy->Write(bytes)) || !seal(copy, kept)) return false;
  }
  if (!PublishSealed(fs_, temporary, sealed, sealedPaths, failure)) return false;
  if (const FileStatus durable = MakeDurable(folders); !durable) {
    return fail(StoreFailure::Call::kFlush, durable.path, durable);
  }
  return true;
}

bool KeptStore::RemoveSetFiles(uint32_t number, StoreFailure* failure) {
  const std::u16string relative =
      JoinPath(JoinPath(kRecordFolderName, kSetsFolderName), SetFolderName(number));
  // Never through a link: what lies beyond one is not the store's to delete.
  if (number == 0 || !ReachedWithoutDirectoryLink(fs_, gameDirectory_, JoinPath(relative, u""))) {
    return true;
  }
  return RemoveTree(
      SetFolder(number),
      [&](const std::u16string& file) { return DeleteEvenIfReadOnly(fs_, file); }, failure);
}

bool KeptStore::RemoveUnusedSets(const std::vector<AppliedPatchSet>& applied,
                                 StoreFailure* failure) {
  if (!ReachedWithoutDirectoryLink(fs_, gameDirectory_,
                                   JoinPath(JoinPath(kRecordFolderName, kSetsFolderName), u""))) {
    return true;
  }
  std::set<uint32_t> used;
  for (const AppliedPatchSet& set : applied) used.insert(set.kept);
  std::vector<DirEntry> entries;
  if (!fs_.ListDirectory(SetsFolder(), &entries)) return true;
  bool allRemoved = true;
  for (const DirEntry& entry : entries) {
    uint32_t number = 0;
    // A folder under another name is not one the store made.
    if (!entry.isDirectory || entry.isDirectoryLink || !SetNumberOf(entry.name, &number) ||
        used.count(number) != 0) {
      continue;
    }
    allRemoved = RemoveSetFiles(number, failure) && allRemoved;
  }
  return allRemoved;
}

bool KeptStore::RemoveTree(const std::u16string& folder,
                           const std::function<FileStatus(const std::u16string&)>& remove,
                           StoreFailure* failure, bool keepFolder) {
  std::vector<DirEntry> listing;
  if (const FileStatus listed = fs_.ListDirectory(folder, &listing); !listed) {
    if (EntryAt(fs_, folder) == Entry::kNone) return true;
    NoteFailure(failure, StoreFailure::Call::kDelete, folder, listed);
    return false;
  }
  bool removed = true;
  bool linkStays = false;
  ForEachWalkedEntry(listing, RecordFolder::kSearched, [&](const DirEntry& entry, bool enter) {
    const std::u16string path = JoinPath(folder, entry.name);
    if (enter) {
      removed = RemoveTree(path, remove, failure) && removed;
    } else if (entry.isDirectory || entry.isDirectoryLink) {
      linkStays = true;
    } else if (const FileStatus deleted = remove(path)) {
      AddOnce(changedFolders_, folder);
    } else {
      NoteFailure(failure, StoreFailure::Call::kDelete, path, deleted);
      removed = false;
    }
  });
  if (!removed) return false;
  // Holding a link, the folder is not empty; the link is not the store's to follow or remove.
  if (linkStays || keepFolder) return true;
  if (const FileStatus gone = fs_.RemoveDirectory(folder); !gone) {
    NoteFailure(failure, StoreFailure::Call::kDelete, folder, gone);
    return false;
  }
  ForgetFolder(folder);
  AddOnce(changedFolders_, ParentFolder(folder));
  return true;
}

void KeptStore::ForgetFolder(const std::u16string& folder) {
  const auto within = [&](const std::u16string& path) {
    return path == folder || IsInFolder(folder, path);
  };
  std::erase_if(foldersThere_, within);
  std::erase_if(originalsListed_, [&](const auto& listed) { return within(listed.first); });
  std::erase_if(changedFolders_, within);
}

bool KeptStore::KeepOrRemoveBackups(const std::vector<std::u16string>& gameFiles,
                                    StoreFailure* failure) {
  bool allDone = true;
  // What failed: the backup not deleted, or its original not kept (path, with the reason).
  const auto fail = [&](const std::u16string& backup, StoreFailure::Call call,
                        const std::u16string& path, const FileStatus& why) {
    // A backup that is not there any more (done before an interruption) is as good as done.
    if (EntryAt(fs_, backup) == Entry::kNone) return;
    NoteFailure(failure, call, path, why);
    allDone = false;
  };
  // The originals are made first and put on disk together; only then do their backups go. A
  // move between two folders would cost nothing, but a file system that writes each folder's
  // changes on its own could lose the file from both at a power cut.
  std::vector<std::u16string> toRemove;
  std::vector<std::u16string> newlyKept;
  std::vector<std::u16string> keptFolders;
  for (const std::u16string& gameFile : gameFiles) {
    if (HasOriginal(gameFile)) {
      toRemove.push_back(gameFile);
      continue;
    }
    const std::u16string backup = BackupName(JoinPath(gameDirectory_, gameFile));
    const std::u16string original = OriginalOf(gameFile);
    // The new folders of the originals go on disk with the originals' names, in one wait: a
    // run that keeps the originals of a hundred folders would otherwise wait a hundred times.
    StoreFailure notMade;
    if (!CreateFoldersTo(original, &keptFolders, &notMade)) {
      fail(backup, notMade.call, notMade.path, FileStatus::Failed(notMade.kind, notMade.reason));
      continue;
    }
    if (const FileStatus kept = KeepFile(fs_, backup, original); !kept) {
      fail(backup, StoreFailure::Call::kWrite, original, kept);
      continue;
    }
    newlyKept.push_back(gameFile);
    AddOnce(keptFolders, ParentFolder(original));
    // What the folder lists now: what it listed, or nothing if it was made just now (through
    // folders just checked for links), and the original kept here.
    std::optional<std::set<std::u16string>>& listed =
        originalsListed_[std::u16string(ParentFolder(original))];
    if (!listed) listed.emplace();
    listed->insert(ListedName(FileName(original)));
  }
  if (!keptFolders.empty()) {
    for (const std::u16string& folder : keptFolders) AddOnce(changedFolders_, folder);
    if (const FileStatus durable = MakeDurable(keptFolders)) {
      toRemove.insert(toRemove.end(), newlyKept.begin(), newlyKept.end());
    } else if (!newlyKept.empty()) {
      // The backups stay, and the next run keeps them again.
      NoteFailure(failure, StoreFailure::Call::kFlush, durable.path, durable);
      allDone = false;
    }
  }
  for (const std::u16string& gameFile : toRemove) {
    const std::u16string path = JoinPath(gameDirectory_, gameFile);
    const std::u16string backup = BackupName(path);
    if (const FileStatus deleted = DeleteBesideGameFile(fs_, backup, path)) {
      AddOnce(changedFolders_, ParentFolder(backup));
    } else {
      fail(backup, StoreFailure::Call::kDelete, backup, deleted);
    }
  }
  return allDone;
}

bool KeptStore::ForgetOriginals(const std::vector<std::u16string>& gameFiles,
                                StoreFailure* failure) {
  bool allGone = true;
  std::set<std::u16string> emptied;  // folders of originals that may hold nothing now
  for (const std::u16string& gameFile : gameFiles) {
    if (!ReachedWithoutDirectoryLink(
            fs_, gameDirectory_,
            JoinPath(JoinPath(kRecordFolderName, kOriginalsFolderName), gameFile))) {
      continue;
    }
    const std::u16string original = OriginalOf(gameFile);
    if (const FileStatus deleted =
            DeleteBesideGameFile(fs_, original, JoinPath(gameDirectory_, gameFile))) {
      AddOnce(changedFolders_, ParentFolder(original));
      emptied.emplace(ParentFolder(original));
    } else {
      // Not there (gone with an earlier try of the same run): as good as dropped.
      if (EntryAt(fs_, original) != Entry::kNone) {
        NoteFailure(failure, StoreFailure::Call::kDelete, original, deleted);
        allGone = false;
      }
    }
    originalsListed_.erase(std::u16string(ParentFolder(original)));
  }
  // The folders the originals leave empty go, the deepest first, up to the originals' own; one
  // that still holds something stays (the removal fails), and so do the folders above it. A
  // later original of the same folder makes it again.
  const std::u16string top = JoinPath(folder_, kOriginalsFolderName);
  std::vector<std::u16string> folders(emptied.begin(), emptied.end());
  std::sort(folders.begin(), folders.end(),
            [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
  std::set<std::u16string> tried;
  std::vector<DirEntry> entries;
  for (std::u16string folder : folders) {
    while (IsInFolder(top, folder) && tried.insert(folder).second &&
           fs_.ListDirectory(folder, &entries) && entries.empty()) {
      if (const FileStatus gone = fs_.RemoveDirectory(folder); !gone) {
        NoteFailure(failure, StoreFailure::Call::kDelete, folder, gone);
        allGone = false;
        break;
      }
      ForgetFolder(folder);
      folder = std::u16string(ParentFolder(folder));
      AddOnce(changedFolders_, folder);
    }
  }
  return allGone;
}

bool KeptStore::RemoveAll(StoreFailure* failure) {
  originalsListed_.clear();
  foldersThere_.clear();
  // Never through a link: what lies beyond one is not the store's to delete.
  if (!ReachedWithoutDirectoryLink(fs_, gameDirectory_,
                                   JoinPath(kRecordFolderName, kKeptRecordingsListName))) {
    return true;
  }
  // The list first: one that outlived its kept recordings would claim originals that are gone.
  const std::u16string list = JoinPath(folder_, kKeptRecordingsListName);
  if (const FileStatus deleted = fs_.DeleteFile(list)) {
    AddOnce(changedFolders_, folder_);
  } else {
    if (EntryAt(fs_, list) != Entry::kNone) {
      NoteFailure(failure, StoreFailure::Call::kDelete, list, deleted);
      return false;
    }
  }
  RemoveTemporaryFilesBeside(fs_, {list});
  bool allGone = true;
  for (const std::u16string_view name :
       {kOriginalsFolderName, kKeptRecordingsFolderName, kSetsFolderName}) {
    const std::u16string folder = JoinPath(folder_, name);
    std::vector<DirEntry> entries;
    fs_.ListDirectory(folder_, &entries);
    const DirEntry* entry = FindEntry(fs_, entries, name);
    if (entry == nullptr || !entry->isDirectory || entry->isDirectoryLink) continue;
    // An original may still be a second name of its game file, whose attribute it shares.
    const auto remove = [&](const std::u16string& file) {
      return name == kOriginalsFolderName
                 ? DeleteBesideGameFile(fs_, file,
                                        JoinPath(gameDirectory_, RelativePath(folder, file)))
                 : DeleteEvenIfReadOnly(fs_, file);
    };
    allGone = RemoveTree(folder, remove, failure, /*keepFolder=*/true) && allGone;
  }
  // On disk before the caller goes on: the history is empty from here, and a power cut must not
  // bring back a part of the old one for the next set to build on.
  // A copy: MakeDurable takes the folders it put on disk out of changedFolders_.
  const std::vector<std::u16string> changed = changedFolders_;
  if (const FileStatus durable = changed.empty() ? FileStatus() : MakeDurable(changed); !durable) {
    NoteFailure(failure, StoreFailure::Call::kFlush, folder_, durable);
    return false;
  }
  return allGone;
}

void KeptStore::RemoveLeftovers(const std::vector<AppliedPatchSet>& applied) {
  // Never through a link: what lies beyond one is not the store's to delete.
  if (!ReachedWithoutDirectoryLink(fs_, gameDirectory_,
                                   JoinPath(kRecordFolderName, kKeptRecordingsListName))) {
    return;
  }
  RemoveTemporaryFilesBelow(folder_);
  if (applied.empty()) {
    // A list that cannot be read is a damaged record, which the run names and changes nothing
    // over: it is not deleted here as if it were nothing.
    std::vector<KeptRecording> recordings;
    std::string error;
    if (LoadRecordings(&recordings, &error) && RemoveAll()) RemoveEmptyFolders();
    return;
  }
  RemoveUnusedSets(applied);
  RemoveUnlistedRecordings();
  // Put on disk, so that a power cut brings back no part of an unused set for a set kept under
  // its number later.
  const std::vector<std::u16string> changed = changedFolders_;
  if (!changed.empty()) MakeDurable(changed);
}

void KeptStore::RemoveEmptyFolders() {
  if (!ReachedWithoutDirectoryLink(fs_, gameDirectory_,
                                   JoinPath(kRecordFolderName, kKeptRecordingsListName))) {
    return;
  }
  bool removed = false;
  for (const std::u16string_view name :
       {kOriginalsFolderName, kKeptRecordingsFolderName, kSetsFolderName}) {
    const std::u16string folder = JoinPath(folder_, name);
    std::vector<DirEntry> entries;
    // A link to a folder is refused by the removal, and stays.
    if (fs_.ListDirectory(folder, &entries) && entries.empty() && fs_.RemoveDirectory(folder)) {
      ForgetFolder(folder);
      removed = true;
    }
  }
  if (removed) {
    AddOnce(changedFolders_, folder_);
    MakeDurable({folder_});
  }
}

void KeptStore::RemoveTemporaryFilesBelow(const std::u16string& folder) {
  std::vector<DirEntry> listing;
  if (!fs_.ListDirectory(folder, &listing)) return;
  ForEachWalkedEntry(listing, RecordFolder::kSearched, [&](const DirEntry& entry, bool enter) {
    const std::u16string path = JoinPath(folder, entry.name);
    if (enter) {
      RemoveTemporaryFilesBelow(path);
    } else if (!entry.isDirectory && !entry.isDirectoryLink && IsTemporaryFileName(entry.name) &&
               fs_.DeleteFile(path)) {
      AddOnce(changedFolders_, folder);
    }
  });
}

void KeptStore::RemoveUnlistedRecordings() {
  std::vector<KeptRecording> recordings;
  std::string error;
  if (!LoadRecordings(&recordings, &error)) return;
  if (!ReachedWithoutDirectoryLink(
          fs_, gameDirectory_,
          JoinPath(JoinPath(kRecordFolderName, kKeptRecordingsFolderName), u""))) {
    return;
  }
  // Kept before the list that names them: a run cut off in between left them unnamed, and no
  // take-back ever reads them.
  const std::u16string folder = JoinPath(folder_, kKeptRecordingsFolderName);
  std::vector<DirEntry> entries;
  if (!fs_.ListDirectory(folder, &entries)) return;
  for (const DirEntry& entry : entries) {
    if (entry.isDirectory || entry.isDirectoryLink) continue;
    const bool listed =
        std::any_of(recordings.begin(), recordings.end(), [&](const KeptRecording& recording) {
          return recording.kept && SameEntryName(fs_, recording.name, entry.name);
        });
    if (!listed && DeleteEvenIfReadOnly(fs_, JoinPath(folder, entry.name))) {
      AddOnce(changedFolders_, folder);
    }
  }
}

std::vector<std::u16string> KeptStore::ChangedFolders() const { return changedFolders_; }

std::u16string KeptStore::RecordingsFile() const {
  return JoinPath(folder_, kKeptRecordingsListName);
}

}  // namespace tavro
