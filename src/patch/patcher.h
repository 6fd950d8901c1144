// Applies patch files to the game: reads one, finds every copy of its game file, backs each copy
// up, applies the fixes in memory and writes the result back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_staging.h"
#include "backup/backup.h"
#include "content/audio_file_map.h"
#include "content/game_file_content.h"
#include "content/line_operations.h"
#include "log/log.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "search/listing_cache.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {

// What stopped a patch file, and where.
struct PatchFailure {
  enum class Kind {
    kCannotOpen,           // the patch file cannot be opened
    kNoHeader,             // no usable "[FileToPatch]" header (or a read error)
    kMalformed,            // see fileError
    kNoGameFile,           // no copy of the game file below the game directory
    kCannotReadGameFile,   // missing, unreadable, a directory, or a read error part way
    kCannotWriteBackup,    // the backup can be neither linked nor written
    kBackupNameTaken,      // a file that is not a backup of this run holds the backup's name
    kLine,                 // an operation line cannot be applied: see line and lineFailure
    kCannotWriteGameFile,  // the patched game file cannot be written
  } kind;
  std::u16string patchFile{};
  uint32_t lineNumber = 0;    // the patch file's line, counted from 1; 0 when not about a line
  std::u16string gameFile{};  // the copy in hand, where there is one; kNoGameFile: the name
  std::u16string line{};      // kLine: the operation line, trimmed
  LineFailure lineFailure = LineFailure::kUnexpectedKeyTokenCount;  // kLine
  PatchFileError fileError{};                                       // kMalformed
  // kCannotReadGameFile, kCannotWriteBackup, kCannotWriteGameFile: the kind of the file
  // system's reason, which chooses the advice.
  ErrorKind errorKind = ErrorKind::kOther;
};

// The console's explanation of why a line cannot be applied.
std::u16string_view LineFailureText(LineFailure failure);

// The advice after a game file, a backup or a record of the tool could not be read or written,
// for the kind of the reason: the file held by another program, the disk full, or else the
// permissions (the same line as ever).
std::u16string_view ReadFailureAdvice(ErrorKind kind);
std::u16string_view WriteFailureAdvice(ErrorKind kind);

// Hears of every operation line as it is applied to a copy of a game file, for a check that
// reports every problem at once. With a listener, a failing line no longer stops the patch
// file: it is reported here (and not on the console), and the fixes go on as though the line
// were not there, which is how the operations leave the content when they fail.
class PatchListener {
 public:
  virtual ~PatchListener() = default;
  // step: the line that failed.
  virtual void LineFailed(const PatchFailure& failure, const PatchStep& step) = 0;
  // What the operations noticed about a line they applied or passed over.
  virtual void LineApplied(const std::u16string& patchFile, const std::u16string& gameFile,
                           const PatchStep& step, const LineNotes& notes) = 0;
};

// A patch file read ahead of the run, with the copies of the game file it names: the run knows
// every file it will change before it changes the first. Its lines are walked into steps as it
// is read, and only the steps are kept: the lines as wide strings take about twice the room,
// which a big patch file would otherwise hold while the game file is read.
struct PreparedPatch {
  std::u16string path;
  bool opened = false;
  PatchHeader header;
  std::vector<std::u16string> gameFiles;
  uint64_t digest = 0;  // of the file's bytes
  PatchSteps steps;     // when the header is usable: every step, or those before fileError
  bool wellFormed = false;
  PatchFileError fileError{};
};

// Looks at each patch file that Prepare reads, while its bytes are in hand: the player's run looks
// for the mistakes it refuses a set for (check/refused_mistakes.h) without reading the file
// again.
class PatchFileInspector {
 public:
  virtual ~PatchFileInspector() = default;
  // prepared: read, walked and its game files looked up; for a patch file the run would apply
  // only (a usable header, well-formed fixes, a game file found): one it cannot apply stops the
  // run with its own failure. Its lines are bytes[begin, end), cut by CutLine.
  virtual void Inspect(const PreparedPatch& prepared, std::string_view bytes, size_t begin,
                       size_t end) = 0;
};

// Whether a set touches recordings: the staging may find something to act on, or a line
// renumbers lines (and so would move their recordings). A set that touches none (only appended
// lines, no new recordings) patches a game without recordings as it is.
bool ChangesRecordings(StagingCheck& stagingCheck, const std::vector<PreparedPatch>& prepared);

