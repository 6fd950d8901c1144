/*
 * Holds the rule table and turns collected findings into the checker's three report forms: plain
 * text lines, a JSON report, and a SARIF 2.1.0 log. Diagnostics::Add takes its severity from the
 * table and can drop findings whose player-run outcome differs from the one filter it may hold.
 * Every writer first calls Unique, which orders findings by file, line and column and drops
 * repeats, then counts errors and warnings from that same list. JSON and SARIF output goes through
 * JsonWriter, which writes as it is called, so begin and end calls must pair up in order. SARIF
 * names files relative to the patch or game folder where they lie below one, and stops at 1000
 * results.
 */
#include "check/diagnostics.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/utf8.h"
#include "content/number_text.h"
#include "platform/path.h"

namespace tavro {
namespace {

using Severity = Diagnostic::Severity;

// Indexed by the numeric value of Rule (RuleOf, SARIF ruleIndex), so entries must stay in the
// enum's order. Each entry's severity is the one Add stores, and its playerRun is what the filter
// in Add and Append compares.
constexpr std::array kRules = {
    RuleInfo{Rule::kNoPatchFiles, "no-patch-files", Severity::kError, PlayerRun::kFails,
             "No file ending in '.patch' (lower case) below the patch folder."},
    RuleInfo{Rule::kPatchFileUnreadable, "patch-file-unreadable", Severity::kError,
             PlayerRun::kFails, "The patch file cannot be opened."},
    RuleInfo{Rule::kHeaderMissing, "header-missing", Severity::kError, PlayerRun::kFails,
             "No line of the patch file is the header's keyword alone, exactly so."},
    RuleInfo{Rule::kHeaderUnusable, "header-unusable", Severity::kError, PlayerRun::kFails,
             "The header's keyword has blanks around it, or the header lacks the game file's "
             "name or the key size."},
    RuleInfo{Rule::kFixTitleMissing, "fix-title-missing", Severity::kError, PlayerRun::kFails,
             "'[Fix]' is the last line of the patch file, with no title after it."},
    RuleInfo{Rule::kFixTitleMalformed, "fix-title-malformed", Severity::kError, PlayerRun::kFails,
             "The title after '[Fix]' is not 'ID@description'."},
    RuleInfo{Rule::kGameFileNotFound, "game-file-not-found", Severity::kError, PlayerRun::kFails,
             "No file below the game folder has the name the header gives."},
    RuleInfo{Rule::kGameFileUnreadable, "game-file-unreadable", Severity::kError, PlayerRun::kFails,
             "The game file the header names cannot be read."},
    RuleInfo{Rule::kBackupUnwritable, "backup-unwritable", Severity::kError, PlayerRun::kFails,
             "The backup of the game file cannot be written."},
    RuleInfo{Rule::kBackupNameTaken, "backup-name-taken", Severity::kError, PlayerRun::kFails,
             "A file that is not a backup of the tool holds the game file's backup name."},
    RuleInfo{Rule::kGameFileUnwritable, "game-file-unwritable", Severity::kError, PlayerRun::kFails,
             "The patched game file cannot be written."},
    RuleInfo{Rule::kInsertKeyInUse, "insert-key-in-use", Severity::kError, PlayerRun::kFails,
             "An Insert with a one-field key names a key in use."},
    RuleInfo{Rule::kScriptNotFound, "script-not-found", Severity::kError, PlayerRun::kFails,
             "An Insert names a script number no line of the game file has."},
    RuleInfo{Rule::kSequenceNotFound, "sequence-not-found", Severity::kError, PlayerRun::kFails,
             "An Insert of a free key has no line numbered just before it to go after."},
    RuleInfo{Rule::kRemoveKeyNotFound, "remove-key-not-found", Severity::kError, PlayerRun::kFails,
             "A Remove with a one-field key names a key no line holds."},
    RuleInfo{Rule::kKeySizeBlocksLine, "key-size-blocks-line", Severity::kError, PlayerRun::kFails,
             "The key size is neither 1 nor 2, so an Insert, Replace or Remove line fails."},
    RuleInfo{Rule::kRecordingInSubfolder, "recording-in-subfolder", Severity::kError,
             PlayerRun::kFails,
             "A new recording lies in a subfolder of the patch folder, neither beside the patch "
             "file whose line takes it nor at the top."},
    RuleInfo{Rule::kRecordingNameTaken, "recording-name-taken", Severity::kError, PlayerRun::kFails,
             "A new recording cannot take its final name: a file nothing moves away holds it."},
    RuleInfo{Rule::kStagingFails, "staging-fails", Severity::kError, PlayerRun::kFails,
             "A recording cannot be copied, renamed or deleted as the run's staging needs."},
    RuleInfo{Rule::kKeywordMisspelt, "keyword-misspelt", Severity::kError, PlayerRun::kRefused,
             "A line in brackets looks like a keyword but is none: the lines below it would go "
             "to the section before."},
    RuleInfo{Rule::kKeySizeOneForScripts, "key-size-one-for-scripts", Severity::kError,
             PlayerRun::kRefused,
             "The key size is 1, but lines of the game file share their first field: a key "
             "would hit only the first line of each script."},
    RuleInfo{Rule::kSecondHeader, "second-header", Severity::kError, PlayerRun::kRefused,
             "A second header in one patch file: the fixes below it would go to the first game "
             "file."},
    RuleInfo{Rule::kLineBeforeFix, "line-before-fix", Severity::kError, PlayerRun::kRefused,
             "An operation line before the first '[Fix]', which would be applied with an empty "
             "fix ID."},
    RuleInfo{Rule::kLineTooShort, "line-too-short", Severity::kWarning, PlayerRun::kGoesOn,
             "An operation line has fewer fields than the key and is skipped."},
    RuleInfo{Rule::kUnknownKeyword, "unknown-keyword", Severity::kWarning, PlayerRun::kGoesOn,
             "A line in brackets is no keyword: the run takes it as a line of the section."},
    RuleInfo{Rule::kKeyNotFound, "key-not-found", Severity::kWarning, PlayerRun::kGoesOn,
             "A Replace, or a Remove with a two-field key, names a key no line holds."},
    RuleInfo{Rule::kAppendKeyInUse, "append-key-in-use", Severity::kWarning, PlayerRun::kGoesOn,
             "An Append names a key in use: the line goes in a second time."},
    RuleInfo{Rule::kRecordingMissing, "recording-missing", Severity::kWarning, PlayerRun::kGoesOn,
             "The new recording a line wants is not in the patch folder."},
    RuleInfo{Rule::kRecordingUnused, "recording-unused", Severity::kWarning, PlayerRun::kGoesOn,
             "A recording in the patch folder that no line takes."},
    RuleInfo{Rule::kRecordingShared, "recording-shared", Severity::kWarning, PlayerRun::kGoesOn,
             "Two lines take the same new recording."},
    RuleInfo{Rule::kNotUtf8, "not-utf8", Severity::kWarning, PlayerRun::kGoesOn,
             "A line holds bytes that are not UTF-8."},
    RuleInfo{Rule::kByteOrderMarkInside, "byte-order-mark-inside", Severity::kWarning,
             PlayerRun::kGoesOn,
             "A byte-order mark inside the patch file, kept as text by the run."},
    RuleInfo{Rule::kHeaderBlanks, "header-blanks", Severity::kWarning, PlayerRun::kGoesOn,
             "Blanks around the header's keyword keep the run from finding the header."},
    RuleInfo{Rule::kGameFileNameBlanks, "game-file-name-blanks", Severity::kWarning,
             PlayerRun::kGoesOn,
             "Blanks around the game file's name are part of the name the run looks for."},
    RuleInfo{Rule::kKeySizeInvalid, "key-size-invalid", Severity::kWarning, PlayerRun::kGoesOn,
             "The key size line does not read as 1 or 2."},
    RuleInfo{Rule::kReplaceKeyAlone, "replace-key-alone", Severity::kWarning, PlayerRun::kGoesOn,
             "A Replace line holds the key alone: the run empties the line's text."},
    RuleInfo{Rule::kPatchFileUtf16, "patch-file-utf16", Severity::kWarning,
             PlayerRun::kFailsWithError,
             "The patch file is UTF-16: the run reads UTF-8 and finds none of its lines."},
    RuleInfo{Rule::kPatchFileCrLineEnds, "patch-file-cr-line-ends", Severity::kWarning,
             PlayerRun::kFailsWithError,
             "The patch file's lines end in CR alone: the run reads it as one line."},
    RuleInfo{Rule::kGameFolderWithoutAudio, "game-folder-without-audio", Severity::kWarning,
             PlayerRun::kStopsInSuchAGame,
             "The game folder has no 'audio' folder but the folder above it has: the player's "
             "tool refuses a set that changes recordings there."},
    RuleInfo{Rule::kKeyChangedTwice, "key-changed-twice", Severity::kWarning, PlayerRun::kGoesOn,
             "A second fix of the patch set changes a key one changed already."},
    RuleInfo{Rule::kKeyChangedByApplied, "key-changed-by-applied", Severity::kWarning,
             PlayerRun::kGoesOn, "A patch set applied to the game changed the key already."},
    RuleInfo{Rule::kNewVersion, "new-version", Severity::kWarning, PlayerRun::kGoesOn,
             "The run would take the patch set for a new version of an applied one."},
    RuleInfo{Rule::kAppliedAlready, "applied-already", Severity::kWarning, PlayerRun::kGoesOn,
             "Every line the patch file adds or replaces is in the game file already."},
    RuleInfo{Rule::kLineThereAlready, "line-there-already", Severity::kWarning, PlayerRun::kGoesOn,
             "The game file holds this very line at its key already."},
    RuleInfo{Rule::kPatchFileNotPicked, "patch-file-not-picked", Severity::kWarning,
             PlayerRun::kGoesOn,
             "A file whose name looks meant for a patch file is passed over by the run."},
    RuleInfo{Rule::kPatchFileOrder, "patch-file-order", Severity::kWarning, PlayerRun::kGoesOn,
             "The patch files apply in plain name order, which is not the order their numbers "
             "suggest."},
    RuleInfo{Rule::kKeyRenumbered, "key-renumbered", Severity::kWarning, PlayerRun::kGoesOn,
             "An earlier Insert or Remove of the patch set renumbered the line the key names."},
    RuleInfo{Rule::kGameFileReencoded, "game-file-reencoded", Severity::kWarning,
             PlayerRun::kGoesOn,
             "The run writes the game file in another form than it has: line ends, byte-order "
             "mark, final line end or encoding."},
    RuleInfo{Rule::kHistoryUnreadable, "history-unreadable", Severity::kWarning,
             PlayerRun::kStopsInSuchAGame,
             "The record of the patch sets applied to the game cannot be read."},
    RuleInfo{Rule::kConflictsWithApplied, "conflicts-with-applied", Severity::kWarning,
             PlayerRun::kGoesOn,
             "A patch set applied to the game changed the same line of the game as shipped, or "
             "added lines at the same place."},
    RuleInfo{Rule::kKeysReadAsShipped, "keys-read-as-shipped", Severity::kNote, PlayerRun::kAsNoted,
             "The patch file's keys name lines of the game as shipped, which a set applied to "
             "the game moved or added to: the line that says the set was written on top of it "
             "is offered."},
};

// Proves at compile time that entry i holds the Rule of value i, and that the table's size is one
// past kKeysReadAsShipped. This is what lets RuleOf index the table without a search.
static_assert(
    [] {
      for (size_t i = 0; i < kRules.size(); ++i) {
        if (static_cast<size_t>(kRules[i].rule) != i) return false;
      }
      return static_cast<size_t>(Rule::kKeysReadAsShipped) + 1 == kRules.size();
    }(),
    "kRules holds every rule once, in the order of Rule");

using DiagnosticKey = std::tuple<std::u16string_view, uint32_t, uint32_t, std::u16string_view>;

// Rule and severity are not part of the key, so two findings at the same place with the same text
// count as one in Unique, even under different rules.
DiagnosticKey KeyOf(const Diagnostic& d) { return {d.file, d.line, d.column, d.text}; }

// Callers count only errors and warnings, so notes never reach a summary or a count.
uint32_t Count(const std::vector<const Diagnostic*>& unique, Severity severity) {
  uint32_t count = 0;
  for (const Diagnostic* d : unique) count += d->severity == severity ? 1 : 0;
  return count;
}

// The same words serve as SARIF levels. kNote, and any value the switch does not name, fall
// through to "note".
std::string_view KindName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      break;
  }
  return "note";
}

