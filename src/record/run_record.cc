#include "record/run_record.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

#include "base/utf8.h"
#include "platform/path.h"
#include "record/record_names.h"

namespace tavro {
namespace {

// The first line names the file and its version. Version 2 writes "/" between folders, so that
// either platform's program settles what the other left (a game played under a compatibility
// layer, a dual boot); version 1 wrote the writer's own separator and is still read, as the
// oldest version: its names are taken as they stand. Version 3 adds the history of applied sets
// (what a run does to it, what each set kept, the recordings list); its lines are refused in an
// older version's file, which no tool that wrote them ever made. Version 4 keeps a set's patch
// files in one file of its folder (patchfiles.txt); a tool of version 3 would find no patch
// files there and rebuild the game without the set, so its files say 4 and it refuses them.
constexpr std::string_view kRunHeader = "tavropatch run ";
constexpr std::string_view kAppliedHeader = "tavropatch applied ";
constexpr std::string_view kRecordingsHeader = "tavropatch recordings ";
constexpr std::string_view kPatchFilesHeader = "tavropatch patchfiles ";
constexpr char kVersion = '4';
constexpr char kOldestVersion = '1';
// The version that brought the history's lines, and the recordings list with them.
constexpr char kHistoryVersion = '3';
// The version that brought the kept patch files' one file.
constexpr char kPatchFilesVersion = '4';

// A path relative to the game folder as the record writes it, and back.
std::u16string PortablePath(std::u16string_view path) {
  std::u16string portable(path);
  for (char16_t& c : portable) {
    if (c == kPathSeparator) c = u'/';
  }
  return portable;
}
constexpr std::string_view kEnd = "end";

// What a line of a record file holds, named by its keyword. The keywords are spelled in
// kKeywords alone: the writers write a line by its kind and the readers take a keyword back to
// its kind, so that no keyword can differ between the two.
enum class LineKind {
  kPhase,       // run.txt
  kPatchDir,    // run.txt, applied.txt
  kPatchSet,    // run.txt
  kTakeBack,    // run.txt
  kKeptAs,      // run.txt
  kAppliedAt,   // run.txt, applied.txt
  kRecordings,  // run.txt, applied.txt
  kSetFile,     // run.txt
  kBackup,      // run.txt
  kReadOnly,    // run.txt
  kFile,        // run.txt, applied.txt, patchfiles.txt
  kCopy,        // run.txt
  kRestore,     // run.txt
  kPark,        // run.txt
  kFinal,       // run.txt
  kSet,         // applied.txt
  kKept,        // applied.txt (the kept number), recordings.txt (a recording kept)
  kReplacedBy,  // applied.txt
  kFree,        // recordings.txt
  kUnknown,     // no keyword of the record's
};

constexpr std::pair<LineKind, std::string_view> kKeywords[] = {
    {LineKind::kPhase, "phase"},
    {LineKind::kPatchDir, "patchdir"},
    {LineKind::kPatchSet, "patchset"},
    {LineKind::kTakeBack, "takeback"},
    {LineKind::kKeptAs, "keptas"},
    {LineKind::kAppliedAt, "appliedat"},
    {LineKind::kRecordings, "recordings"},
    {LineKind::kSetFile, "setfile"},
    {LineKind::kBackup, "backup"},
    {LineKind::kReadOnly, "readonly"},
    {LineKind::kFile, "file"},
    {LineKind::kCopy, "copy"},
    {LineKind::kRestore, "restore"},
    {LineKind::kPark, "park"},
    {LineKind::kFinal, "final"},
    {LineKind::kSet, "set"},
    {LineKind::kKept, "kept"},
    {LineKind::kReplacedBy, "replacedby"},
    {LineKind::kFree, "free"},
};

constexpr std::string_view KeywordOf(LineKind kind) {
  for (const auto& [known, keyword] : kKeywords) {
    if (known == kind) return keyword;
  }
  return {};
}

LineKind KindOf(std::string_view keyword) {
  for (const auto& [kind, known] : kKeywords) {
    if (known == keyword) return kind;
  }
  return LineKind::kUnknown;
}

// The phase's values, likewise spelled once for the writer and the reader.
constexpr std::pair<RunRecord::Phase, std::string_view> kPhaseNames[] = {
    {RunRecord::Phase::kPatching, "patching"},
    {RunRecord::Phase::kStaging, "staging"},
    {RunRecord::Phase::kFinalNames, "final-names"},
};

bool IsUnpairedSurrogateAt(std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF) {
    return i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) {
    return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
  }
  return false;
}

// A name as one field of a line: "%", tab and line ends as "%XX", a code unit that UTF-8 cannot
// carry (an unpaired surrogate, which Windows allows in names) as "%uXXXX".
std::string Escape(std::u16string_view text) {
  std::u16string escaped;
  char buffer[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'%' || c == u'\t' || c == u'\n' || c == u'\r') {
      std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned>(c));
    } else if (IsUnpairedSurrogateAt(text, i)) {
      std::snprintf(buffer, sizeof buffer, "%%u%04X", static_cast<unsigned>(c));
    } else {
      escaped += c;
      continue;
    }
    for (const char* p = buffer; *p != 0; ++p) escaped += static_cast<char16_t>(*p);
  }
  return Utf16ToUtf8(escaped);
}

