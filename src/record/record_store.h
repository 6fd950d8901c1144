// Where the record of runs lives: the folder ".tavropatch" at the top of the game folder, with
// "run.txt" while a run is changing the game and "applied.txt" for the patch sets applied. Both
// are written whole to a temporary file, flushed and renamed, so each is always one complete
// version.
#pragma once

#include <string>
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
  // damagedFile and why in error.
  Load LoadRun(RunRecord* record, std::u16string* damagedFile, std::string* error);
  Load LoadApplied(std::vector<AppliedPatchSet>* sets, std::u16string* damagedFile,
                   std::string* error);

  // False when the record could not be written; the one before it stays. failure, when given,
  // says which call failed.
  bool SaveRun(const RunRecord& record);
  bool SaveApplied(const std::vector<AppliedPatchSet>& sets, StoreFailure* failure = nullptr);
  // The run has ended: its record goes. True also when it is gone already.
  bool ClearRun(StoreFailure* failure = nullptr);
  // Deletes what an interrupted save of either file left in the folder.
  void RemoveTemporaryFiles();

  const std::u16string& RunFile() const { return runFile_; }

 private:
  bool Save(const std::u16string& path, const std::string& text, StoreFailure* failure = nullptr);
  Load Read(const std::u16string& path, std::string* text, std::u16string* damagedFile,
            std::string* error);

  FileSystem& fs_;
  std::u16string gameDirectory_;
  std::u16string folder_;
  std::u16string runFile_;
  std::u16string appliedFile_;
  bool folderDurable_ = false;
};

}  // namespace tavro
