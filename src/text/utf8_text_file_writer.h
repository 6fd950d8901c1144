// Writes lines of UTF-16 text as a UTF-8 file: no byte-order mark, CR LF after every line. The
// file reaches its path only on Commit(); until then the old file is untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/digest.h"
#include "platform/file_system.h"

namespace tavro {

class UTF8TextFileWriter {
 public:
  explicit UTF8TextFileWriter(FileSystem& fs) : fs_(fs) {}

  // Starts a new file (abandoning one in progress). A failure when it cannot be created.
  FileStatus Open(const std::u16string& path);
  bool IsOpen() const { return file_ != nullptr; }
  void WriteLine(std::u16string_view line);
  // Writes raw bytes unchanged (a byte-exact copy).
  void WriteBytes(std::string_view bytes);
  // Puts the file in place, durably. The failure of the first write, the flush or the rename
  // that failed; the target is then untouched. The writer is closed afterwards either way.
  FileStatus Commit();
  // Ends the file without putting it in place: the sealed file (AtomicFile::Seal) goes to the
  // caller, which makes it durable and publishes it together with others. A failure when a
  // write or the seal failed; nothing is handed over then.
  FileStatus Seal(std::unique_ptr<AtomicFile>* sealed);
  // Abandons a file in progress.
  void Close();

  // The digest (base/digest.h) of the bytes of the file committed or sealed last: worked out
  // while they pass, so that a run can tell later whether a file still holds what it wrote.
  uint64_t CommittedDigest() const { return committedDigest_; }

 private:
  void FlushBuffer();

  FileSystem& fs_;
  std::unique_ptr<AtomicFile> file_;
  std::string buffer_;
  FileStatus writeStatus_;  // the first write's failure
  Digester digester_;
  uint64_t committedDigest_ = 0;
};

}  // namespace tavro