bool HexDigits(std::string_view text, uint64_t* value) {
  if (text.empty() || text.size() > 16) return false;
  *value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) return false;
    *value = *value * 16 + static_cast<uint64_t>(digit);
  }
  return true;
}

bool Unescape(std::string_view field, std::u16string* text) {
  const std::u16string wide = Utf8ToUtf16(field);
  // The tool writes UTF-8 only: bytes that are not were never its.
  if (Utf16ToUtf8(wide) != field) return false;
  text->clear();
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] != u'%') {
      *text += wide[i];
      continue;
    }
    const bool unit = i + 1 < wide.size() && wide[i + 1] == u'u';
    const size_t digits = unit ? 4 : 2;
    const size_t start = i + (unit ? 2 : 1);
    if (start + digits > wide.size()) return false;
    std::string hex;
    for (size_t j = start; j < start + digits; ++j) {
      if (wide[j] > 0x7F) return false;
      hex += static_cast<char>(wide[j]);
    }
    uint64_t value = 0;
    if (!HexDigits(hex, &value)) return false;
    *text += static_cast<char16_t>(value);
    i = start + digits - 1;
  }
  return true;
}

std::string Hex(uint64_t value) {
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

// Counts and times: plain decimal digits, read strictly (nothing else, no wrap-around past most).
bool DecimalDigits(std::string_view text, uint64_t most, uint64_t* value) {
  if (text.empty()) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (*value > (most - digit) / 10) return false;
    *value = *value * 10 + digit;
  }
  return true;
}
template <typename Number>
bool Decimal(std::string_view text, Number* value) {
  static_assert(std::numeric_limits<Number>::is_integer && !std::numeric_limits<Number>::is_signed);
  uint64_t read = 0;
  if (!DecimalDigits(text, std::numeric_limits<Number>::max(), &read)) return false;
  *value = static_cast<Number>(read);
  return true;
}
// A time, which a wrong clock may put before 1970: "-" and the digits of its size.
bool Decimal(std::string_view text, int64_t* value) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  uint64_t size = 0;
  const uint64_t most =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (!DecimalDigits(text, most, &size)) return false;
  *value = static_cast<int64_t>(negative ? 0 - size : size);
  return true;
}

void Line(std::string& out, LineKind kind, const std::string& first) {
  out.append(KeywordOf(kind)).append(" ").append(first).append("\n");
}

void Line(std::string& out, LineKind kind, const std::string& first, const std::string& second) {
  out.append(KeywordOf(kind)).append(" ").append(first).append("\t").append(second).append("\n");
}

std::string PhaseName(RunRecord::Phase phase) {
  for (const auto& [known, name] : kPhaseNames) {
    if (known == phase) return std::string(name);
  }
  return {};
}

bool PhaseOf(std::string_view name, RunRecord::Phase* phase) {
  for (const auto& [known, knownName] : kPhaseNames) {
    if (knownName == name) {
      *phase = known;
      return true;
    }
  }
  return false;
}

// The lines of a record file, each split into its keyword and its one or two fields, read
// strictly: a record that was cut short or edited is never guessed at.
class RecordReader {
 public:
  RecordReader(std::string_view text, std::string* error) : text_(text), error_(*error) {}