// For example, 1 error and 0 warnings gives "1 error, 0 warnings".
std::string SummaryLine(uint32_t errors, uint32_t warnings) {
  return std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
         std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
}

// A JSON document written as it goes, two blanks of indent a level: the checker's reports are
// small and flat, and their readers are scripts and people both.
class JsonWriter {
 public:
  void BeginObject() { Begin('{'); }
  void BeginArray() { Begin('['); }
  // The closing bracket goes on a line of its own, indented for the outer level (the level is
  // popped first), only when something was written inside. An empty object or array stays "{}" or
  // "[]".
  void End() {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.empty) NewLine();
    out_ += level.bracket == '{' ? '}' : ']';
  }
  // A member of the object in hand; its value follows.
  void Key(std::string_view key) {
    // Gives the key its comma and new line. afterKey_ then makes the value's BeforeValue write
    // nothing, so the value stays on the key's line after ": ".
    BeforeValue();
    String(key);
    out_ += ": ";
    afterKey_ = true;
  }
  void Value(std::string_view utf8) {
    BeforeValue();
    String(utf8);
  }
  // Converts to UTF-8 before escaping, so String only ever sees UTF-8.
  void Value(std::u16string_view text) { Value(Utf16ToUtf8(text)); }
  // Without this overload, a string literal would pick Value(bool): a pointer-to-bool conversion
  // is a standard conversion and wins over the user-defined one to string_view.
  void Value(const char* utf8) { Value(std::string_view(utf8)); }
  // Callers wrap numbers in uint64_t{...} so that this overload is chosen exactly.
  void Value(uint64_t number) {
    BeforeValue();
    out_ += std::to_string(number);
  }
  void Value(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
  }
  template <typename T>
  void Member(std::string_view key, const T& value) {
    Key(key);
    Value(value);
  }

  std::string Take() {
    // The document ends with a line end. out_ is moved from, so the writer holds no text
    // afterwards.
    out_ += '\n';
    return std::move(out_);
  }

 private:
  // empty stays true until the first member or element, and decides whether a comma and a closing
  // new line are needed.
  struct Level {
    char bracket;
    bool empty;
  };

  void Begin(char bracket) {
    // An opening bracket is a value of the enclosing level: it gets that level's comma and new
    // line, or stays on the line of the key before it.
    BeforeValue();
    out_ += bracket;
    levels_.push_back({bracket, true});
  }
  // At the top level, with no open bracket, nothing goes before a value. Inside one, every value
  // but the first gets a comma, then each goes on a new line. For example, the second member at
  // depth 2 is preceded by ",\n" and four blanks.
  void BeforeValue() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (levels_.empty()) return;
    if (!levels_.back().empty) out_ += ',';
    levels_.back().empty = false;
    NewLine();
  }
  void NewLine() {
    out_ += '\n';
    // Two blanks for each open level.
    out_.append(2 * levels_.size(), ' ');
  }
  // Text is UTF-8 already; only what JSON does not take as it is is escaped.
  void String(std::string_view utf8) {
    out_ += '"';
    for (const char c : utf8) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            constexpr char kHex[] = "0123456789abcdef";
            out_ += "\\u00";
            out_ += kHex[(c >> 4) & 0xF];
            out_ += kHex[c & 0xF];
          } else {
            out_ += c;
          }
      }
    }
    out_ += '"';
  }

  std::string out_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

