// A call of the record's stores (RecordStore, KeptStore) that failed: what it did, the file or
// folder it did it to, and the file system's reason, read right at the failing call. The run
// tells the player from it.
#pragma once

#include <string>

namespace tavro {

struct StoreFailure {
  enum class Call {
    kWrite,   // a file written, or its folder made
    kDelete,  // a file or an emptied folder deleted
    kFlush,   // a folder's changes put on disk
  };
  Call call = Call::kWrite;
  std::u16string path;
  std::u16string reason;
};

// Notes a failure in failure (when given) unless one is noted there already: of several
// failures, the first is told.
inline void NoteFailure(StoreFailure* failure, StoreFailure::Call call, const std::u16string& path,
                        std::u16string reason) {
  if (failure == nullptr || !failure->path.empty()) return;
  *failure = StoreFailure{call, path, std::move(reason)};
}

}  // namespace tavro
