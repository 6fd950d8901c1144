#include "text/utf8_text_file_writer.h"

#include <algorithm>
#include <cstddef>

#include "base/utf8.h"

namespace tavro {

namespace {

// Encoded text is handed to the file in pieces of about this size, so a 70 MB game file never
// needs a second full copy of itself in memory; the buffer is there while the whole content is,
// at the run's peak, and bigger pieces gain nothing measurable.
constexpr size_t kChunkSize = size_t{256} << 10;
// Room beyond a chunk for the line that crosses the threshold (the encoder sizes for the worst
// case of three bytes per unit), so ordinary lines never make the buffer grow.
constexpr size_t kBufferSlack = size_t{64} << 10;

// What a writer with no file open (never opened, or one whose open failed) tells.
FileStatus NotOpen() { return FileStatus::Failed(ErrorKind::kOther, u"no file is open"); }

}  // namespace

FileStatus UTF8TextFileWriter::Open(const std::u16string& path) {
  Close();
  FileStatus created;
  file_ = fs_.CreateAtomicFile(path, &created);
  if (!file_) return created;
  digester_.Reset();
  buffer_.reserve(kChunkSize + kBufferSlack);
  return {};
}

void UTF8TextFileWriter::WriteLine(std::u16string_view line) {
  if (!file_) return;
  AppendUtf16ToUtf8(line, &buffer_);
  buffer_ += "\r\n";
  if (buffer_.size() >= kChunkSize) FlushBuffer();
}

void UTF8TextFileWriter::WriteBytes(std::string_view bytes) {
  if (!file_) return;
  if (buffer_.size() + bytes.size() < kChunkSize) {
    buffer_.append(bytes);
    return;
  }
  // Big blocks (a whole game file for its backup) go straight to the file without a copy.
  FlushBuffer();
  while (!bytes.empty() && writeStatus_) {
    const std::string_view piece = bytes.substr(0, std::min(bytes.size(), kChunkSize));
    digester_.Add(piece);
    writeStatus_ = file_->Write(piece);
    bytes.remove_prefix(piece.size());
  }
}

FileStatus UTF8TextFileWriter::Commit() {
  if (!file_) return NotOpen();
  FlushBuffer();
  // After a failed write the temporary file is incomplete: it must not replace the target.
  FileStatus committed = writeStatus_ ? file_->Commit() : writeStatus_;
  if (committed) committedDigest_ = digester_.Value();
  Close();
  return committed;
}

FileStatus UTF8TextFileWriter::Seal(std::unique_ptr<AtomicFile>* sealed) {
  if (!file_) return NotOpen();
  FlushBuffer();
  FileStatus done = writeStatus_ ? file_->Seal() : writeStatus_;
  if (done) {
    committedDigest_ = digester_.Value();
    *sealed = std::move(file_);
  }
  Close();
  return done;
}

void UTF8TextFileWriter::Close() {
  // Destroying an uncommitted AtomicFile removes its temporary file; the target stays as it was.
  file_.reset();
  buffer_.clear();
  // Swapped out: an empty string assigned over it would keep its buffer.
  if (buffer_.capacity() > kChunkSize + kBufferSlack) std::string().swap(buffer_);
  writeStatus_ = {};
}

void UTF8TextFileWriter::FlushBuffer() {
  digester_.Add(buffer_);
  if (!buffer_.empty() && writeStatus_) writeStatus_ = file_->Write(buffer_);
  buffer_.clear();
}

}  // namespace tavro
