#include "record/record_store.h"

#include <algorithm>

#include "platform/path.h"
#include "platform/temporary_name.h"
#include "search/file_search.h"

namespace tavro {

RecordStore::RecordStore(FileSystem& fs, const std::u16string& gameDirectory)
    : fs_(fs),
      gameDirectory_(gameDirectory),
      folder_(gameDirectory + std::u16string(kSeparator) + std::u16string(kRecordFolderName)),
      runFile_(folder_ + std::u16string(kSeparator) + u"run.txt"),
      appliedFile_(folder_ + std::u16string(kSeparator) + u"applied.txt") {}

RecordStore::Load RecordStore::Read(const std::u16string& path, std::string* text,
                                    std::u16string* damagedFile, std::string* error) {
  // A record folder that is a link would take the record's reads and writes elsewhere: the tool
  // never makes one, so one that is there came with someone's archive.
  std::vector<DirEntry> gameEntries;
  fs_.ListDirectory(gameDirectory_, &gameEntries);
  for (const DirEntry& entry : gameEntries) {
    if (entry.isDirectoryLink && SameEntryName(fs_, entry.name, kRecordFolderName)) {
      *damagedFile = folder_;
      *error = "it is a link to another folder, not a folder the tool made";
      return Load::kDamaged;
    }
  }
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
  const std::u16string name = path.substr(folder_.size() + kSeparator.size());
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
  // beyond one; a record that names one did not come from it.
  const RecordedGameFileCheck check = [this](std::u16string_view gameFile, std::string* why) {
    if (ReachedWithoutDirectoryLink(fs_, gameDirectory_, gameFile)) return true;
    *why = "the name leads through a folder link or a folder that is not there";
    return false;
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
  if (ParseAppliedPatchSets(text, sets, error)) return Load::kLoaded;
  *damagedFile = appliedFile_;
  return Load::kDamaged;
}

bool RecordStore::Save(const std::u16string& path, const std::string& text, StoreFailure* failure) {
  const auto fail = [&](StoreFailure::Call call, const std::u16string& where) {
    NoteFailure(failure, call, where, fs_.LastErrorText());
    return false;
  };
  // Hidden on Windows: the record is the tool's, not the player's.
  if (!fs_.CreateDirectory(folder_, true)) return fail(StoreFailure::Call::kWrite, folder_);
  // The folder's own name must be on disk before anything relies on what is in it: a file
  // system that writes folders late could otherwise lose the record while keeping the backups
  // it names, which no later run would then take for its own.
  if (!folderDurable_) {
    if (!fs_.MakeDurable({gameDirectory_})) return fail(StoreFailure::Call::kFlush, gameDirectory_);
    folderDurable_ = true;
  }
  std::unique_ptr<AtomicFile> file = fs_.CreateAtomicFile(path);
  if (!file || !file->Write(text) || !file->Commit()) {
    return fail(StoreFailure::Call::kWrite, path);
  }
  return true;
}

bool RecordStore::SaveRun(const RunRecord& record) {
  return Save(runFile_, FormatRunRecord(record));
}

bool RecordStore::SaveApplied(const std::vector<AppliedPatchSet>& sets, StoreFailure* failure) {
  return Save(appliedFile_, FormatAppliedPatchSets(sets), failure);
}

bool RecordStore::ClearRun(StoreFailure* failure) {
  if (fs_.DeleteFile(runFile_)) return true;
  // Read before the look below, which would overwrite it.
  const std::u16string reason = fs_.LastErrorText();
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
  const Listed run = listed(folder_, runFile_.substr(folder_.size() + kSeparator.size()));
  if (run == Listed::kNo ||
      (run == Listed::kNotListed && listed(gameDirectory_, kRecordFolderName) != Listed::kYes)) {
    return true;
  }
  NoteFailure(failure, StoreFailure::Call::kDelete, runFile_, reason);
  return false;
}

void RecordStore::RemoveTemporaryFiles() {
  RemoveTemporaryFilesBeside(fs_, {runFile_, appliedFile_});
}

}  // namespace tavro
