/*
 * Prints the failure lines that the tool's commands share to the log, each an "!! " line built
 * from a failure value: a staging copy, move or delete, a store call, a damaged record, a backup
 * not put back, and the name an applied set is shown by. A reason from the file system is appended
 * after a colon when there is one. Every delete is worded through ReportNotDeleted, whether it
 * comes from staging or from a store.
 */
#include "run/failure_reports.h"

#include "base/utf8.h"
#include "check/refused_mistakes.h"
#include "patch/patcher.h"
#include "run/list_run.h"

namespace tavro {
namespace {

// "<start><path><end>.", with ": <reason>" before the full stop when the system gave one.
void LineWithReason(Log& log, std::u16string_view start, const std::u16string& path,
                    std::u16string_view end, const std::u16string& reason) {
  // An empty reason drops the colon as well: "!! could not delete 'a.wav'." rather than a line
  // ending in ": .".
  if (reason.empty()) {
    log.Line(start, path, end, u".");
  } else {
    log.Line(start, path, end, u": ", reason, u".");
  }
}

}  // namespace

void AdviseOn(Log& log, ErrorKind kind) {
  // kOther has no advice of its own, so nothing is printed for it.
  if (kind != ErrorKind::kOther) log.Line(WriteFailureAdvice(kind));
}

void ReportMistakes(Log& log, const std::vector<const Diagnostic*>& mistakes) {
  log.Line(
      u"!! The patch has mistakes that would make it change other lines than its author "
      u"meant:");
  for (const Diagnostic* mistake : mistakes) log.Line(u"!! ", RefusalText(*mistake));
  log.Line(
      u"!! Nothing was changed. Please tell the author of the patch: the name in brackets is the "
      u"mistake's name in the guide for patch files.");
}

void ReportStagingFailure(Log& log, const StagingFailure& failure) {
  // A failed delete has only its source path and reads like any other delete.
  if (failure.kind == StagingFailure::Kind::kDelete) {
    ReportNotDeleted(log, failure.from, failure.reason);
    return;
  }
  // Copy and move differ only in the verb; every kind other than kCopy and kDelete reads as a
  // move.
  const std::u16string_view verb =
      failure.kind == StagingFailure::Kind::kCopy ? u"!! could not copy '" : u"!! could not move '";
  if (failure.reason.empty()) {
    log.Line(verb, failure.from, u"' to '", failure.to, u"'.");
  } else {
    log.Line(verb, failure.from, u"' to '", failure.to, u"': ", failure.reason, u".");
  }
}

void ReportNotDeleted(Log& log, const std::u16string& path, const std::u16string& reason) {
  LineWithReason(log, u"!! could not delete '", path, u"'", reason);
}

void ReportStoreFailure(Log& log, const StoreFailure& failure) {
  // Each call kind has its own verb; kFlush alone puts words after the path.
  switch (failure.call) {
    case StoreFailure::Call::kDelete:
      ReportNotDeleted(log, failure.path, failure.reason);
      return;
    case StoreFailure::Call::kWrite:
      LineWithReason(log, u"!! could not write '", failure.path, u"'", failure.reason);
      return;
    case StoreFailure::Call::kFlush:
      LineWithReason(log, u"!! could not put '", failure.path, u"' on the disk", failure.reason);
      return;
    case StoreFailure::Call::kRead:
      LineWithReason(log, u"!! could not read '", failure.path, u"'", failure.reason);
      return;
  }
}

void ReportLeftBehind(Log& log, const StoreFailure& failure) {
  // The store failure is told first, then the note about the next run.
  ReportStoreFailure(log, failure);
  log.Line(u"!! The next run of the tool deletes what this run left behind.");
}

void ReportDamagedRecord(Log& log, const std::u16string& file, const std::string& why) {
  // why arrives as UTF-8 and is converted before it joins the UTF-16 line.
  log.Line(u"!! The record of earlier runs", u"'", file, u"' cannot be used: ", Utf8ToUtf16(why),
           u".");
  log.Line(u"!! Nothing was changed. The readme says what to do (\"The record of runs\").");
}

void ReportNotPutBack(Log& log, ErrorKind kind) {
  // The run's record stays and names the backup as the run's own: the next run puts it back
  // before anything else, and never takes it for someone else's file.
  if (kind == ErrorKind::kHeld) {
    log.Line(u"!! ", kCloseTheGame, u" Then run the tool again: it puts the file back first.");
  } else {
    log.Line(u"!! The next run of the tool tries again to put the file back first.");
  }
}

std::u16string SetName(const AppliedPatchSet& set) {
  // A set from 'mods/set1' reads "'mods/set1' (applied ", then AppliedAtText's wording of
  // appliedAt, then ")".
  return u"'" + set.patchDirectory + u"' (applied " + AppliedAtText(set.appliedAt) + u")";
}

}  // namespace tavro