class Patcher {
 public:
  // recordingsMayBeStaged answers whether the recordings' renames are worth collecting; it is
  // asked at the first patch file that gets past its syntax check.
  Patcher(std::u16string gameDirectory, FileSystem& fs, Log& log,
          std::function<bool()> recordingsMayBeStaged);

  // Reads a patch file and looks up the copies of its game file, changing nothing and writing
  // nothing to the console. False when the patch file cannot be applied to any game file (it
  // cannot be read, has no header, or its game file is nowhere): later patch files would not be
  // reached.
  bool Prepare(const std::u16string& patchFilePath, PreparedPatch* prepared);

  // True when the patch file was applied to every copy of its game file; otherwise false, after
  // writing what went wrong (LastFailure() has it).
  bool ProcessPatchFile(PreparedPatch prepared);
  bool ProcessPatchFile(const std::u16string& patchFilePath);
  const PatchFailure& LastFailure() const { return failure_; }

  // Runs one operation line on the game file in hand.
  bool ApplyOperation(std::u16string_view line, PatchOperation kind, std::u16string_view fixId,
                      LineFailure* failure);

  // From this many lines on, a patch file is walked while its game files are looked up.
  static constexpr size_t kLookAheadFromLines = 20000;

  // The recording renames collected from every patch file so far.
  const AudioFileMap& GetAudioFileMap() const { return audioFileMap_; }
  // For each new recording a line took so far, the patch file of the first such line: the
  // staging takes the recording from beside it.
  const NewRecordingSources& GetNewRecordingSources() const { return newRecordingSources_; }
  // Whether those are noted at all (by default they are). A set whose patch files all lie at
  // the top of its folder needs none: every recording is taken from the top. A patch file of a
  // hundred thousand Replace lines would note a hundred thousand names.
  void NoteNewRecordingSources(bool note) { noteSources_ = note; }

  // Null (the player's run) for none.
  void SetListener(PatchListener* listener) { listener_ = listener; }
  // Null for none.
  void SetInspector(PatchFileInspector* inspector) { inspector_ = inspector; }

  // Whether a file that is not a backup of this run holds gameFile's backup name.
  bool BackupNameTaken(const std::u16string& gameFile) const { return backups_.IsTaken(gameFile); }
  // Backs up gameFiles before any is patched (Backups::MakeAhead).
  void BackUpAhead(const std::vector<std::u16string>& gameFiles) { backups_.MakeAhead(gameFiles); }
  // Whether the run came to gameFile: its backup was made for a patch file that reached it.
  bool ReachedGameFile(const std::u16string& gameFile) const { return backups_.Reached(gameFile); }

  // Every game file written so far, with the digest of the bytes it was given last.
  const std::map<std::u16string, uint64_t>& WrittenFiles() const { return written_; }
  // The patched game files wait beside their game files until this puts them all in place:
  // their bytes made durable together, each renamed over its game file, their folders made
  // durable. False, after writing what failed (LastFailure), at the first that fails; the ones
  // not yet in place are then dropped with the Patcher.
  bool PublishAll();

 private:
  bool PatchGameFile(const std::u16string& gameFile, const PatchSteps& steps);
  // Keeps failure as the last one, writes its lines, and returns false.
  bool Fail(PatchFailure failure);
  void Report(const PatchFailure& failure);

  FileSystem& fs_;
  std::u16string gameDirectory_;
  Log& log_;
  std::function<bool()> recordingsMayBeStaged_;
  std::u16string patchFilePath_;
  GameFileContent gameFileContent_;
  AudioFileMap audioFileMap_;
  NewRecordingSources newRecordingSources_;
  std::vector<std::u16string> newRecordings_;  // those the line in hand took
  bool noteSources_ = true;
  int32_t keyTokenCount_ = -1;
  UTF8TextFileReader reader_;
  UTF8TextFileWriter writer_;
  bool recordAudio_ = false;
  Backups backups_;
  // The game directory's listings: every patch file searches it for its game file, and the
  // only files created in it meanwhile are the backups made here.
  ListingCache gameListings_;
  PatchFailure failure_{};
  PatchListener* listener_ = nullptr;
  PatchFileInspector* inspector_ = nullptr;
  LineNotes notes_;

  std::map<std::u16string, uint64_t> written_;
  struct SealedGameFile {
    std::unique_ptr<AtomicFile> file;
    std::u16string patchFile;  // the last that patched it, for a failure's lines
  };
  std::map<std::u16string, SealedGameFile> sealed_;
};

}  // namespace tavro