  // Reads the first line; false unless it names the file with a version this tool reads.
  bool Header(std::string_view header, char oldest = kOldestVersion) {
    std::string_view line;
    if (!NextLine(&line) || line.size() != header.size() + 1 || !line.starts_with(header) ||
        line.back() < oldest || line.back() > kVersion) {
      return Fail("not a record of this version");
    }
    version_ = line.back();
    return true;
  }
  // Whether the file's version has the history's lines.
  bool HasHistory() const { return version_ >= kHistoryVersion; }
  // A name of a game file as this tool's platform takes it.
  std::u16string GamePath(std::u16string path) const {
    return version_ == kOldestVersion ? path : WithNativeSeparators(path);
  }

  // The next line; false at the "end" line.
  bool Next(std::string_view* keyword, std::string_view* first, std::string_view* second) {
    std::string_view line;
    if (!NextLine(&line)) return Fail("the record ends without its last line");
    if (line == kEnd) {
      if (position_ != text_.size()) return Fail("text after the last line");
      done_ = true;
      return false;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return Fail("a line without a field");
    *keyword = line.substr(0, space);
    const std::string_view fields = line.substr(space + 1);
    const size_t tab = fields.find('\t');
    *first = fields.substr(0, tab);
    *second = tab == std::string_view::npos ? std::string_view() : fields.substr(tab + 1);
    hasSecond_ = tab != std::string_view::npos;
    return true;
  }

  bool HasSecond() const { return hasSecond_; }
  bool Done() const { return done_; }
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  // Fails naming the line in hand: its number and its start, shown safely whatever it holds.
  bool FailAtLine(const std::string& why) {
    std::string shown;
    for (char c : line_.substr(0, 80)) {
      const auto byte = static_cast<unsigned char>(c);
      shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    if (line_.size() > 80) shown += "...";
    return Fail("line " + std::to_string(lineNumber_) + " ('" + shown + "'): " + why);
  }

 private:
  bool NextLine(std::string_view* line) {
    if (position_ >= text_.size()) return false;
    const size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) return false;
    *line = text_.substr(position_, end - position_);
    line_ = *line;
    ++lineNumber_;
    position_ = end + 1;
    return true;
  }

  std::string_view text_;
  std::string& error_;
  std::string_view line_;
  size_t lineNumber_ = 0;
  size_t position_ = 0;
  char version_ = kVersion;
  bool hasSecond_ = false;
  bool done_ = false;
};

// The lines of a run's record after its header, read one by one into record, every name
// checked as it is read (record_names.h, and check for a game file's folders).
class RunRecordLines {
 public:
  RunRecordLines(RecordReader& reader, RunRecord* record, const RecordedGameFileCheck& check)
      : reader_(reader), record_(*record), check_(check) {}

  // False, the reader failed, at a line it cannot read or a name it refuses.
  bool Read(std::string_view keyword, std::string_view first, std::string_view second) {
    const bool two = reader_.HasSecond();
    const LineKind kind = KindOf(keyword);
    Line line = ReadFields(kind, first, two);
    if (line == Line::kOther) line = ReadFiles(kind, first, second, two);
    if (line == Line::kOther) line = ReadStaging(kind, first, second, two);
    if (line == Line::kOther) return reader_.FailAtLine("a line it cannot read");
    return line == Line::kRead;
  }
  bool SawPhase() const { return sawPhase_; }

 private:
  // What a line was to one of the readers below: read, refused (the reader failed), or not one
  // of its keywords.
  enum class Line { kRead, kFailed, kOther };

  // The run's own fields: its phase, its set, and what the history needs of it.
  Line ReadFields(LineKind kind, std::string_view first, bool two) {
    std::u16string a;
    if (kind == LineKind::kPhase && !two) {
      sawPhase_ = true;
      if (!PhaseOf(first, &record_.phase)) {
        reader_.Fail("an unknown phase");
        return Line::kFailed;
      }
    } else if (kind == LineKind::kPatchDir && !two && Unescape(first, &a)) {
      record_.patchDirectory = a;
    } else if (kind == LineKind::kPatchSet && !two && HexDigits(first, &record_.patchSet)) {
    } else if (kind == LineKind::kTakeBack && !two && Once(kind) &&
               Decimal(first, &record_.takeBack)) {
    } else if (kind == LineKind::kKeptAs && !two && Once(kind) && Decimal(first, &record_.keptAs)) {
    } else if (kind == LineKind::kAppliedAt && !two && Once(kind) &&
               Decimal(first, &record_.appliedAt)) {
    } else if (kind == LineKind::kRecordings && !two && Once(kind) &&
               Decimal(first, &record_.recordings)) {
    } else {
      return Line::kOther;
    }
    return Line::kRead;
  }