// '/' counts as a separator on every platform, along with the platform's own kPathSeparator.
bool IsSeparator(char16_t c) { return c == u'/' || c == kPathSeparator; }

// file's path below folder when it lies there ("" for the folder itself).
std::optional<std::u16string_view> Below(std::u16string_view file, std::u16string_view folder) {
  // The match must end at a separator boundary. With folder "/g", file "/games/x" gives nullopt,
  // "/g/a/b" gives "a/b", and "/g" itself gives "". A folder that ends in a separator takes any
  // rest directly.
  if (folder.empty() || !file.starts_with(folder)) return std::nullopt;
  std::u16string_view rest = file.substr(folder.size());
  if (!rest.empty() && !IsSeparator(rest.front()) && !IsSeparator(folder.back())) {
    return std::nullopt;
  }
  while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  return rest;
}

std::string ArtifactLocationUri(std::u16string_view relative) {
  // The folder itself, an empty relative path, becomes "./" so that the URI is never empty.
  return relative.empty() ? "./" : PercentEncodedPath(relative);
}

// Used both as the uriBaseId of a result and as the key under originalUriBaseIds.
constexpr std::string_view kPatchBase = "PATCHDIR";
constexpr std::string_view kGameBase = "GAMEDIR";

// Code-scanning services show no more results of a run than this by default, and the SARIF
// validator's rules for them (GH1004) hold a log to it: a log of more holds the errors first.
constexpr size_t kSarifResultsLimit = 1000;

