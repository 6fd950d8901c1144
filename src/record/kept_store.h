// What the applied patch sets replaced, kept in the record folder so that any of them can be
// taken back: the original of every game file a set changed (the backup of the first run that
// changed it, moved here instead of deleted), the original of every recording a set touched,
// and each applied set's own files. The game after any sequence of sets is rebuilt from these
// originals by applying the kept sets in order, so what is kept does not grow with the number
// of versions applied. Where each is kept: the record folder's layout (record/record_names.h);
// a set's folder kept by an earlier version of the tool holds its patch files one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_staging.h"
#include "platform/file_system.h"
#include "record/record_names.h"
#include "record/run_record.h"
#include "record/store_failure.h"

namespace tavro {

class KeptStore {
 public:
  KeptStore(FileSystem& fs, const std::u16string& gameDirectory);

  // Paths. gameFile is relative to the game folder, in the platform's separators.
  std::u16string OriginalOf(const std::u16string& gameFile) const;
  std::u16string RecordingOriginal(std::u16string_view name) const;
  std::u16string SetFolder(uint32_t number) const;
  // The folder of the set folders, which KeptSetsFileSystem shows the patch files in.
  std::u16string SetsFolder() const;
  // The same two, relative to the game folder (a StagingPlan restore's source).
  std::u16string RelativeRecordingOriginal(std::u16string_view name) const;

  // The list of the recordings touched (recordings.txt).
  std::u16string RecordingsFile() const;

  // Whether gameFile's original is kept.
  bool HasOriginal(const std::u16string& gameFile);

  // The recordings touched so far; false (with why) when the file is there but not readable.
  bool LoadRecordings(std::vector<KeptRecording>* recordings, std::string* error);

  // Before a staging plan is carried out: every recording name it touches that no earlier set
  // touched gets its original kept (a second name of the file, or a copy), or is written down
  // as free; the list and the kept files are on disk when this returns true. False, with the
  // call that failed in failure (when given), when one could not be kept or the list not read
  // or written.
  bool KeepRecordingsOf(const StagingPlan& plan, StoreFailure* failure = nullptr);

  // A number for a new set's folder that no kept set and no folder below "sets" has.
  uint32_t NewSetNumber(const std::vector<AppliedPatchSet>& applied);
  // Copies a set's own files (paths below patchDirectory) into SetFolder(number) and puts them
  // on disk: its patch files into one file, which KeptSetsFileSystem shows as the files they
  // were under their relative paths; its new recordings as files under theirs, since a
  // take-back copies them into the audio folder from there. False, with the call that failed
  // in failure (when given): a file of the set not read (a folder named like a recording), or
  // its copy not written or put on disk.
  bool KeepSetFiles(const std::u16string& patchDirectory,
                    const std::vector<std::u16string>& patchFiles,
                    const std::vector<std::u16string>& recordings, uint32_t number,
                    StoreFailure* failure = nullptr);
  // Deletes a set's kept files and its folder (a set taken back, or one no applied set is kept
  // under). True when they are gone (a link to a folder found inside stays, and the folders on
  // its way); false, with the first file or folder that stays in failure, when one could not be
  // deleted.
  bool RemoveSetFiles(uint32_t number, StoreFailure* failure = nullptr);
  // Deletes, as RemoveSetFiles does, every set folder below "sets" that no set of applied is kept
  // under.
  bool RemoveUnusedSets(const std::vector<AppliedPatchSet>& applied,
                        StoreFailure* failure = nullptr);

