// What stops a patch file as a set is applied, with its place and the kind of the system's
// reason, and the words the player's console tells it in. The Patcher fills a PatchFailure and
// prints nothing; the caller that owns the console prints PatchFailureLines (the player's run, a
// take-back's rebuild), or words it as a diagnostic of its own (the checker,
// check/diagnostic_text.cc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/line_operations.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"

namespace tavro {

// What stopped a patch file, and where.
struct PatchFailure {
  enum class Kind {
    kCannotOpen,           // the patch file cannot be opened
    kNoHeader,             // no usable "[FileToPatch]" header (or a read error)
    kMalformed,            // see fileError
    kNoGameFile,           // no copy of the game file below the game directory
    kCannotReadGameFile,   // missing, unreadable, a directory, or a read error part way
    kCannotWriteBackup,    // the backup can be neither linked nor written
    kBackupNameTaken,      // a file that is not a backup of this run holds the backup's name
    kLine,                 // an operation line cannot be applied: see line and lineFailure
    kCannotWriteGameFile,  // the patched game file cannot be written
  } kind;
  std::u16string patchFile{};
  uint32_t lineNumber = 0;         // the patch file's line, counted from 1; 0 when not about a line
  std::u16string gameFile{};       // the copy in hand, where there is one; kNoGameFile: the name
  std::u16string searchedBelow{};  // kNoGameFile: the game folder searched
  std::u16string line{};           // kLine: the operation line, trimmed
  LineFailure lineFailure = LineFailure::kUnexpectedKeyTokenCount;  // kLine
  PatchFileError fileError{};                                       // kMalformed
  // kCannotReadGameFile, kCannotWriteBackup, kCannotWriteGameFile: the kind of the file
  // system's reason, which chooses the advice.
  ErrorKind errorKind = ErrorKind::kOther;
};

// What starts every line of a failure on the console.
inline constexpr std::u16string_view kErrorMark = u"!! ";

// The lines the player's console tells failure in, each starting with kErrorMark: what failed,
// the file, and what to do about it. The one wording of a patch file's failure for the console.
std::vector<std::u16string> PatchFailureLines(const PatchFailure& failure);

// The console's explanation of why a line cannot be applied.
std::u16string_view LineFailureText(LineFailure failure);

// The advice after a game file, a backup or a record of the tool could not be read or written,
// for the kind of the reason: the file held by another program, the disk full, or else the
// permissions (the same line as ever).
std::u16string_view ReadFailureAdvice(ErrorKind kind);
std::u16string_view WriteFailureAdvice(ErrorKind kind);

}  // namespace tavro
