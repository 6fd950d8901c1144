// The checker's findings: one per problem, each of a rule with a stable ID, tied to a place in a
// patch file (or to a file as a whole, line 0), and the three forms they are written in: lines
// that editors read, a JSON document for scripts, and a SARIF log for code-scanning services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace tavro {

// Every kind of finding. The IDs (kRules) are what authors' CI settings and editors key on:
// an ID once shipped keeps its meaning; a new kind of finding gets a rule of its own, a row in
// kRules and one in the tables of docs/patch-format.md.
enum class Rule : uint8_t {
  // Errors (PlayerRun in kRules says what the player's run does with each).
  kNoPatchFiles,
  kPatchFileUnreadable,
  kHeaderMissing,
  kHeaderUnusable,
  kFixTitleMissing,
  kFixTitleMalformed,
  kGameFileNotFound,
  kGameFileUnreadable,
  kBackupUnwritable,
  kBackupNameTaken,
  kGameFileUnwritable,
  kInsertKeyInUse,
  kScriptNotFound,
  kSequenceNotFound,
  kRemoveKeyNotFound,
  kKeySizeBlocksLine,
  kRecordingInSubfolder,
  kRecordingNameTaken,
  kStagingFails,
  kKeywordMisspelt,
  kKeySizeOneForScripts,
  kSecondHeader,
  kLineBeforeFix,
  // Warnings, and notes (PlayerRun::kAsNoted).
  kLineTooShort,
  kUnknownKeyword,
  kKeyNotFound,
  kAppendKeyInUse,
  kRecordingMissing,
  kRecordingUnused,
  kRecordingShared,
  kNotUtf8,
  kByteOrderMarkInside,
  kHeaderBlanks,
  kGameFileNameBlanks,
  kKeySizeInvalid,
  kReplaceKeyAlone,
  kPatchFileUtf16,
  kPatchFileCrLineEnds,
  kGameFolderWithoutAudio,
  kKeyChangedTwice,
  kKeyChangedByApplied,
  kNewVersion,
  kAppliedAlready,
  kLineThereAlready,
  kPatchFileNotPicked,
  kPatchFileOrder,
  kKeyRenumbered,
  kGameFileReencoded,
  kHistoryUnreadable,
  kConflictsWithApplied,
  kKeysReadAsShipped,
};

struct Diagnostic {
  // A note tells how the run reads the set where that matters and may not be what its author
  // thinks; it counts as neither an error nor a warning.
  enum class Severity { kError, kWarning, kNote } severity;
  Rule rule;
  std::u16string file;
  uint32_t line = 0;  // counted from 1; 0 for the file as a whole
  // In characters (Unicode code points) from 1, as the line is read as UTF-8; 1 where the
  // finding concerns the line, or the file, as a whole.
  uint32_t column = 1;
  std::u16string text;
};

// What the player's run does with a patch set that has a finding of a rule: the headings of the
// rule tables in docs/patch-format.md (PlayerRunText), which a test holds to this.
enum class PlayerRun : uint8_t {
  // It refuses the set before it changes anything, telling each finding in the checker's words:
  // a mistake that would make it change other lines than the author meant. The run finds these
  // with the checker's own analyses of each patch file as it reads it (RefusedMistakes,
  // check/refused_mistakes.h), so a rule marked so is refused by the run too.
  kRefused,
  // It fails there, in its own words, and puts back what it changed.
  kFails,
  // A warning that explains an error the run fails at (kFails) in its own words.
  kFailsWithError,
  // A warning about the game checked against: the run changes nothing in a game like it.
  kStopsInSuchAGame,
  // It goes on: the set is applied, likely not as meant.
  kGoesOn,
  // A note: the set is applied as the note says.
  kAsNoted,
};

struct RuleInfo {
  Rule rule;
  std::string_view id;  // kebab-case
  Diagnostic::Severity severity;
  PlayerRun playerRun;
  std::string_view summary;  // one sentence, for SARIF's shortDescription
};

