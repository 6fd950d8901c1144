// The wording of a failed run's lines that the commands share: a staging step, a delete, a call
// of the record's stores that failed, a record that cannot be used, a backup not put back, an
// applied set's name. Each takes the failure as a value and prints it; what a patch file's failure
// says is worded by PatchFailureLines (patch/patch_failure.h), what the record and the disk say by
// the transaction (Transaction::ReportRecordNotWritten, ReportNotKept, ReportNotDurable).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_staging.h"
#include "check/diagnostics.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "record/run_record.h"
#include "record/store_failure.h"

namespace tavro {

inline constexpr std::u16string_view kCloseTheGame =
    u"Close the game; a virus scanner or a sync client may hold the file.";

// The advice after a recording could not be copied or moved, where the reason has one of its
// own (a file held by another program, a full disk); other reasons are told by the system's
// words alone, as ever.
void AdviseOn(Log& log, ErrorKind kind);

// A set the checker's rules find mistakes in that would make the run change other lines than
// their author meant is not applied: the player is told each one, in the checker's words, to
// pass on to the author.
void ReportMistakes(Log& log, const std::vector<const Diagnostic*>& mistakes);

void ReportStagingFailure(Log& log, const StagingFailure& failure);
void ReportNotDeleted(Log& log, const std::u16string& path, const std::u16string& reason);
// A call of the record's stores that failed: the file or folder, and the reason.
void ReportStoreFailure(Log& log, const StoreFailure& failure);
// What a failure left that the next run deletes (the record of this run stays for it).
void ReportLeftBehind(Log& log, const StoreFailure& failure);
void ReportDamagedRecord(Log& log, const std::u16string& file, const std::string& why);
// After a backup that could not be put back or removed: what the player does next.
void ReportNotPutBack(Log& log, ErrorKind kind);

// An applied set as the history's lines name it: its folder and when it was applied.
std::u16string SetName(const AppliedPatchSet& set);

}  // namespace tavro