  // The game files the run names: the set's, the backups, the read-only ones, the patched ones.
  Line ReadFiles(LineKind kind, std::string_view first, std::string_view second, bool two) {
    std::u16string a;
    if (kind == LineKind::kSetFile && !two && reader_.HasHistory() && Unescape(first, &a) &&
        !a.empty()) {
      a = reader_.GamePath(std::move(a));
      if (!GameFile(a)) return Line::kFailed;
      record_.setFiles.push_back(a);
    } else if (kind == LineKind::kBackup && !two && Unescape(first, &a) && !a.empty()) {
      a = reader_.GamePath(std::move(a));
      if (!GameFile(a)) return Line::kFailed;
      record_.backups.push_back(a);
    } else if (kind == LineKind::kReadOnly && !two && Unescape(first, &a) && !a.empty()) {
      a = reader_.GamePath(std::move(a));
      if (!GameFile(a)) return Line::kFailed;
      record_.readOnly.push_back(a);
    } else if (uint64_t digest = 0; kind == LineKind::kFile && two && Unescape(first, &a) &&
                                    !a.empty() && HexDigits(second, &digest)) {
      a = reader_.GamePath(std::move(a));
      if (!GameFile(a)) return Line::kFailed;
      record_.patchedFiles.emplace_back(a, digest);
    } else {
      return Line::kOther;
    }
    return Line::kRead;
  }

  // The staging plan's steps.
  Line ReadStaging(LineKind kind, std::string_view first, std::string_view second, bool two) {
    std::u16string a, b;
    if (kind == LineKind::kCopy && Unescape(first, &a) && !a.empty() &&
        (!two || (reader_.HasHistory() && Unescape(second, &b) && !b.empty()))) {
      // One field, the only form before version 3: the copy arrives under the recording's own
      // name. Two: it may come from beside a patch file in a folder below the patch folder.
      if (!two) b = a;
      if (two) a = reader_.GamePath(std::move(a));
      if (!(two ? PatchFolderFile(a) : Recording(a)) || !Recording(b)) return Line::kFailed;
      record_.staging.copies.push_back({a, b});
    } else if (kind == LineKind::kRestore && two && reader_.HasHistory() && Unescape(first, &a) &&
               Unescape(second, &b) && !a.empty() && !b.empty()) {
      a = reader_.GamePath(std::move(a));
      if (!RestoreSource(a) || !Recording(b)) return Line::kFailed;
      record_.staging.restores.push_back({a, b});
    } else if (kind == LineKind::kPark && two && Unescape(first, &a) && Unescape(second, &b) &&
               !a.empty() && !b.empty()) {
      if (!Recording(a) || !Recording(b)) return Line::kFailed;
      record_.staging.parks.push_back({a, b});
    } else if (kind == LineKind::kFinal && two && Unescape(first, &a) && Unescape(second, &b) &&
               !a.empty()) {
      // An empty final name deletes the parked recording.
      if (!Recording(a) || (!b.empty() && !Recording(b))) return Line::kFailed;
      record_.staging.finals.push_back({a, b});
    } else {
      return Line::kOther;
    }
    return Line::kRead;
  }

  bool GameFile(const std::u16string& name) {
    return (IsRecordedGameFile(name, &why_) && (!check_ || check_(name, &why_))) ||
           reader_.FailAtLine(why_);
  }
  bool Recording(const std::u16string& name) {
    return IsRecordedRecording(name, &why_) || reader_.FailAtLine(why_);
  }
  // A restore copies its source into the audio folder: only the tool's own folders are read.
  bool RestoreSource(const std::u16string& name) {
    return (IsRecordedRestoreSource(name, &why_) && (!check_ || check_(name, &why_))) ||
           reader_.FailAtLine(why_);
  }
  // A copy's source, relative to the patch folder: never reached from the game folder.
  bool PatchFolderFile(const std::u16string& name) {
    return IsRecordedGameFile(name, &why_) || reader_.FailAtLine(why_);
  }
  // The history's fields that a run has one of.
  bool Once(LineKind kind) { return reader_.HasHistory() && seen_.insert(kind).second; }

