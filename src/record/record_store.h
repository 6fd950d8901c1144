// Where the record of runs lives: the folder ".tavropatch" at the top of the game folder, with
// "run.txt" while a run is changing the game and "applied.txt" for the patch sets applied. Both
// are written whole to a temporary file, flushed and renamed, so each is always one complete
// version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "record/run_record.h"
#include "record/store_failure.h"

namespace tavro {

class RecordStore {
 public:
  RecordStore(FileSystem& fs, const std::u16string& gameDirectory);

  enum class Load { kNone, kLoaded, kDamaged };
  // kDamaged when the file is there but cannot be read or is not a record: its path is in
  // damagedFile and why in error. Also, whatever file is loaded, when the record folder is not
  // all the tool's making: the folder itself, or anything below it, is a link, a device or a
  // pipe (the first load of the store lists each folder of the record once to know). And when a
  // game file a record names lies beyond a folder link or a folder its parent does not list
  // under that name (the line is named): the run writes those files.
  Load LoadRun(RunRecord* record, std::u16string* damagedFile, std::string* error);
  Load LoadApplied(std::vector<AppliedPatchSet>* sets, std::u16string* damagedFile,
                   std::string* error);

  // False when the record could not be written; the one before it stays. failure, when given,
  // says which call failed.
  bool SaveRun(const RunRecord& record, StoreFailure* failure = nullptr);
  bool SaveApplied(const std::vector<AppliedPatchSet>& sets, StoreFailure* failure = nullptr);
  // The run has ended: its record goes. True also when it is gone already.
  bool ClearRun(StoreFailure* failure = nullptr);
  // Deletes what an interrupted save of either file left in the folder.
  void RemoveTemporaryFiles();

  const std::u16string& RunFile() const { return runFile_; }
  // The record folder (".tavropatch" at the top of the game folder).
  const std::u16string& Folder() const { return folder_; }

 private:
  bool Save(const std::u16string& path, const std::string& text, StoreFailure* failure = nullptr);
  // Whether the record folder holds only plain files and real folders; false, with the first
  // entry that is not and why, when not. Walked at the first call only.
  bool FolderSound(std::u16string* damagedFile, std::string* error);
  bool SoundBelow(const std::u16string& folder);
  bool Unsound(const std::u16string& path, std::string_view why);
  Load Read(const std::u16string& path, std::string* text, std::u16string* damagedFile,
            std::string* error);

  FileSystem& fs_;
  std::u16string gameDirectory_;
  std::u16string folder_;
  std::u16string runFile_;
  std::u16string appliedFile_;
  bool folderDurable_ = false;
  bool walked_ = false;
  std::u16string unsoundFile_;  // empty while the folder is sound
  std::string unsoundWhy_;
};

}  // namespace tavro