// The findings a SARIF log holds, in the order of unique: all of them, or, past the limit, the
// errors first and then as many warnings as there is room for.
std::vector<const Diagnostic*> WithinResultsLimit(const std::vector<const Diagnostic*>& unique) {
  // Example: 1200 findings with 300 errors gives warningRoom 700 and errorRoom 300, so all errors
  // and the first 700 warnings are kept. With 1100 errors, warningRoom is 0 and the first 1000
  // errors are kept. Notes draw on warningRoom, since only errors take errorRoom.
  if (unique.size() <= kSarifResultsLimit) return unique;
  const size_t errors = Count(unique, Severity::kError);
  size_t warningRoom = errors < kSarifResultsLimit ? kSarifResultsLimit - errors : 0;
  size_t errorRoom = kSarifResultsLimit - warningRoom;
  std::vector<const Diagnostic*> kept;
  kept.reserve(kSarifResultsLimit);
  for (const Diagnostic* d : unique) {
    size_t& room = d->severity == Severity::kError ? errorRoom : warningRoom;
    if (room == 0) continue;
    --room;
    kept.push_back(d);
  }
  return kept;
}

// A sentence from PlayerRunText: its first letter in upper case, a full stop after it.
std::string Sentence(std::string_view text) {
  // Only an ASCII lower-case first letter is raised. Other text keeps its first character and just
  // gains the full stop.
  std::string sentence(text);
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] -= 'a' - 'A';
  return sentence + '.';
}

}  // namespace

