// What the applied patch sets replaced, kept in the record folder so that any of them can be
// taken back: the original of every game file a set changed (the backup of the first run that
// changed it, moved here instead of deleted), the original of every recording a set touched,
// and each applied set's own files. The game after any sequence of sets is rebuilt from these
// originals by applying the kept sets in order, so what is kept does not grow with the number
// of versions applied.
//
//   .tavropatch/originals/<game file>    the game file before the first set that changed it
//   .tavropatch/recordings/<name>        a recording before the first set that touched it
//   .tavropatch/recordings.txt           every recording name touched: kept, or free before
//   .tavropatch/sets/<number>/patchfiles.txt  an applied set's patch files, in one file
//   .tavropatch/sets/<number>/...        its new recordings (and, kept by earlier versions of
//                                        the tool, its patch files one by one)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_staging.h"
#include "platform/file_system.h"
#include "record/run_record.h"

namespace tavro {

// The one file of a set's folder that holds the set's patch files (KeptSetsFileSystem shows
// them as files). No patch file or recording has such a name.
inline constexpr std::u16string_view kKeptPatchFilesName = u"patchfiles.txt";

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
  // as free; the list and the kept files are on disk when this returns true.
  bool KeepRecordingsOf(const StagingPlan& plan);

  // A number for a new set's folder that no kept set and no folder below "sets" has.
  uint32_t NewSetNumber(const std::vector<AppliedPatchSet>& applied);
  // Copies a set's own files (paths below patchDirectory) into SetFolder(number) and puts them
  // on disk: its patch files into one file, which KeptSetsFileSystem shows as the files they
  // were under their relative paths; its new recordings as files under theirs, since a
  // take-back copies them into the audio folder from there.
  bool KeepSetFiles(const std::u16string& patchDirectory,
                    const std::vector<std::u16string>& patchFiles,
                    const std::vector<std::u16string>& recordings, uint32_t number);
  // Deletes a set's kept files (a set taken back).
  void RemoveSetFiles(uint32_t number);

  // At the end of a run, for each game file it backed up (relative paths): the backup becomes
  // the kept original when none is kept yet, and is deleted otherwise. A backup not there is
  // passed over (done before an interruption). False when one could neither be kept nor
  // removed, with it in notKept.
  bool KeepOrRemoveBackups(const std::vector<std::u16string>& gameFiles, std::u16string* notKept,
                           std::u16string* reason);
  // Drops the kept originals of game files no applied set changes any more.
  void ForgetOriginals(const std::vector<std::u16string>& gameFiles);
  // Empties the store: the history is empty, or the game was reinstalled.
  void RemoveAll();

  // The folders that hold what this store made, moved or deleted and has not made durable
  // itself, for the run to make durable with its own; MarkDurable when the run has. A folder
  // flushed once is not flushed again until something in it changes.
  std::vector<std::u16string> ChangedFolders() const;
  void MarkDurable(const std::vector<std::u16string>& folders);

 private:
  // Makes the folders up to path's; the new ones are durable when it returns, or, given
  // flushWithFiles, added there for the caller to make durable with what it puts in them.
  bool CreateFoldersTo(const std::u16string& path,
                       std::vector<std::u16string>* flushWithFiles = nullptr);
  // The file system's MakeDurable, and the folders no longer changed.
  bool MakeDurable(const std::vector<std::u16string>& folders);
  bool SaveRecordings(const std::vector<KeptRecording>& recordings);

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
