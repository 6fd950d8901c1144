// A call of the record's stores (RecordStore, KeptStore) that failed: what it did, the file or
// folder it did it to, and the file system's reason, as the failing call returned it. The run
// tells the player from it.
#pragma once

#include <string>
#include <utility>

#include "platform/file_system.h"

namespace tavro {

struct StoreFailure {
  enum class Call {
    kWrite,   // a file written, or its folder made
    kDelete,  // a file or an emptied folder deleted
    kFlush,   // a folder's changes put on disk
    kRead,    // a file read, or a folder listed, for what is to be kept
  };
  Call call = Call::kWrite;
  std::u16string path;
  std::u16string reason;
  ErrorKind kind = ErrorKind::kOther;  // of reason: chooses the advice
};

// Notes a failure in failure (when given) unless one is noted there already: of several
// failures, the first is told.
inline void NoteFailure(StoreFailure* failure, StoreFailure::Call call, const std::u16string& path,
                        std::u16string reason) {
  if (failure == nullptr || !failure->path.empty()) return;
  *failure = StoreFailure{call, path, std::move(reason)};
}
// The same with the failed call's status, its reason and kind.
inline void NoteFailure(StoreFailure* failure, StoreFailure::Call call, const std::u16string& path,
                        const FileStatus& status) {
  if (failure == nullptr || !failure->path.empty()) return;
  *failure = StoreFailure{call, path, status.reason, status.kind};
}

}  // namespace tavro