// A view of the whole table, in Rule order.
std::span<const RuleInfo> AllRules() { return kRules; }

std::string_view PlayerRunText(PlayerRun playerRun) {
  // kGoesOn, and any value the switch does not name, get the last text.
  switch (playerRun) {
    case PlayerRun::kRefused:
      return "the player's run refuses the set before it changes anything";
    case PlayerRun::kFails:
      return "the player's run fails there, and puts back what it changed";
    case PlayerRun::kFailsWithError:
      return "the player's run fails at the error that comes with it, and puts back what it "
             "changed";
    case PlayerRun::kStopsInSuchAGame:
      return "the player's run changes nothing in a game like the one checked";
    case PlayerRun::kAsNoted:
      return "the player's run applies the set as the note says";
    case PlayerRun::kGoesOn:
      break;
  }
  return "the player's run goes on, but likely not as meant";
}

// A plain index, valid because of the static_assert on kRules.
const RuleInfo& RuleOf(Rule rule) { return kRules[static_cast<size_t>(rule)]; }

// Quotes inside text are not escaped: 'it's' comes out as is.
std::u16string Quoted(std::u16string_view text) {
  std::u16string quoted;
  quoted.reserve(text.size() + 2);
  quoted += u'\'';
  quoted += text;
  quoted += u'\'';
  return quoted;
}

std::u16string NumberText(size_t n) { return WriteNumber(static_cast<int32_t>(n)); }

// Counts code points: a high surrogate followed by a low one counts once, and a lone surrogate
// counts as one. For example, "a" followed by one emoji is 3 UTF-16 units and gives 2. This
// matches SARIF's columnKind of unicodeCodePoints.
uint32_t Characters(std::u16string_view text) {
  uint32_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    ++count;
    const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
  }
  return count;
}

std::u16string OnOneLine(std::u16string_view text) {
  constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    const bool control = (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F);
    if (!control && c != 0x2028 && c != 0x2029) {
      out += c;
      continue;
    }
    if (control) {
      out += u"\\x";
    } else {
      out += u"\\u";
      out += kHex[c >> 12];
      out += kHex[(c >> 8) & 0xF];
    }
    out += kHex[(c >> 4) & 0xF];
    out += kHex[c & 0xF];
  }
  return out;
}

void Diagnostics::Add(Rule rule, std::u16string file, uint32_t line, uint32_t column,
                      std::u16string text) {
  // With a filter set, a finding whose rule has another player-run outcome is dropped here and
  // never stored. The severity always comes from the table, not from the caller.
  if (only_ && RuleOf(rule).playerRun != *only_) return;
  all_.push_back({RuleOf(rule).severity, rule, std::move(file), line, column, std::move(text)});
}

