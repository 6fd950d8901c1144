// The file system a rebuild runs on: the overlay, except that the game files named here go to the
// disk as they are written, each to a temporary file beside it, sealed and left there for the
// run to put in place. A rebuilt game file of a hundred megabytes is then held in memory neither
// beside the content it is written from nor once more for the write. The overlay shows each such
// file from its temporary file; of a file written twice, the later write is the one kept. These
// writes come only after the record of the run names the files (their temporary files are then
// its to remove); a write the disk refuses part way is told by Failed(), and the rebuild is made
// again in memory. Every temporary file made here is this file system's until the run takes it
// (TakeSealed) or DropSealed deletes it, whatever becomes of the write that made it: none is
// deleted unnoticed.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"
#include "platform/overlay_file_system.h"
#include "record/store_failure.h"

namespace tavro {

class RebuildFileSystem final : public ForwardingFileSystem {
 public:
  RebuildFileSystem(FileSystem& disk, OverlayFileSystem& overlay, std::set<std::u16string> toDisk)
      : ForwardingFileSystem(overlay), disk_(disk), overlay_(overlay), toDisk_(std::move(toDisk)) {}

  bool Failed() const { return failed_; }
  // Deletes the temporary files the run did not take. False, with the first that stays (and why)
  // in failure, when one could not be deleted, here or when a later write of its file took its
  // place.
  bool DropSealed(StoreFailure* failure);
  // The sealed temporary file holding path's last write, for the run to publish; null when the
  // file was not written to the disk.
  std::unique_ptr<AtomicFile> TakeSealed(const std::u16string& path);

  // The one call that differs from the overlay's. The others go to it, so nothing the rebuild
  // writes is waited for: the run makes what it keeps durable itself.
  std::unique_ptr<AtomicFile> CreateAtomicFile(const std::u16string& path,
                                               FileStatus* failure = nullptr) override;

 private:
  // A write of a game file to its temporary file on the disk, which the file system owns.
  class ToDisk;

  // Deletes file's temporary file, noting in failure why one stays.
  bool Drop(AtomicFile& file, StoreFailure* failure);
  // An earlier write of a file that a later one replaced.
  void DropEarlier(AtomicFile* earlier);

  FileSystem& disk_;
  OverlayFileSystem& overlay_;
  const std::set<std::u16string> toDisk_;
  // Every temporary file made on the disk and not taken by the run; by path, the one holding its
  // last published write.
  std::vector<std::unique_ptr<AtomicFile>> files_;
  std::map<std::u16string, AtomicFile*> published_;
  bool failed_ = false;
  // Whether every earlier write dropped so far went; else the first that stayed.
  bool dropped_ = true;
  StoreFailure notDropped_;
};

}  // namespace tavro
