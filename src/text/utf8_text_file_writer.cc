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

}  // namespace

bool UTF8TextFileWriter::Open(const std::u16string& path) {
  Close();
  file_ = fs_.CreateAtomicFile(path);
  if (!file_) return false;
  digester_.Reset();
  buffer_.reserve(kChunkSize + kBufferSlack);
  return true;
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
  while (!bytes.empty() && !failed_) {
    const std::string_view piece = bytes.substr(0, std::min(bytes.size(), kChunkSize));
    digester_.Add(piece);
    if (!file_->Write(piece)) failed_ = true;
    bytes.remove_prefix(piece.size());
  }
}

bool UTF8TextFileWriter::Commit() {
  if (!file_) return false;
  FlushBuffer();
  // After a failed write the temporary file is incomplete: it must not replace the target.
  const bool ok = !failed_ && file_->Commit();
  if (ok) committedDigest_ = digester_.Value();
  Close();
  return ok;
}

bool UTF8TextFileWriter::Seal(std::unique_ptr<AtomicFile>* sealed) {
  if (!file_) return false;
  FlushBuffer();
  const bool ok = !failed_ && file_->Seal();
  if (ok) {
    committedDigest_ = digester_.Value();
    *sealed = std::move(file_);
  }
  Close();
  return ok;
}

void UTF8TextFileWriter::Close() {
  // Destroying an uncommitted AtomicFile removes its temporary file; the target stays as it was.
  file_.reset();
  buffer_.clear();
  // Swapped out: an empty string assigned over it would keep its buffer.
  if (buffer_.capacity() > kChunkSize + kBufferSlack) std::string().swap(buffer_);
  failed_ = false;
}

void UTF8TextFileWriter::FlushBuffer() {
  digester_.Add(buffer_);
  if (!buffer_.empty() && !failed_ && !file_->Write(buffer_)) failed_ = true;
  buffer_.clear();
}

}  // namespace tavro