void Diagnostics::Append(const Diagnostics& other) {
  for (const Diagnostic& d : other.all_) {
    // Entries of other are filtered again by this object's filter. Other's own filter was applied
    // when they were added there.
    if (!only_ || RuleOf(d.rule).playerRun == *only_) all_.push_back(d);
  }
}

// Matches the file string exactly and the line only: column, rule and text play no part.
bool Diagnostics::HasAt(const std::u16string& file, uint32_t line) const {
  return std::any_of(all_.begin(), all_.end(),
                     [&](const Diagnostic& d) { return d.file == file && d.line == line; });
}

// Files are ranked by where they first appear in all_, not by name. Within a file, findings go by
// line then column, and stable_sort keeps the order of Add among ties. After sorting, the first of
// each KeyOf is kept. The pointers and views point into all_, so they hold only while no finding
// is added.
std::vector<const Diagnostic*> Diagnostics::Unique() const {
  std::map<std::u16string_view, size_t> fileOrder;
  // try_emplace's argument is evaluated before insertion, so the first file gets rank 0, the
  // second rank 1, and so on. A file seen again keeps its first rank.
  for (const Diagnostic& d : all_) fileOrder.try_emplace(d.file, fileOrder.size());
  std::vector<const Diagnostic*> sorted;
  sorted.reserve(all_.size());
  for (const Diagnostic& d : all_) sorted.push_back(&d);
  std::stable_sort(sorted.begin(), sorted.end(), [&](const Diagnostic* a, const Diagnostic* b) {
    return std::tuple(fileOrder[a->file], a->line, a->column) <
           std::tuple(fileOrder[b->file], b->line, b->column);
  });
  std::set<DiagnosticKey> seen;
  std::vector<const Diagnostic*> unique;
  for (const Diagnostic* d : sorted) {
    if (seen.insert(KeyOf(*d)).second) unique.push_back(d);
  }
  return unique;
}

// Each call runs Unique again, sort and all.
uint32_t Diagnostics::Errors() const { return Count(Unique(), Severity::kError); }

uint32_t Diagnostics::Warnings() const { return Count(Unique(), Severity::kWarning); }

// Gives, for example, "a.patch:12:5: warning: text [key-not-found]". File and text pass through
// OnOneLine so that each finding is one line.
std::string DiagnosticLine(const Diagnostic& d) {
  std::string line;
  AppendUtf16ToUtf8(OnOneLine(d.file), &line);
  line += ':' + std::to_string(d.line) + ':' + std::to_string(d.column) + ": ";
  line += KindName(d.severity);
  line += ": ";
  AppendUtf16ToUtf8(OnOneLine(d.text), &line);
  line += " [";
  line += RuleOf(d.rule).id;
  line += ']';
  return line;
}

void WriteText(const Diagnostics& diagnostics, Console& console) {
  // UTF-8 on every platform, for files and pipes alike; a console window is the platform's to
  // show (Console::Write).
  const std::vector<const Diagnostic*> unique = diagnostics.Unique();
  for (const Diagnostic* d : unique) {
    console.Write(DiagnosticLine(*d) + "\n");
    console.LineEnded();
  }
  // The summary is always written, so no findings gives "0 errors, 0 warnings".
  console.Write(SummaryLine(Count(unique, Severity::kError), Count(unique, Severity::kWarning)) +
                "\n");
  console.LineEnded();
}

std::string JsonReport(const Diagnostics& diagnostics,
                       const std::optional<std::u16string>& failure) {
  JsonWriter json;
  json.BeginObject();
  // "failure" is present only when the check could not finish; it carries the text given.
  if (failure) json.Member("failure", std::u16string_view(*failure));
  const std::vector<const Diagnostic*> unique = diagnostics.Unique();
  json.Key("findings");
  json.BeginArray();
  for (const Diagnostic* d : unique) {
    json.BeginObject();
    json.Member("file", std::u16string_view(d->file));
    json.Member("line", uint64_t{d->line});
    json.Member("column", uint64_t{d->column});
    json.Member("kind", KindName(d->severity));
    json.Member("rule", RuleOf(d->rule).id);
    json.Member("text", std::u16string_view(d->text));
    json.End();
  }
  json.End();
  // The counts come from the same deduplicated list as the findings above them.
  json.Member("errors", uint64_t{Count(unique, Severity::kError)});
  json.Member("warnings", uint64_t{Count(unique, Severity::kWarning)});
  json.End();
  return json.Take();
}