// What the player's run does with a finding of the kind, as the guide's headings say it, in lower
// case: "the player's run refuses the set before it changes anything".
std::string_view PlayerRunText(PlayerRun playerRun);

// Every rule, in the order of Rule.
std::span<const RuleInfo> AllRules();
const RuleInfo& RuleOf(Rule rule);

class Diagnostics {
 public:
  Diagnostics() = default;
  // One that keeps only the findings of rules whose PlayerRun is only: the player's run wants
  // those it refuses a set for, of all an analysis finds.
  explicit Diagnostics(PlayerRun only) : only_(only) {}

  // A finding of rule, with the rule's severity.
  void Add(Rule rule, std::u16string file, uint32_t line, std::u16string text) {
    Add(rule, std::move(file), line, 1, std::move(text));
  }
  void Add(Rule rule, std::u16string file, uint32_t line, uint32_t column, std::u16string text);

  // Adds every diagnostic of other after these.
  void Append(const Diagnostics& other);
  bool HasAt(const std::u16string& file, uint32_t line) const;
  uint32_t Errors() const;
  uint32_t Warnings() const;
  const std::vector<Diagnostic>& All() const { return all_; }

  // Every diagnostic once, in the order all three forms give them: a file's by line and
  // column, and the files in the order they first came up. The same line of a patch file
  // applied to several copies of its game file says the same thing each time: once is enough.
  std::vector<const Diagnostic*> Unique() const;

 private:
  std::vector<Diagnostic> all_;
  std::optional<PlayerRun> only_;
};

// The folders the findings' files lie in, as the command line named them.
struct CheckedFolders {
  std::u16string patchDirectory;
  std::optional<std::u16string> gameDirectory;
};

// text with what would end the line for a reader of lines (a lone CR that a patch line kept, a
// line or paragraph separator) or garble it on a terminal written as \xHH or \uHHHH: each
// finding stays on a line of its own.
std::u16string OnOneLine(std::u16string_view text);

// The text form, one line each, "<file>:<line>:<column>: error: <text> [<rule>]" (or "warning:",
// "note:"), then "N errors, M warnings"; UTF-8.
std::string DiagnosticLine(const Diagnostic& diagnostic);
void WriteText(const Diagnostics& diagnostics, Console& console);

// The JSON form: {"findings": [{"file", "line", "column", "kind", "rule", "text"}...],
// "errors": N, "warnings": M}; with failure (nothing checked, the reason), also "failure".
std::string JsonReport(const Diagnostics& diagnostics,
                       const std::optional<std::u16string>& failure = std::nullopt);

// A SARIF 2.1.0 log of one run with every rule and the findings; with failure, a run that did
// not complete (its invocation says why) and has no results.
std::string SarifReport(const Diagnostics& diagnostics, const CheckedFolders& folders,
                        const std::optional<std::u16string>& failure = std::nullopt);

// A file of a finding as SARIF names it: a URI reference relative to the folder that base
// (PATCHDIR or GAMEDIR) stands for, or, for a file in neither folder, the path itself with no
// base.
struct ArtifactUri {
  std::string uri;
  std::string_view base;
};
ArtifactUri ArtifactUriOf(const std::u16string& file, const CheckedFolders& folders);

// A relative path as a URI reference: "/" between names (the platform's separator turned into
// it), everything but letters, digits, "-._~" and "@" percent-encoded as UTF-8.
std::string PercentEncodedPath(std::u16string_view path);

// A folder given as an absolute path as a "file:" URI ending in "/"; empty for a relative one,
// which only the place the checker ran in could make absolute.
std::string FolderUri(std::u16string_view folder);

// How many characters (Unicode code points) text holds: a surrogate pair is one; so is an
// unpaired surrogate.
uint32_t Characters(std::u16string_view text);

// A name or key as the diagnostics show it: between single quotes.
std::u16string Quoted(std::u16string_view text);

// A line number or count as the diagnostics write it: plain decimal.
std::u16string NumberText(size_t n);

}  // namespace tavro
