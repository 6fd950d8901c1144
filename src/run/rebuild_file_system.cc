#include "run/rebuild_file_system.h"

#include <algorithm>

namespace tavro {

// Publishing it shows it on the overlay and hands it to the run; the real file takes its name
// only when the run publishes it.
class RebuildFileSystem::ToDisk final : public AtomicFile {
 public:
  ToDisk(RebuildFileSystem& fs, std::u16string path, AtomicFile& file)
      : fs_(fs), path_(std::move(path)), file_(file) {}
  bool Write(std::string_view bytes) override { return !published_ && Went(file_.Write(bytes)); }
  // The rebuild only seals and publishes its game files.
  bool Commit() override { return false; }
  bool Seal() override {
    if (published_ || !Went(file_.Seal())) return false;
    temporaryPath_ = file_.TemporaryPath();
    return true;
  }
  const std::u16string& TemporaryPath() const override {
    return temporaryPath_.empty() ? file_.TemporaryPath() : temporaryPath_;
  }
  bool Publish() override {
    if (published_ || temporaryPath_.empty() || !fs_.overlay_.ShowBaseFile(path_, temporaryPath_)) {
      return false;
    }
    published_ = true;
    // An earlier write of the file goes with its temporary file; nothing shows it any more.
    AtomicFile*& latest = fs_.published_[path_];
    if (latest != nullptr) fs_.DropEarlier(latest);
    latest = &file_;
    return true;
  }
  // Left to the file system, which deletes what the run does not take.
  bool Discard() override { return true; }

 private:
  bool Went(bool done) {
    if (!done) fs_.failed_ = true;
    return done;
  }

  RebuildFileSystem& fs_;
  std::u16string path_;
  std::u16string temporaryPath_;
  AtomicFile& file_;
  bool published_ = false;
};

bool RebuildFileSystem::DropSealed(StoreFailure* failure) {
  bool dropped = dropped_;
  if (!dropped_) NoteFailure(failure, notDropped_.call, notDropped_.path, notDropped_.reason);
  for (const std::unique_ptr<AtomicFile>& file : files_) dropped = Drop(*file, failure) && dropped;
  files_.clear();
  published_.clear();
  dropped_ = true;
  notDropped_ = {};
  return dropped;
}

std::unique_ptr<AtomicFile> RebuildFileSystem::TakeSealed(const std::u16string& path) {
  const auto found = published_.find(path);
  if (found == published_.end()) return nullptr;
  const auto owned = std::find_if(files_.begin(), files_.end(),
                                  [&](const auto& file) { return file.get() == found->second; });
  published_.erase(found);
  if (owned == files_.end()) return nullptr;
  std::unique_ptr<AtomicFile> file = std::move(*owned);
  files_.erase(owned);
  return file;
}

std::unique_ptr<AtomicFile> RebuildFileSystem::CreateAtomicFile(const std::u16string& path) {
  if (toDisk_.count(path) != 0) {
    // A temporary file the disk refuses leaves this one file's bytes in memory, as the
    // overlay keeps them.
    if (std::unique_ptr<AtomicFile> file = disk_.CreateAtomicFile(path)) {
      files_.push_back(std::move(file));
      return std::make_unique<ToDisk>(*this, path, *files_.back());
    }
  }
  return ForwardingFileSystem::CreateAtomicFile(path);
}

bool RebuildFileSystem::Drop(AtomicFile& file, StoreFailure* failure) {
  const std::u16string path = file.TemporaryPath();
  if (file.Discard()) return true;
  NoteFailure(failure, StoreFailure::Call::kDelete, path, disk_.LastErrorText());
  return false;
}

void RebuildFileSystem::DropEarlier(AtomicFile* earlier) {
  const auto owned = std::find_if(files_.begin(), files_.end(),
                                  [&](const auto& file) { return file.get() == earlier; });
  if (owned == files_.end()) return;
  StoreFailure failure;
  if (!Drop(**owned, &failure) && dropped_) {
    dropped_ = false;
    notDropped_ = failure;
  }
  files_.erase(owned);
}

}  // namespace tavro