  // At the end of a run, for each game file it backed up (relative paths): the backup becomes
  // the kept original when none is kept yet, and is deleted otherwise. A backup not there is
  // passed over (done before an interruption). False when one could neither be kept nor
  // removed, telling in failure the first call that failed: the original not written (its
  // backup stays), the originals' folder not put on disk (their backups stay), or the backup
  // not deleted.
  bool KeepOrRemoveBackups(const std::vector<std::u16string>& gameFiles, StoreFailure* failure);
  // Drops the kept originals of game files no applied set changes any more (one not there is as
  // good as dropped), and the folders of originals this leaves empty. False, with the first
  // original that stays in failure, when one could not be deleted.
  bool ForgetOriginals(const std::vector<std::u16string>& gameFiles,
                       StoreFailure* failure = nullptr);
  // Empties the store and removes the folders below its three: the history is empty, or the
  // game was reinstalled. The three stay (a run's record may name a recording to restore from
  // the kept ones' folder, which must be a folder listed under its name when the record is
  // read); RemoveEmptyFolders removes them once no run is under way. On disk when it returns true;
  // false, with the first call that failed in failure, when something stays.
  bool RemoveAll(StoreFailure* failure = nullptr);
  // What runs cut short left in the store, which nothing reads: every temporary file in any of
  // its folders, the folder of every set no set of applied is kept under, every kept recording
  // the list does not name as kept, and, when no set is applied, everything, the store's
  // folders too (unless the list cannot be read: a damaged record is left to be named by the
  // run that reads it). To be called with
  // the history as it stands, no run being under way. What cannot be deleted now is left for
  // the next run.
  void RemoveLeftovers(const std::vector<AppliedPatchSet>& applied);
  // Removes the store's three folders where they are empty, once no run's record may name a
  // file in them: the store is back to nothing. One that cannot be removed stays, for
  // RemoveLeftovers.
  void RemoveEmptyFolders();

  // The folders that hold what this store made, moved or deleted and has not made durable
  // itself, for the run to make durable with its own; MarkDurable when the run has. A folder
  // flushed once is not flushed again until something in it changes.
  std::vector<std::u16string> ChangedFolders() const;
  void MarkDurable(const std::vector<std::u16string>& folders);

 private:
  // Makes the folders up to path's; the new ones are durable when it returns, or, given
  // flushWithFiles, added there for the caller to make durable with what it puts in them.
  // False, with the call that failed in failure (when given), also when an entry that is no
  // folder (a file, a link) has the name of one on the way.
  bool CreateFoldersTo(const std::u16string& path,
                       std::vector<std::u16string>* flushWithFiles = nullptr,
                       StoreFailure* failure = nullptr);
  // The file system's MakeDurable, and the folders no longer changed.
  FileStatus MakeDurable(const std::vector<std::u16string>& folders);
  bool SaveRecordings(const std::vector<KeptRecording>& recordings, StoreFailure* failure);
  // Deletes every file below folder with remove, through real folders only, then each folder
  // emptied so, folder itself last unless keepFolder. A link to a folder found on the way stays,
  // and so do the folders that hold it. False, with the first file or emptied folder that stays
  // in failure.
  bool RemoveTree(const std::u16string& folder,
                  const std::function<FileStatus(const std::u16string&)>& remove,
                  StoreFailure* failure, bool keepFolder = false);
  // A folder of the store is gone: nothing cached of it, or below it, holds any more.
  void ForgetFolder(const std::u16string& folder);
  // The leftovers of RemoveLeftovers, but for the sets and the history being empty.
  void RemoveTemporaryFilesBelow(const std::u16string& folder);
  void RemoveUnlistedRecordings();

  // The plain files of the originals' folder that would hold gameFile's original, listed once
  // per folder and kept in step with the store's own keeping and forgetting: a run over ten
  // thousand game files of one folder asks of each. Null when that folder is not there or is
  // reached through a link.
  std::set<std::u16string>* OriginalsListed(const std::u16string& gameFile);
  std::u16string ListedName(std::u16string_view name) const;

  FileSystem& fs_;
  std::u16string gameDirectory_;
  std::u16string folder_;
  std::vector<std::u16string> changedFolders_;
  std::map<std::u16string, std::optional<std::set<std::u16string>>> originalsListed_;
  // Folders below the game folder that this store found to be folders (no links) or made: a
  // run keeping a thousand originals asks for the same few folders a thousand times.
  std::set<std::u16string> foldersThere_;
};

}  // namespace tavro