  RecordReader& reader_;
  RunRecord& record_;
  const RecordedGameFileCheck& check_;
  std::string why_;
  std::set<LineKind> seen_;
  bool sawPhase_ = false;
};

}  // namespace

std::string FormatRunRecord(const RunRecord& record) {
  std::string out(kRunHeader);
  out.append(1, kVersion).append("\n");
  Line(out, LineKind::kPhase, PhaseName(record.phase));
  Line(out, LineKind::kPatchDir, Escape(record.patchDirectory));
  Line(out, LineKind::kPatchSet, Hex(record.patchSet));
  // The history's fields only when a run has them, so that a plain run's record stays as small
  // as it was.
  if (record.takeBack != 0) Line(out, LineKind::kTakeBack, std::to_string(record.takeBack));
  if (record.keptAs != 0) Line(out, LineKind::kKeptAs, std::to_string(record.keptAs));
  if (record.appliedAt != 0) Line(out, LineKind::kAppliedAt, std::to_string(record.appliedAt));
  if (record.recordings != 0) Line(out, LineKind::kRecordings, std::to_string(record.recordings));
  for (const std::u16string& file : record.setFiles) {
    Line(out, LineKind::kSetFile, Escape(PortablePath(file)));
  }
  for (const std::u16string& backup : record.backups) {
    Line(out, LineKind::kBackup, Escape(PortablePath(backup)));
  }
  for (const std::u16string& file : record.readOnly) {
    Line(out, LineKind::kReadOnly, Escape(PortablePath(file)));
  }
  for (const auto& [file, digest] : record.patchedFiles) {
    Line(out, LineKind::kFile, Escape(PortablePath(file)), Hex(digest));
  }
  // A copy under the recording's own name keeps the one-field line every version wrote.
  for (const StagingPlan::Copy& copy : record.staging.copies) {
    if (copy.from == copy.to) {
      Line(out, LineKind::kCopy, Escape(copy.from));
    } else {
      Line(out, LineKind::kCopy, Escape(PortablePath(copy.from)), Escape(copy.to));
    }
  }
  for (const StagingPlan::Move& restore : record.staging.restores) {
    Line(out, LineKind::kRestore, Escape(PortablePath(restore.from)), Escape(restore.to));
  }
  for (const StagingPlan::Move& park : record.staging.parks) {
    Line(out, LineKind::kPark, Escape(park.from), Escape(park.to));
  }
  for (const StagingPlan::Move& final : record.staging.finals) {
    Line(out, LineKind::kFinal, Escape(final.from), Escape(final.to));
  }
  out.append(kEnd).append("\n");
  return out;
}

bool ParseRunRecord(std::string_view text, RunRecord* record, std::string* error,
                    const RecordedGameFileCheck& check) {
  *record = RunRecord();
  error->clear();
  RecordReader reader(text, error);
  if (!reader.Header(kRunHeader)) return false;
  RunRecordLines lines(reader, record, check);
  std::string_view keyword, first, second;
  while (reader.Next(&keyword, &first, &second)) {
    if (!lines.Read(keyword, first, second)) return false;
  }
  if (!reader.Done()) return false;
  if (!lines.SawPhase()) return reader.Fail("no phase");
  return true;
}

std::string FormatAppliedPatchSets(const std::vector<AppliedPatchSet>& sets) {
  std::string out(kAppliedHeader);
  out.append(1, kVersion).append("\n");
  for (const AppliedPatchSet& set : sets) {
    Line(out, LineKind::kSet, Hex(set.patchSet));
    // A set applied before the tool kept sets has none of these.
    if (set.kept != 0) Line(out, LineKind::kKept, std::to_string(set.kept));
    if (set.appliedAt != 0) Line(out, LineKind::kAppliedAt, std::to_string(set.appliedAt));
    if (!set.patchDirectory.empty()) Line(out, LineKind::kPatchDir, Escape(set.patchDirectory));
    if (set.recordings != 0) Line(out, LineKind::kRecordings, std::to_string(set.recordings));
    if (set.replacedBy != 0) Line(out, LineKind::kReplacedBy, std::to_string(set.replacedBy));
    for (const auto& [file, digest] : set.gameFiles) {
      Line(out, LineKind::kFile, Escape(PortablePath(file)), Hex(digest));
    }
  }
  out.append(kEnd).append("\n");
  return out;
}

