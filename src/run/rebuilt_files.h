// The game files a rewrite of the history rebuilt, on their way to the disk: named in the run's
// record before the rebuild writes them (NameBackupsAhead), then each backed up and written
// from where its bytes are, sealed, and all published together (WriteRebuiltFiles).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "log/log.h"
#include "platform/file_system.h"
#include "record/run_record.h"
#include "run/transaction.h"

namespace tavro {

// A rebuilt game file to write, and where its bytes are: sealed beside it already, its kept
// original (put back as a second name where linkOriginal says so, else as a copy), or else
// the rebuild's overlay.
struct RebuiltFile {
  std::u16string path;
  std::unique_ptr<AtomicFile> sealed;
  std::u16string original;
  bool linkOriginal = false;
};

// Names in record, ahead of a rebuild, the backups of the game files it may write (the files of
// the history and those a new version changes, relative), except those whose backup name
// something else holds: the paths of the files named, which the rebuild may write to the disk
// as it goes.
std::set<std::u16string> NameBackupsAhead(const std::set<std::u16string>& historyFiles,
                                          const std::set<std::u16string>& newFiles,
                                          const std::u16string& gameDirectory, FileSystem& fs,
                                          RunRecord* record);

// Writes the rebuilt game files (sealed, then published together) after backing them up; the
// files it came to are noted in txn for its end of a failed run. False, having said so, with
// what the failure leaves to put back in failure.
bool WriteRebuiltFiles(std::vector<RebuiltFile>* files, ReadableFileSystem& rebuilt,
                       Transaction& txn, FileSystem& fs, Log& log, Transaction::Failure* failure);

}  // namespace tavro
