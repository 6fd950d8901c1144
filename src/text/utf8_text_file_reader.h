// Reads a UTF-8 text file into lines of UTF-16 text: one byte-order mark skipped, CR LF read as
// LF, a lone CR kept, 0x1A ends the file, lines of any length, NUL kept as U+0000.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

// Cuts the next line out of text[position, end): the bytes up to the next LF, less a CR right
// before it, and moves position past the line end. False once position has reached end.
bool CutLine(std::string_view text, size_t* position, size_t end, std::string_view* line);

class UTF8TextFileReader {
 public:
  explicit UTF8TextFileReader(FileSystem& fs) : fs_(fs) {}

  // Reads the whole file into memory. False when it cannot be opened (missing, not permitted,
  // a directory). A read error after opening is reported by ReadLine/ReadAllLines.
  bool Open(const std::u16string& path);
  bool IsOpen() const { return open_; }

  // The next line, without its line end; false at the end of the file, after a read error,
  // and on a closed reader (which leaves line unchanged).
  bool ReadLine(std::u16string* line);

  // Appends every remaining line. False after a read error, and the list is then emptied.
  bool ReadAllLines(std::vector<std::u16string>* lines);

  bool ReadFailed() const { return readError_; }
  // Why the file could not be opened, or read to its end: the failure of the read Open made
  // (ok when it read the whole file).
  const FileStatus& ReadFailure() const { return readFailure_; }
  // Where the lines not read yet lie in RawBytes(): [begin, end), cut by CutLine.
  size_t UnreadBegin() const { return position_; }
  size_t UnreadEnd() const { return end_; }
  // Closes the reader and hands over what RawBytes() held, so that positions of lines in it
  // stay usable without a copy of the file.
  std::string TakeRawBytes();

  void Close();

  // The file's bytes exactly as they were on disk (valid while open).
  const std::string& RawBytes() const { return bytes_; }

 private:
  FileSystem& fs_;
  bool open_ = false;
  bool readError_ = false;
  FileStatus readFailure_;
  std::string bytes_;
  size_t position_ = 0;  // next byte to read
  size_t end_ = 0;       // first byte not delivered (0x1A or the end of the file)
};

}  // namespace tavro