std::string SarifReport(const Diagnostics& diagnostics, const CheckedFolders& folders,
                        const std::optional<std::u16string>& failure) {
  JsonWriter json;
  json.BeginObject();
  json.Member("$schema",
              "https://docs.oasis-open.org/sarif/sarif/v2.1.0/cos02/schemas/"
              "sarif-schema-2.1.0.json");
  json.Member("version", "2.1.0");
  json.Key("runs");
  json.BeginArray();
  json.BeginObject();

  json.Key("tool");
  json.BeginObject();
  json.Key("driver");
  json.BeginObject();
  json.Member("name", "tavrocheck");
  json.Key("rules");
  json.BeginArray();
  // The rules go out in kRules order, so a result's ruleIndex (its Rule value) points at its own
  // rule in this array.
  for (const RuleInfo& rule : kRules) {
    json.BeginObject();
    json.Member("id", rule.id);
    json.Key("shortDescription");
    json.BeginObject();
    json.Member("text", rule.summary);
    json.End();
    json.Key("fullDescription");
    json.BeginObject();
    // The summary followed by the player-run outcome made a sentence, for example "... is skipped.
    // The player's run goes on, but likely not as meant."
    json.Member("text", std::string(rule.summary) + " " + Sentence(PlayerRunText(rule.playerRun)));
    json.End();
    json.Key("help");
    json.BeginObject();
    json.Member("text",
                "The rule tables of patch-format.md, the guide for patch authors that "
                "comes with the tool, give an example of '" +
                    std::string(rule.id) + "' and what to change.");
    json.End();
    json.Key("defaultConfiguration");
    json.BeginObject();
    json.Member("level", KindName(rule.severity));
    json.End();
    json.End();
  }
  json.End();
  json.End();
  json.End();

  const std::vector<const Diagnostic*> unique = diagnostics.Unique();
  const std::vector<const Diagnostic*> results = WithinResultsLimit(unique);
  json.Key("invocations");
  json.BeginArray();
  json.BeginObject();
  // false exactly when a failure text was passed in.
  json.Member("executionSuccessful", !failure.has_value());
  // A failure and a cut list each call for a notification, but only one is written: when both
  // hold, the failure's error is written and the count of left-out findings is not.
  if (failure || results.size() < unique.size()) {
    json.Key("toolExecutionNotifications");
    json.BeginArray();
    json.BeginObject();
    if (failure) {
      json.Member("level", "error");
      json.Key("message");
      json.BeginObject();
      json.Member("text", std::u16string_view(*failure));
      json.End();
    } else {
      json.Member("level", "warning");
      json.Key("message");
      json.BeginObject();
      json.Member("text", std::to_string(unique.size() - results.size()) + " of the " +
                              std::to_string(unique.size()) +
                              " findings are left out: code-scanning services take at most " +
                              std::to_string(kSarifResultsLimit) +
                              " results of a run (the errors are kept first); the text and "
                              "JSON forms give them all");
      json.End();
    }
    json.End();
    json.End();
  }
  json.End();
  json.End();

  // Where the bases stand, for a reader that wants the files themselves; a folder given
  // relative to where the checker ran is left for the reader to place.
  const std::string patchUri = FolderUri(folders.patchDirectory);
  // Empty when no game folder was checked, or when FolderUri cannot make it absolute. Either way,
  // that base is left out of originalUriBaseIds.
  const std::string gameUri = folders.gameDirectory ? FolderUri(*folders.gameDirectory) : "";
  if (!patchUri.empty() || !gameUri.empty()) {
    json.Key("originalUriBaseIds");
    json.BeginObject();
    for (const auto& [base, uri] :
         {std::pair(kPatchBase, patchUri), std::pair(kGameBase, gameUri)}) {
      if (uri.empty()) continue;
      json.Key(base);
      json.BeginObject();
      json.Member("uri", std::string_view(uri));
      json.End();
    }
    json.End();
  }
  // Columns are counted in code points, the way Characters counts them.
  json.Member("columnKind", "unicodeCodePoints");

  json.Key("results");
  json.BeginArray();
  for (const Diagnostic* d : results) {
    const RuleInfo& rule = RuleOf(d->rule);
    json.BeginObject();
    json.Member("ruleId", rule.id);
    json.Member("ruleIndex", uint64_t{static_cast<size_t>(d->rule)});
    json.Member("level", KindName(d->severity));
    json.Key("message");
    json.BeginObject();
    json.Member("text", std::u16string_view(d->text));
    json.End();
    json.Key("locations");
    json.BeginArray();
    json.BeginObject();
    json.Key("physicalLocation");
    json.BeginObject();
    const ArtifactUri artifact = ArtifactUriOf(d->file, folders);
    json.Key("artifactLocation");
    json.BeginObject();
    json.Member("uri", std::string_view(artifact.uri));
    // A base is named only when the file lay below the patch or game folder. Otherwise uri is the
    // whole path, percent-encoded as given.
    if (!artifact.base.empty()) json.Member("uriBaseId", artifact.base);
    json.End();
    // Code-scanning services take a result only with a line to show it at: one about a file as
    // a whole (line 0) is shown at its first line, the whole of it.
    json.Key("region");
    json.BeginObject();
    if (d->line == 0) {
      json.Member("startLine", uint64_t{1});
    } else {
      json.Member("startLine", uint64_t{d->line});
      json.Member("startColumn", uint64_t{d->column});
    }
    json.End();
    json.End();
    json.End();
    json.End();
    json.End();
  }
  json.End();

  json.End();
  json.End();
  json.End();
  return json.Take();
}

