#include "text/utf8_text_file_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/side_task.h"
#include "base/utf8.h"

namespace tavro {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfFileMark = '\x1A';

}  // namespace

bool UTF8TextFileReader::Open(const std::u16string& path) {
  Close();
  const ReadResult read = fs_.ReadWholeFile(path, &bytes_);
  const ReadStatus status = read.status;
  readFailure_ = read.failure;
  // A file that fails before its first three bytes could not even be checked for a byte-order
  // mark: it counts as one that cannot be opened.
  if (status == ReadStatus::kCannotOpen ||
      (status == ReadStatus::kReadError && bytes_.size() < kByteOrderMark.size())) {
    std::string().swap(bytes_);
    return false;
  }
  open_ = true;
  if (status == ReadStatus::kReadError) {
    // Part of a file must never pass for the whole of it, not even as raw bytes for a backup.
    readError_ = true;
    std::string().swap(bytes_);
    return true;
  }

  // Old tools ended text files with a 0x1A byte; nothing after it is text.
  const void* mark = std::memchr(bytes_.data(), kEndOfFileMark, bytes_.size());
  end_ = mark ? static_cast<size_t>(static_cast<const char*>(mark) - bytes_.data()) : bytes_.size();

  // Only one mark is skipped: a second one is text and shows up as U+FEFF in the first line.
  if (std::string_view(bytes_).starts_with(kByteOrderMark)) {
    position_ = kByteOrderMark.size();
  }
  return true;
}

bool UTF8TextFileReader::ReadLine(std::u16string* line) {
  if (!open_) return false;
  std::string_view bytes;
  const bool read = !readError_ && CutLine(bytes_, &position_, end_, &bytes);
  line->clear();
  if (read) AppendUtf8ToUtf16(bytes, line);
  return read;
}

bool CutLine(std::string_view text, size_t* positionOut, size_t end, std::string_view* line) {
  size_t& position = *positionOut;
  if (position >= end) return false;
  const char* const start = text.data() + position;
  const size_t rest = end - position;
  const void* lf = std::memchr(start, '\n', rest);
  size_t length;
  if (lf) {
    length = static_cast<size_t>(static_cast<const char*>(lf) - start);
    position += length + 1;
    // CR LF is one line end; any other CR (a lone one, or the first of CR CR LF) is text.
    if (length > 0 && start[length - 1] == '\r') --length;
  } else {
    length = rest;
    position = end;
  }
  *line = std::string_view(start, length);
  return true;
}

std::string UTF8TextFileReader::TakeRawBytes() {
  std::string bytes = std::move(bytes_);
  Close();
  return bytes;
}

namespace {

// Decodes the lines of text[begin, end) onto lines.
void DecodeLines(std::string_view text, size_t begin, size_t end,
                 std::vector<std::u16string>* linesOut) {
  std::vector<std::u16string>& lines = *linesOut;
  // One pass over the bytes to count lines spares the list its repeated growth on big files.
  lines.reserve(
      lines.size() +
      static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                     text.begin() + static_cast<std::ptrdiff_t>(end), '\n')) +
      1);
  // Decoding into one scratch string and copying out gives each line an exactly sized buffer;
  // decoding in place would leave every non-ASCII line holding room for its byte count.
  std::u16string scratch;
  std::string_view bytes;
  while (CutLine(text, &begin, end, &bytes)) {
    scratch.clear();
    AppendUtf8ToUtf16(bytes, &scratch);
    lines.emplace_back(scratch);
  }
}

// Below this size a second thread costs more than it saves.
constexpr size_t kSplitDecodingFrom = size_t{1} << 20;

}  // namespace

bool UTF8TextFileReader::ReadAllLines(std::vector<std::u16string>* linesOut) {
  std::vector<std::u16string>& lines = *linesOut;
  if (!open_) return false;
  if (readError_) {
    lines.clear();
    return false;
  }
  const std::string_view text = bytes_;
  size_t split = end_;
  if (end_ - position_ >= kSplitDecodingFrom) {
    // The second half, from the first line that starts in it, is decoded beside the first.
    const void* lf = std::memchr(text.data() + position_ + (end_ - position_) / 2, '\n',
                                 end_ - position_ - (end_ - position_) / 2);
    if (lf) split = static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1;
  }
  if (split == end_) {
    DecodeLines(text, position_, end_, &lines);
  } else {
    // The other thread decodes into one buffer, and the lines are made from it here: strings
    // allocated there would come from that thread's own memory pool, which the rest of the run
    // cannot reuse once they are freed.
    std::u16string secondText;
    std::vector<size_t> secondEnds;
    {
      SideTask second([&] {
        size_t position = split;
        std::string_view bytes;
        while (CutLine(text, &position, end_, &bytes)) {
          AppendUtf8ToUtf16(bytes, &secondText);
          secondEnds.push_back(secondText.size());
        }
      });
      DecodeLines(text, position_, split, &lines);
    }
    lines.reserve(lines.size() + secondEnds.size());
    size_t start = 0;
    for (const size_t lineEnd : secondEnds) {
      lines.emplace_back(secondText, start, lineEnd - start);
      start = lineEnd;
    }
  }
  position_ = end_;
  return true;
}

void UTF8TextFileReader::Close() {
  open_ = false;
  readError_ = false;
  readFailure_ = {};
  // A game file can be tens of megabytes; don't hold on to it between files. Swapped out: an
  // empty string assigned over it would keep its buffer.
  std::string().swap(bytes_);
  position_ = 0;
  end_ = 0;
}

}  // namespace tavro