bool ParseAppliedPatchSets(std::string_view text, std::vector<AppliedPatchSet>* sets,
                           std::string* error, const RecordedGameFileCheck& check) {
  sets->clear();
  error->clear();
  RecordReader reader(text, error);
  if (!reader.Header(kAppliedHeader)) return false;
  std::string_view keyword, first, second;
  // The fields a set has one of, and the kept folders' numbers: a take-back of one set deletes
  // its folder, which no other set may share.
  std::set<LineKind> seen;
  const auto once = [&](LineKind kind) { return reader.HasHistory() && seen.insert(kind).second; };
  std::set<uint32_t> keptNumbers;
  while (reader.Next(&keyword, &first, &second)) {
    const LineKind kind = KindOf(keyword);
    std::u16string a;
    const bool two = reader.HasSecond();
    if (uint64_t digest = 0; kind == LineKind::kSet && !two && HexDigits(first, &digest)) {
      sets->emplace_back();
      sets->back().patchSet = digest;
      seen.clear();
    } else if (sets->empty()) {
      return reader.Fail("a line before the first patch set");
    } else if (kind == LineKind::kKept && !two && once(kind) &&
               Decimal(first, &sets->back().kept)) {
      if (sets->back().kept != 0 && !keptNumbers.insert(sets->back().kept).second) {
        return reader.FailAtLine("two sets kept under one number");
      }
    } else if (kind == LineKind::kAppliedAt && !two && once(kind) &&
               Decimal(first, &sets->back().appliedAt)) {
    } else if (kind == LineKind::kPatchDir && !two && once(kind) && Unescape(first, &a)) {
      sets->back().patchDirectory = a;
    } else if (kind == LineKind::kRecordings && !two && once(kind) &&
               Decimal(first, &sets->back().recordings)) {
    } else if (kind == LineKind::kReplacedBy && !two && once(kind) &&
               Decimal(first, &sets->back().replacedBy)) {
    } else if (kind == LineKind::kFile && two && Unescape(first, &a) && !a.empty() &&
               HexDigits(second, &digest)) {
      a = reader.GamePath(std::move(a));
      std::string why;
      if (!IsRecordedGameFile(a, &why) || (check && !check(a, &why))) {
        return reader.FailAtLine(why);
      }
      sets->back().gameFiles.emplace_back(a, digest);
    } else {
      return reader.FailAtLine("a line it cannot read");
    }
  }
  return reader.Done();
}

std::string FormatKeptRecordings(const std::vector<KeptRecording>& recordings) {
  std::string out(kRecordingsHeader);
  out.append(1, kVersion).append("\n");
  for (const KeptRecording& recording : recordings) {
    Line(out, recording.kept ? LineKind::kKept : LineKind::kFree, Escape(recording.name));
  }
  out.append(kEnd).append("\n");
  return out;
}

bool ParseKeptRecordings(std::string_view text, std::vector<KeptRecording>* recordings,
                         std::string* error) {
  recordings->clear();
  error->clear();
  RecordReader reader(text, error);
  // The list came with the history: no older version of it exists.
  if (!reader.Header(kRecordingsHeader, kHistoryVersion)) return false;
  std::string_view keyword, first, second;
  std::set<std::u16string> names;
  while (reader.Next(&keyword, &first, &second)) {
    const LineKind kind = KindOf(keyword);
    std::u16string name;
    if ((kind == LineKind::kKept || kind == LineKind::kFree) && !reader.HasSecond() &&
        Unescape(first, &name) && !name.empty()) {
      std::string why;
      if (!IsRecordedRecording(name, &why)) return reader.FailAtLine(why);
      // One name stands for one original: two entries could not both be right.
      if (!names.insert(name).second) return reader.FailAtLine("a name listed twice");
      recordings->push_back({name, kind == LineKind::kKept});
    } else {
      return reader.FailAtLine("a line it cannot read");
    }
  }
  return reader.Done();
}