// The patch folder is tried first, so a file below both folders is named under PATCHDIR. A file
// below neither keeps its full path and an empty base.
ArtifactUri ArtifactUriOf(const std::u16string& file, const CheckedFolders& folders) {
  // A patch folder may lie inside the game folder (its audio folder, say): its own files are
  // named below it.
  if (const auto below = Below(file, folders.patchDirectory)) {
    return {ArtifactLocationUri(*below), kPatchBase};
  }
  if (folders.gameDirectory) {
    if (const auto below = Below(file, *folders.gameDirectory)) {
      return {ArtifactLocationUri(*below), kGameBase};
    }
  }
  return {PercentEncodedPath(file), {}};
}

// Separators become '/', then each UTF-8 byte outside letters, digits and "-._~@/" is written as
// %XX in upper-case hex. For example, a space becomes %20, "é" becomes %C3%A9 and ':' becomes %3A.
std::string PercentEncodedPath(std::u16string_view path) {
  std::u16string slashed(path);
  for (char16_t& c : slashed) {
    if (IsSeparator(c)) c = u'/';
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri;
  for (const char byte : Utf16ToUtf8(slashed)) {
    const unsigned char b = static_cast<unsigned char>(byte);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '.' || b == '_' || b == '~' || b == '@' || b == '/';
    if (plain) {
      uri += byte;
    } else {
      uri += '%';
      uri += kHex[b >> 4];
      uri += kHex[b & 0xF];
    }
  }
  return uri;
}

std::string FolderUri(std::u16string_view folder) {
  std::string uri;
  if constexpr (kPathSeparator == u'\\') {
    const auto isLetter = [](char16_t c) {
      return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    if (folder.size() >= 3 && isLetter(folder[0]) && folder[1] == u':' && IsSeparator(folder[2])) {
      // "C:\Game": the drive's colon stays as it is.
      uri = "file:///";
      uri += static_cast<char>(folder[0]);
      uri += ':';
      // substr(2) keeps the separator after the colon, so the path part starts with '/'.
      uri += PercentEncodedPath(folder.substr(2));
    } else if (folder.size() > 2 && IsSeparator(folder[0]) && IsSeparator(folder[1]) &&
               folder[2] != u'?' && folder[2] != u'.') {
      // "\\server\share\Game"; the device forms ("\\?\", "\\.\") are left unnamed.
      uri = "file://" + PercentEncodedPath(folder.substr(2));
    } else {
      return {};
    }
  } else {
    if (folder.empty() || folder.front() != u'/') return {};
    uri = "file://" + PercentEncodedPath(folder);
  }
  // The trailing '/' is needed so that the results' relative URIs resolve inside the folder rather
  // than beside it.
  if (uri.back() != '/') uri += '/';
  return uri;
}

}  // namespace tavro
