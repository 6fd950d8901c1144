#include "run/rebuild_file_system.h"

#include <algorithm>

namespace tavro {

// Publishing it shows it on the overlay and hands it to the run; the real file takes its name
// only when the run publishes it.
class RebuildFileSystem::ToDisk final : public AtomicFile {
 public:
  ToDisk(RebuildFileSystem& fs, std::u16string path, AtomicFile& file)
      : fs_(fs), path_(std::move(path)), file_(file) {}
  FileStatus Write(std::string_view bytes) override {
    return published_ ? Refused() : Went(file_.Write(bytes));
  }
  // The rebuild only seals and publishes its game files.
  FileStatus Commit() override { return Refused(); }
  FileStatus Seal() override {
    if (published_) return Refused();
    FileStatus sealed = Went(file_.Seal());
    if (sealed) temporaryPath_ = file_.TemporaryPath();
    return sealed;
  }
  const std::u16string& TemporaryPath() const override {
    return temporaryPath_.empty() ? file_.TemporaryPath() : temporaryPath_;
  }
  FileStatus Publish() override {
    if (published_ || temporaryPath_.empty()) return Refused();
    if (FileStatus shown = fs_.overlay_.ShowBaseFile(path_, temporaryPath_); !shown) {
      return shown;
    }
    published_ = true;
    // An earlier write of the file goes with its temporary file; nothing shows it any more.
    AtomicFile*& latest = fs_.published_[path_];
    if (latest != nullptr) fs_.DropEarlier(latest);
    latest = &file_;
    return {};
  }
  // Left to the file system, which deletes what the run does not take.
  FileStatus Discard() override { return {}; }

 private:
  FileStatus Went(FileStatus done) {
    if (!done) fs_.failed_ = true;
    return done;
  }
  // A call out of the rebuild's order (a write after publishing, a commit).
  static FileStatus Refused() { return FileStatus::Failed(ErrorKind::kOther, u"refused"); }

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

std::unique_ptr<AtomicFile> RebuildFileSystem::CreateAtomicFile(const std::u16string& path,
                                                                FileStatus* failure) {
  if (toDisk_.count(path) != 0) {
    // A temporary file the disk refuses leaves this one file's bytes in memory, as the
    // overlay keeps them.
    if (std::unique_ptr<AtomicFile> file = disk_.CreateAtomicFile(path)) {
      files_.push_back(std::move(file));
      return std::make_unique<ToDisk>(*this, path, *files_.back());
    }
  }
  return ForwardingFileSystem::CreateAtomicFile(path, failure);
}

bool RebuildFileSystem::Drop(AtomicFile& file, StoreFailure* failure) {
  const std::u16string path = file.TemporaryPath();
  const FileStatus discarded = file.Discard();
  if (discarded) return true;
  NoteFailure(failure, StoreFailure::Call::kDelete, path, discarded);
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
