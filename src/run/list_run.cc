#include "run/list_run.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "record/record_store.h"
#include "record/run_record.h"

namespace tavro {
namespace {

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Number(uint64_t value) { return Ascii(std::to_string(value)); }

// At least width digits, zeros in front; a sign stays in front of them.
std::u16string Padded(int64_t value, size_t width) {
  std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ull : uint64_t(value));
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return Ascii(value < 0 ? "-" + digits : digits);
}

// "YYYY-MM-DD HH:MM" of a time in seconds since 1970, UTC. Counted out here from the days
// since 1970 in the proleptic Gregorian calendar (400-year eras of 146097 days, years taken from
// March so that the leap day comes last): the C library's gmtime differs between platforms (no
// gmtime_r with MinGW, no negative times with some runtimes) and a record's date must read the
// same everywhere.
std::u16string UtcMinute(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  days += 719468;  // from 1970-01-01 to 0000-03-01
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;  // [0, 146096]
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // [0, 399]
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;  // [0, 11]
  const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return Padded(year, 4) + u"-" + Padded(month, 2) + u"-" + Padded(day, 2) + u" " +
         Padded(secondOfDay / 3600, 2) + u":" + Padded(secondOfDay % 3600 / 60, 2);
}

}  // namespace

std::u16string AppliedAtText(int64_t secondsSince1970) {
  return UtcMinute(secondsSince1970) + u" UTC";
}

int32_t RunList(const std::u16string& gameDirectory, FileSystem& fs, Log& log) {
  RecordStore store(fs, gameDirectory);
  std::vector<AppliedPatchSet> sets;
  std::u16string damagedFile;
  std::string why;
  if (store.LoadApplied(&sets, &damagedFile, &why) == RecordStore::Load::kDamaged) {
    // Worded as the patch run words it, so that the readme's one answer fits both.
    log.Line(u"!! The record of earlier runs", u"'", damagedFile, u"' cannot be used: ",
             Utf8ToUtf16(why), u".");
    log.Line(u"!! Nothing was changed. The readme says what to do (\"The record of runs\").");
    return -1;
  }
  if (std::none_of(sets.begin(), sets.end(), [](const auto& set) { return set.Applied(); })) {
    log.Line(u"-> No patch set has been applied to the game '", gameDirectory, u"'.");
  } else {
    log.Line(u"-> Patch sets applied to the game '", gameDirectory, u"', oldest first:");
    size_t number = 0;
    for (const AppliedPatchSet& set : sets) {
      // A version that a newer one replaced is kept for taking that one back, not applied.
      if (!set.Applied()) continue;
      if (set.kept == 0) {
        // An earlier version of the tool wrote down neither when nor from where.
        log.Line(u"-> ", Number(++number), u". ", Number(set.gameFiles.size()),
                 u" game file(s), applied by an earlier version of the tool: it cannot be taken "
                 u"back");
      } else {
        log.Line(u"-> ", Number(++number), u". ", AppliedAtText(set.appliedAt), u", from '",
                 set.patchDirectory, u"': ", Number(set.gameFiles.size()), u" game file(s), ",
                 Number(set.recordings), u" recording(s)");
      }
      for (const auto& [gameFile, digest] : set.gameFiles) {
        log.Line(u"->    '", gameFile, u"'");
      }
    }
  }
  // Players start it from a batch file by a double click: the window stays until they have read
  // the list.
  log.WaitForKey();
  return 0;
}

}  // namespace tavro