bool FormatKeptPatchFiles(const std::vector<std::u16string>& paths,
                          const std::function<bool(size_t index, std::string* bytes)>& read,
                          const std::function<bool(std::string_view piece)>& write) {
  std::string out(kPatchFilesHeader);
  out.append(1, kVersion).append("\n");
  std::string bytes;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!read(i, &bytes)) return false;
    // The size in the line and the bytes after it, so that the bytes need no escaping.
    Line(out, LineKind::kFile, Escape(PortablePath(paths[i])), std::to_string(bytes.size()));
    if (!write(out) || !write(bytes)) return false;
    // The line end after the bytes starts the next piece (clear and push, not an assignment
    // of a literal, which one compiler wrongly warns of as an overlapping copy).
    out.clear();
    out.push_back('\n');
  }
  out.append(kEnd).append("\n");
  return write(out);
}

void KeptPatchFilesParser::Feed(std::string_view piece) {
  while (!piece.empty() && state_ != State::kFailed) {
    switch (state_) {
      case State::kHeader:
      case State::kLine: {
        const size_t end = piece.find('\n');
        line_.append(piece.substr(0, end));
        position_ += end == std::string_view::npos ? piece.size() : end + 1;
        if (end == std::string_view::npos) return;
        piece.remove_prefix(end + 1);
        TakeLine();
        line_.clear();
        break;
      }
      case State::kBytes: {
        const size_t taken = static_cast<size_t>(std::min<uint64_t>(remaining_, piece.size()));
        remaining_ -= taken;
        position_ += taken;
        piece.remove_prefix(taken);
        if (remaining_ == 0) state_ = State::kLineEnd;
        break;
      }
      case State::kLineEnd:
        // The bytes and the line end after them must be there.
        if (piece.front() != '\n') {
          FailAtFile("cut short");
          return;
        }
        piece.remove_prefix(1);
        ++position_;
        state_ = State::kLine;
        break;
      case State::kDone:
        Fail("text after the last line");
        return;
      case State::kFailed:
        return;
    }
  }
}

void KeptPatchFilesParser::TakeLine() {
  const std::string_view line = line_;
  if (state_ == State::kHeader) {
    // No older version of this file exists.
    if (line.size() != kPatchFilesHeader.size() + 1 || !line.starts_with(kPatchFilesHeader) ||
        line.back() < kPatchFilesVersion || line.back() > kVersion) {
      Fail("not a record of this version");
    } else {
      state_ = State::kLine;
    }
    return;
  }
  if (line == kEnd) {
    state_ = State::kDone;
    return;
  }
  const size_t space = line.find(' ');
  const size_t tab = line.find('\t');
  std::u16string path;
  uint64_t size = 0;
  files_.push_back({});
  if (space == std::string_view::npos || KindOf(line.substr(0, space)) != LineKind::kFile ||
      tab == std::string_view::npos || !Unescape(line.substr(space + 1, tab - space - 1), &path) ||
      !Decimal(line.substr(tab + 1), &size)) {
    FailAtFile("a line it cannot read");
    return;
  }
  path = WithNativeSeparators(path);
  std::string why;
  if (!IsRecordedGameFile(path, &why)) {
    FailAtFile(why);
    return;
  }
  if (!paths_.insert(path).second) {
    FailAtFile("a path listed twice");
    return;
  }
  files_.back() = {std::move(path), static_cast<size_t>(position_), static_cast<size_t>(size)};
  remaining_ = size;
  state_ = size == 0 ? State::kLineEnd : State::kBytes;
}

void KeptPatchFilesParser::Fail(const std::string& why) {
  if (state_ == State::kFailed) return;
  state_ = State::kFailed;
  error_ = why;
}

void KeptPatchFilesParser::FailAtFile(const std::string& why) {
  Fail("kept patch file " + std::to_string(files_.size()) + ": " + why);
}

bool KeptPatchFilesParser::Finish(std::vector<KeptPatchFile>* files, std::string* error) {
  switch (state_) {
    case State::kHeader:
      Fail("not a record of this version");
      break;
    case State::kLine:
      Fail("the record ends without its last line");
      break;
    case State::kBytes:
    case State::kLineEnd:
      FailAtFile("cut short");
      break;
    case State::kDone:
    case State::kFailed:
      break;
  }
  files->clear();
  *error = error_;
  if (state_ == State::kFailed) return false;
  *files = std::move(files_);
  return true;
}

bool ParseKeptPatchFiles(std::string_view text, std::vector<KeptPatchFile>* files,
                         std::string* error) {
  KeptPatchFilesParser parser;
  parser.Feed(text);
  return parser.Finish(files, error);
}

}  // namespace tavro
