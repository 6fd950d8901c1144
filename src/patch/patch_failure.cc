/*
 * Turns the patcher's failure records into the console lines the player reads, and maps each
 * file-system error kind to its advice. Every failure kind gives three lines from
 * PatchFailureLines: what failed with the file quoted by Quoted, then the reason or advice, then
 * what was skipped. The reason comes from LineFailureText for a line that cannot be applied, and
 * otherwise from ReadFailureAdvice or WriteFailureAdvice for the recorded ErrorKind.
 */
#include "patch/patch_failure.h"

#include "backup/backup.h"

namespace tavro {

// Each LineFailure has its own sentence; the key-token-count case breaks to the shared return
// below.
std::u16string_view LineFailureText(LineFailure failure) {
  switch (failure) {
    case LineFailure::kKeyInUse:
      return u"!! can't find a position to insert as the primary key is already in use.";
    case LineFailure::kNoScript:
      return u"!! could not find specified script number.";
    case LineFailure::kNoSequence:
      return u"!! could not find specified sequence number.";
    case LineFailure::kKeyNotInUse:
      return u"!! can't find a position to remove as the primary key is not in use.";
    case LineFailure::kUnexpectedKeyTokenCount:
      // Falling through to the return after the switch also gives a value outside the enum the
      // key-count sentence, so the function always returns a line.
      break;
  }
  return u"!! unexspected count of primary key tokens.";
}

namespace {

// Shared by the read and write advice, because a held file stops both in the same way.
constexpr std::u16string_view kHeldAdvice =
    u"!! another program holds the file open. Close the game; a virus scanner or a sync client "
    u"may hold the file. Then run the patch again.";
constexpr std::u16string_view kDiskFullAdvice =
    u"!! the disk is full. Free some space on that disk, then run the patch again.";

// A line of quoted pieces: Quoted(u"!! failed to read game file", path) is
// "!! failed to read game file'<path>'." (no space before the quote, as ever).
std::u16string Quoted(std::u16string_view before, std::u16string_view name,
                      std::u16string_view after = u"'.") {
  std::u16string line(before);
  line += u"'";
  line += name;
  line += after;
  return line;
}

}  // namespace

// Reading has no disk-full advice of its own: kDiskFull and kOther both get the permission line.
std::u16string_view ReadFailureAdvice(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kHeld:
      return kHeldAdvice;
    case ErrorKind::kDiskFull:
    case ErrorKind::kOther:
      break;
  }
  return u"!! make sure that the file exists and that you have the permission to read the data.";
}

// Unlike reading, a full disk gets its own advice here; only kOther and values outside the enum
// get the permission line.
std::u16string_view WriteFailureAdvice(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kHeld:
      return kHeldAdvice;
    case ErrorKind::kDiskFull:
      return kDiskFullAdvice;
    case ErrorKind::kOther:
      break;
  }
  return u"!! make sure that you have the permission to write the data.";
}

// Lines about the game file or its backup quote gameFile, or the backup's name derived from it by
// BackupName. Lines about the patch file quote patchFile, and kLine quotes the trimmed operation
// line twice.
std::vector<std::u16string> PatchFailureLines(const PatchFailure& failure) {
  const std::u16string& patchFile = failure.patchFile;
  const std::u16string& gameFile = failure.gameFile;
  switch (failure.kind) {
    case PatchFailure::Kind::kCannotOpen:
      return {Quoted(u"!! failed to process patch file", patchFile),
              u"!! make sure that the file exists and that you have the permission to read the "
              u"data.",
              Quoted(u"!! skipped patch file ", patchFile)};
    case PatchFailure::Kind::kNoHeader:
    case PatchFailure::Kind::kMalformed:
      return {
          Quoted(u"!! syntax error patch file", patchFile),
          u"!! make sure that the patch file contains a valid 'FileToPatch' section." + patchFile,
          Quoted(u"!! skipped patch file ", patchFile)};
    // kNoGameFile is the only case with no quoted file name and the only one that uses
    // searchedBelow.
    case PatchFailure::Kind::kNoGameFile:
      // A missing folder, a wrong one and a mistyped name read alike in the first two lines:
      // the third says which name was looked for where.
      return {u"!! no gameFiles found! GameFile directory appears to be invalid!",
              u"!! Make sure that the '-gameDir' parameter points to a directory containing valid "
              u"game files.",
              u"!! searched for '" + gameFile + u"' below the game folder '" +
                  failure.searchedBelow + u"'."};
    case PatchFailure::Kind::kCannotReadGameFile:
      return {Quoted(u"!! failed to read game file", gameFile),
              std::u16string(ReadFailureAdvice(failure.errorKind)),
              Quoted(u"!! skipped patch file ", gameFile)};
    case PatchFailure::Kind::kCannotWriteBackup:
      return {Quoted(u"!! failed to write backup file", BackupName(gameFile)),
              std::u16string(WriteFailureAdvice(failure.errorKind)),
              Quoted(u"!! skipped patch file ", gameFile)};
    case PatchFailure::Kind::kBackupNameTaken:
      return {Quoted(u"!! failed to write backup file", BackupName(gameFile)),
              u"!! a file of that name is there already and it is not a backup made by this "
              u"tool: move it elsewhere and run the patch again.",
              Quoted(u"!! skipped patch file ", gameFile)};
    // lineFailure matters only here; for every other kind its default value is never read.
    case PatchFailure::Kind::kLine:
      return {Quoted(u"!! could not fix line ", failure.line),
              std::u16string(LineFailureText(failure.lineFailure)),
              Quoted(u"!! skipped patch line ", failure.line)};
    case PatchFailure::Kind::kCannotWriteGameFile:
      return {Quoted(u"!! failed to write patched game file", gameFile),
              std::u16string(WriteFailureAdvice(failure.errorKind)),
              Quoted(u"!! skipped patch file ", gameFile)};
  }
  // Reached only for a kind outside the enum, which gives an empty list and so prints nothing.
  return {};
}

}  // namespace tavro
