// A rewrite of the history of applied sets, for the take-back (take_back.cc) and the update
// (update.cc): every game file of the history must hold what its last set left; the game is
// rebuilt from the kept originals with the sets that stay applied (and the new version), on an
// overlay whose rebuilt game files go to sealed temporary files beside them (rebuild.h); only
// what differs from the game as it is now takes its place, through the record's phases like any
// run (transaction.h). Step by step: CheckHistory, NameAhead, RebuildWanted, PlanTheRecordings,
// FilesToWrite, then the files written (rebuilt_files.h) and the recordings staged.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "log/log.h"
#include "platform/file_system.h"
#include "record/history.h"
#include "record/kept_store.h"
#include "record/run_record.h"
#include "record/set_stack.h"
#include "run/rebuild.h"
#include "run/rebuilt_files.h"
#include "run/stacked_steps.h"
#include "run/transaction.h"
#include "run/update.h"

namespace tavro {

class HistoryRewrite {
 public:
  // patchDirectory: the patch folder the command was given (empty for none); applied: the
  // history as it is.
  HistoryRewrite(Transaction& txn, const std::u16string& patchDirectory, FileSystem& fs, Log& log,
                 std::vector<AppliedPatchSet> applied);

  // Rebuilds the game without the set taken back (and with the new version, for an update) and
  // writes what differs, through the phases. takeBack: the applied set taken back; newVersion:
  // the version put in its place, or null for a take-back. 0, or -1 when it failed.
  int32_t Run(const AppliedPatchSet& takeBack, NewVersion* newVersion);

 private:
  using Failure = Transaction::Failure;

  // Every game file of the history holds what the last set that changed it left, the list of
  // kept recordings reads, and the new version's own files are kept. False, having said so.
  bool CheckHistory();
  // Names in the record the game files the rebuild may write (NameBackupsAhead), and saves it:
  // those files then go to the disk as they are made.
  void NameAhead();
  // The game as it would be: the originals, the sets that stay, the new version last. False,
  // having said why, when a set fails.
  bool RebuildWanted();
  bool RebuildWantedOn(std::set<std::u16string> writtenToDisk);
  // The recordings, from what the sets applied now left to what the rebuild left, planned in
  // the record. False, having said why, when they cannot be.
  bool PlanTheRecordings();
  bool RebuildNow(std::set<std::u16string> writtenToDisk);
  // The rebuilt game files that differ from what the game holds now, each with where its bytes
  // are; record.patchedFiles gets every rebuilt file's digest.
  std::vector<RebuiltFile> FilesToWrite();
  // A file to write that the record does not name yet is named before its backup is made; true
  // when one was.
  bool NameFilesToWrite(const std::vector<RebuiltFile>& toWrite);
  // Applies the set kept in folder to rebuild, its keys carried through the sets before it in
  // stack_ (set: the set as the history names it, added to stack_ here).
  // conflicts, when given, gets the conflicts of its carried keys.
  bool ApplyStacked(Rebuild& rebuild, const AppliedPatchSet& set, const std::u16string& folder,
                    std::vector<PreparedPatch> prepared, Rebuild::Applied* applied,
                    std::vector<StackConflict>* conflicts = nullptr);
  // The conflict lines the rewrite tells: every conflict of a new version, and those of the sets
  // after the set taken back that their own runs did not print (a line left out because the set
  // it counted on is gone, and any conflict the removal creates).
  std::vector<std::u16string> ConflictLinesToTell();
  // A rebuild's temporary files go as soon as nothing needs them, each delete checked: one that
  // stays is told, and the record of the run, which names its game file, stays for the next run
  // to delete it (notDropped_ holds the first).
  void Drop(std::optional<Rebuild>& rebuild);
  // The end of a rewrite that changed nothing.
  int32_t Refuse();

  Transaction& txn_;
  const std::u16string& patchDirectory_;
  const std::u16string& gameDirectory_;
  FileSystem& fs_;
  Log& log_;
  KeptStore& kept_;
  RunRecord& record_;
  std::vector<AppliedPatchSet> applied_;
  // What the run was asked for.
  const AppliedPatchSet* takeBack_ = nullptr;
  NewVersion* newVersion_ = nullptr;
  bool withNewVersion_ = false;

  // The game files of the history, and those the new version changes (relative).
  std::set<std::u16string> historyFiles_;
  std::set<std::u16string> newVersionFiles_;
  std::vector<KeptRecording> recordings_;
  // The sets the game is rebuilt with, and the game files they change.
  Staying staying_;
  // The game files the rebuild writes to the disk, named in the record saved ahead.
  std::set<std::u16string> toDisk_;
  bool recordedAhead_ = false;
  // The game as it would be, and as the sets applied now left it (for the recordings).
  // The sets of the rebuild in hand, each kept set's patch files read once for both rebuilds.
  SetStack stack_;
  std::optional<Rebuild> wanted_;
  // The conflicts of the wanted rebuild's sets after the one taken back, and of the new version.
  std::vector<StackConflict> conflicts_;
  std::vector<StackConflict> newVersionConflicts_;
  std::optional<Rebuild> now_;
  StoreFailure notDropped_;
  std::set<std::u16string> rebuiltFiles_;
  // The lines of a rebuild's failure, and the set that failed (null: the new version).
  std::vector<std::u16string> failure_;
  const AppliedPatchSet* failedSet_ = nullptr;
};

}  // namespace tavro
