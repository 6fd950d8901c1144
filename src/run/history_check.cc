/*
 * Checks that each listed game file still holds the digest the history says it was last left with.
 * A file is first digested as it is read in pieces. If that digest differs, or the read fails for
 * a reason other than the file being held open, the whole file is read and compared with its kept
 * original. Each file ends up held, back to its original, or changed. Either a held or a changed
 * file makes the check fail, and files back to their original are only passed to the caller.
 */
#include "run/history_check.h"

#include <map>

#include "base/digest.h"
#include "platform/path.h"
#include "record/history.h"
#include "run/failure_reports.h"

namespace tavro {

bool HistoryStillHolds(const std::vector<AppliedPatchSet>& applied,
                       const std::vector<std::u16string>& gameFiles,
                       const std::u16string& gameDirectory, FileSystem& fs, KeptStore& kept,
                       Log& log, std::vector<std::u16string>* original) {
  const std::map<std::u16string, uint64_t> lastLeft = LastLeft(applied);
  std::vector<std::u16string> changed;
  // Files another program holds open: what they hold cannot be told, which is no change.
  std::vector<std::u16string> held;
  std::string bytes;
  std::string originalBytes;
  for (const std::u16string& file : gameFiles) {
    const auto left = lastLeft.find(file);
    // Files no set of the history ever changed have no entry in lastLeft, so they are not checked.
    if (left == lastLeft.end()) continue;
    const std::u16string path = JoinPath(gameDirectory, file);
    // Digested as it is read: a big game file is not held for that.
    Digester digester;
    const ReadResult digested =
        fs.ReadInPieces(path, [&](std::string_view piece) { digester.Add(piece); });
    if (digested == ReadStatus::kOk && digester.Value() == left->second) continue;
    if (digested != ReadStatus::kOk && digested.failure.kind == ErrorKind::kHeld) {
      held.push_back(path);
      continue;
    }
    // bytes and originalBytes are reused for every file, so each full read replaces the previous
    // file's contents.
    const ReadResult read = fs.ReadWholeFile(path, &bytes);
    if (read != ReadStatus::kOk && read.failure.kind == ErrorKind::kHeld) {
      held.push_back(path);
    } else if (read == ReadStatus::kOk &&
               fs.ReadWholeFile(kept.OriginalOf(file), &originalBytes) == ReadStatus::kOk &&
               originalBytes == bytes) {
      // original gets relative names, while held and changed get full paths for the messages
      // below.
      original->push_back(file);
    } else {
      changed.push_back(path);
    }
  }
  // Told first: once the game is closed, the next run tells the rest.
  if (!held.empty()) {
    log.Line(
        u"!! These game files are held open by another program, so the tool cannot read them:");
    for (const std::u16string& path : held) log.Line(u"!! '", path, u"'");
    log.Line(u"!! Nothing was changed. ", kCloseTheGame, u" Then run the tool again.");
    return false;
  }
  // Only reached when nothing is held, so a run reports either held files or changed files, never
  // both.
  if (!changed.empty()) {
    log.Line(
        u"!! These game files have changed since the last patch that changed them, by another "
        u"program or by hand:");
    for (const std::u16string& path : changed) log.Line(u"!! '", path, u"'");
    log.Line(
        u"!! Nothing was changed. Put these files back as they were, or repair or reinstall the "
        u"game, then run the tool again.");
    return false;
  }
  return true;
}

}  // namespace tavro
