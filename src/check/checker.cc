#include "check/checker.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "audio/audio_staging.h"
#include "backup/backup.h"
#include "base/side_task.h"
#include "base/utf8.h"
#include "check/audio_folder_check.h"
#include "check/diagnostic_text.h"
#include "check/file_form_check.h"
#include "check/game_file_keys_check.h"
#include "check/patch_text_check.h"
#include "check/structure_check.h"
#include "content/operation_helpers.h"
#include "content/recording_names.h"
#include "content/split_line.h"
#include "patch/apply_set.h"
#include "platform/path.h"
#include "record/kept_sets_file_system.h"
#include "record/kept_store.h"
#include "record/record_names.h"
#include "record/record_store.h"
#include "record/set_versions.h"
#include "search/file_search.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {
namespace {}  // namespace

Checker::Checker(ReadableFileSystem& fs, std::u16string patchDirectory,
                 std::optional<std::u16string> gameDirectory)
    : fs_(fs),
      overlay_(fs),
      patchDirectory_(std::move(patchDirectory)),
      gameDirectory_(std::move(gameDirectory)) {}

bool Checker::Run(Diagnostics* diagnostics, std::u16string* unreadable) {
  out_ = diagnostics;
  std::vector<DirEntry> entries;
  if (!fs_.ListDirectory(patchDirectory_, &entries)) {
    *unreadable = patchDirectory_;
    return false;
  }
  if (gameDirectory_ && !fs_.ListDirectory(*gameDirectory_, &entries)) {
    *unreadable = *gameDirectory_;
    return false;
  }
  const std::vector<std::u16string> patchFiles = FindPatchFiles(overlay_, patchDirectory_);
  ReportFilesNotPicked(overlay_, patchDirectory_, patchFiles, out_);
  if (patchFiles.empty()) {
    out_->Add(Rule::kNoPatchFiles, patchDirectory_, 0,
              u"no patch files below the patch folder (names ending in '.patch', lower "
              u"case)");
    return true;
  }
  if (!gameDirectory_) {
    std::vector<OrderedPatchFile> order;
    for (const std::u16string& patchFile : patchFiles) {
      CheckPatchFile(patchFile);
      order.push_back({patchFile, {state_.gameFileName}});
    }
    ReportPatchFileOrder(patchDirectory_, order, MayBeSameGameFile(), out_);
    keyUses_.ReportChangedTwice(out_);
    recordings_.Check(overlay_, patchDirectory_, std::nullopt, out_);
    return true;
  }

  const std::vector<AppliedPatchSet> applied = ReadHistory();

  // The player's run, step by step, but on the overlay, and on past every failure.
  StagingCheck stagingCheck(overlay_, patchDirectory_, *gameDirectory_);
  Patcher patcher(*gameDirectory_, overlay_, [&] { return stagingCheck.RecordingsMayBeStaged(); });
  patcher.SetListener(this);
  patcher.NoteNewRecordingSources(AnyBelowTheTop(patchDirectory_, patchFiles));
  // As the player's run does: every patch file read and its game files looked up before the
  // first is applied. Their bytes are kept for the check of their text: each is read once.
  std::vector<PreparedPatch> prepared(patchFiles.size());
  for (size_t i = 0; i < patchFiles.size(); ++i) {
    patcher.Prepare(patchFiles[i], &prepared[i], &bytes_[patchFiles[i]]);
  }
  CheckAudioFolder(overlay_, *gameDirectory_, stagingCheck, prepared, out_);
  // A set the run takes for a new version of an applied one, or for one applied already, is
  // checked on the game as it is; another stacks on the applied sets, its keys carried through
  // theirs, and where it conflicts with one that is told at its line instead of where it uses
  // a key one used.
  const AppliedPatchSet* own = OwnSetOf(applied, prepared);
  const bool carried = own == nullptr && !applied.empty() && CarryOverApplied(applied, prepared);
  const std::vector<KeyUses::AppliedSet> appliedKeys =
      carried ? std::vector<KeyUses::AppliedSet>() : KeysOfOthers(applied, own);
  if (!stacked_.Empty()) {
    // Each copy's carried steps, by the patch file in hand (PatchFileStarted comes first).
    patcher.SetCarriedSteps([this](const std::u16string& /*patchFile*/,
                                   const std::u16string& gameFile) -> const CarriedSteps* {
      const StackedSet::Copy* copy = stacked_.Of(gameFile);
      const std::optional<size_t> place =
          copy == nullptr ? std::nullopt : StackedSet::PlaceOf(*copy, state_.patch);
      return place ? &copy->steps[*place] : nullptr;
    });
  }
  std::vector<OrderedPatchFile> order;
  for (const PreparedPatch& patch : prepared) {
    order.push_back({patch.path, {}});
    for (const std::u16string& gameFile : patch.gameFiles)
      order.back().gameFiles.push_back(BelowGame(gameFile));
  }
  // Every patch file is applied, whatever failed before it (PatchFileFailed goes on), and the
  // patched files take their names together once all are written: on the overlay nothing can
  // fail there that did not fail before.
  PatchFailure unused{};
  ApplySet(patcher, std::move(prepared), *this, &unused);
  ReportPatchFileOrder(
      patchDirectory_, order, [](std::u16string_view a, std::u16string_view b) { return a == b; },
      out_);
  // The new recordings the carried lines take, under the names their authors' keys give them.
  if (!stacked_.Empty()) patcher.UseAuthoredRecordingNames(stacked_.RecordingNames());
  StagingFailure stagingFailure;
  std::optional<StagingFailure> failed;
  if (StageAudioFiles(patchDirectory_, *gameDirectory_, patcher.GetAudioFileMap(), overlay_,
                      &stagingFailure, &patcher.GetNewRecordingSources())) {
    std::vector<std::u16string> backedUp;
    for (const auto& [gameFile, digest] : patcher.WrittenFiles()) {
      backedUp.push_back(RelativePath(*gameDirectory_, gameFile));
    }
    RemoveBackups(overlay_, *gameDirectory_, backedUp);
  } else {
    failed = stagingFailure;
  }
  keyUses_.ReportChangedTwice(out_);
  keyUses_.ReportChangedByApplied(overlay_, appliedKeys, out_);
  recordings_.Check(overlay_, patchDirectory_, failed, out_);
  return true;
}

std::vector<AppliedPatchSet> Checker::ReadHistory() {
  std::vector<AppliedPatchSet> applied;
  std::u16string damagedFile;
  std::string why;
  if (RecordStore(overlay_, *gameDirectory_).LoadApplied(&applied, &damagedFile, &why) ==
      RecordStore::Load::kDamaged) {
    // The game the set is checked against is at fault, not the set: a warning, and the check
    // goes on as for a game with nothing applied.
    out_->Add(Rule::kHistoryUnreadable, damagedFile, 0,
              u"the record of the patch sets applied to the game cannot be used: " +
                  Utf8ToUtf16(why) +
                  u"; the player's tool changes nothing in this game until it is repaired, "
                  u"and the set is checked as though no set were applied");
    return {};
  }
  return applied;
}

const AppliedPatchSet* Checker::OwnSetOf(const std::vector<AppliedPatchSet>& applied,
                                         const std::vector<PreparedPatch>& prepared) {
  const KeptStore kept(overlay_, *gameDirectory_);
  // The run's own rule: the same set, applied already, is no new version of itself.
  const uint64_t digest = PatchSetDigest(overlay_, patchDirectory_, prepared);
  for (const AppliedPatchSet& set : applied) {
    if (set.Applied() && set.patchSet == digest) return &set;
  }
  const AppliedPatchSet* older =
      OlderVersionOf(overlay_, *gameDirectory_, patchDirectory_, prepared, applied);
  if (older == nullptr) return nullptr;
  // Told at the first patch file that has the name of one of the old version's: the author sees
  // which file made the run take the set for a new version.
  const std::u16string folder = kept.SetFolder(older->kept);
  std::set<std::u16string> names;
  KeptSetsFileSystem sets(overlay_, kept.SetsFolder());
  for (const std::u16string& patchFile : FindPatchFiles(sets, folder))
    names.insert(RelativePath(folder, patchFile));
  for (const PreparedPatch& patch : prepared) {
    if (names.count(RelativePath(patchDirectory_, patch.path)) != 0) {
      versionNote_ = VersionNote{patch.path, older->patchDirectory};
      break;
    }
  }
  return older;
}

bool Checker::CarryOverApplied(const std::vector<AppliedPatchSet>& applied,
                               const std::vector<PreparedPatch>& prepared) {
  std::u16string why;
  if (stacked_.Carry(overlay_, *gameDirectory_, applied, patchDirectory_, prepared, &why)) {
    return true;
  }
  out_->Add(Rule::kHistoryUnreadable, RecordFolderOf(*gameDirectory_), 0,
            u"the patch sets applied to the game cannot be read: " + why +
                u"; the player's tool changes nothing in this game until it is repaired, and "
                u"the set is checked on the game as it is");
  return false;
}

void Checker::ReportCarried(const PreparedPatch& prepared, const StackedSet::Copy& copy,
                            size_t place, const std::u16string& gameFile) {
  const std::u16string& patchFile = prepared.path;
  const std::u16string below = BelowGame(gameFile);
  for (const KeyConflict& conflict : copy.carried.conflicts) {
    if (conflict.place.patch != place) continue;
    const PatchStep step = prepared.steps.At(conflict.place.step);
    out_->Add(Rule::kConflictsWithApplied, patchFile, step.lineNumber,
              KeyColumn(step.text, state_.indents.Of(step.lineNumber)),
              ConflictText(conflict, below, copy.setNames[conflict.earlierSet]));
  }
  // A line its author's reading refuses stays in the steps: the Patcher fails it there
  // (LineFailed), as the run does.
  const PatchSteps& steps =
      copy.steps[place].steps != nullptr ? *copy.steps[place].steps : prepared.steps;
  std::set<uint32_t> applied;
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    if (step.kind == PatchStep::Kind::kOperationLine) applied.insert(step.lineNumber);
  }
  for (size_t i = 0; i < prepared.steps.Size(); ++i) {
    const PatchStep step = prepared.steps.At(i);
    if (step.kind != PatchStep::Kind::kOperationLine || applied.count(step.lineNumber) != 0) {
      continue;
    }
    // Left out: a conflict told above, a line too short for a key, or a Replace or Remove whose
    // key no line of its author's reading holds, which changes nothing, as the run would have it
    // on that reading.
    LineNotes notes;
    notes.shorterThanKey = IsShorterThanKey(step.text, state_.keyTokenCount);
    notes.keyNotFound = !notes.shorterThanKey && (step.operation == PatchOperation::kReplace ||
                                                  step.operation == PatchOperation::kRemove);
    const bool conflict = std::any_of(
        copy.carried.conflicts.begin(), copy.carried.conflicts.end(),
        [&](const KeyConflict& c) { return c.place.patch == place && c.place.step == i; });
    if (conflict) {
      const uint32_t indent = state_.indents.Of(step.lineNumber);
      keyUses_.Note(patchFile, state_.gameFileName, gameFile, step, state_.keyTokenCount,
                    KeyColumn(step.text, indent));
      NoteNotApplied(step);
      continue;
    }
    LineApplied(patchFile, gameFile, step, notes);
  }
}

PatchStep Checker::Authored(const PatchStep& step) const {
  if (step.kind != PatchStep::Kind::kOperationLine) return step;
  const auto found = state_.authored.find(step.lineNumber);
  if (found == state_.authored.end()) return step;
  PatchStep authored = step;
  authored.text = found->second;
  return authored;
}

std::vector<KeyUses::AppliedSet> Checker::KeysOfOthers(const std::vector<AppliedPatchSet>& applied,
                                                       const AppliedPatchSet* own) {
  std::vector<KeyUses::AppliedSet> keys;
  for (const AppliedPatchSet& set : applied) {
    // A version replaced by a newer one is not in the game; the set this one takes the place of
    // is taken back before it is applied.
    if (!set.Applied() || &set == own) continue;
    keys.push_back({set.patchDirectory, KeysChangedBy(overlay_, *gameDirectory_, set)});
  }
  return keys;
}

void Checker::PatchFileStarted(const PreparedPatch& prepared) {
  const std::u16string& patchFile = prepared.path;
  state_ = FileState();
  state_.patchFile = patchFile;
  state_.gameFileName = prepared.header.gameFileName;
  state_.keyTokenCount = prepared.header.keyTokenCount;
  const auto bytes = bytes_.find(patchFile);
  if (bytes != bytes_.end()) {
    text_ = std::move(bytes->second);
    bytes_.erase(bytes);
  }
  const bool opened = prepared.opened;
  if (opened) {
    const HeaderPlace place = FindHeaderPlace(text_.bytes, text_.begin, text_.end);
    state_.headerLine = place.exact != 0 ? place.exact : place.loose;
    state_.indents = LineIndents(text_.bytes, text_.begin, text_.end);
  }
  if (versionNote_ && versionNote_->patchFile == patchFile) {
    out_->Add(Rule::kNewVersion, patchFile, state_.headerLine,
              u"this patch set would be taken as a new version of the patch applied from " +
                  Quoted(versionNote_->olderFrom) + u": applying it takes that one back first");
  }
  CheckFileForms(patchFile, prepared.gameFiles);
  // The text is checked on a second thread while the run applies the file; each side writes
  // its own findings, which join in the order they had one after the other. Which of the lines
  // too short for a key need a word of their own is known once the text check is done.
  // What the walk made of the file, asked before the run takes its steps over.
  state_.walked = !prepared.header.gameFileName.empty() && prepared.wellFormed;
  state_.sections = prepared.steps.SectionStarts();
  ReportLinesBeforeFix(patchFile, prepared.steps, state_.indents, out_);
  // A patch file the run stops at applies none of its lines.
  if (!state_.walked || prepared.gameFiles.empty()) {
    for (size_t i = 0; i < prepared.steps.Size(); ++i) NoteNotApplied(prepared.steps.At(i));
  }
  if (state_.keyTokenCount == 1 && !state_.gameFileName.empty()) {
    CheckKeySizeOne(overlay_, patchFile, state_.headerLine + 2, state_.gameFileName,
                    prepared.gameFiles, out_);
  }
  state_.out = out_;
  out_ = &state_.runFindings;
  state_.patch = nextPatch_++;
  if (!stacked_.Empty() && state_.walked) {
    // Each copy carried over the applied sets: what the carrying tells, and the author's lines,
    // which the findings on the carried ones quote.
    bool toldReading = false;
    for (const std::u16string& gameFile : prepared.gameFiles) {
      const StackedSet::Copy* copy = stacked_.Of(gameFile);
      const std::optional<size_t> place =
          copy == nullptr ? std::nullopt : StackedSet::PlaceOf(*copy, state_.patch);
      if (!place) continue;
      if (state_.authored.empty()) {
        for (size_t i = 0; i < prepared.steps.Size(); ++i) {
          const PatchStep step = prepared.steps.At(i);
          if (step.kind == PatchStep::Kind::kOperationLine) {
            state_.authored.emplace(step.lineNumber, step.text);
          }
        }
      }
      ReportCarried(prepared, *copy, *place, gameFile);
      // Which reading the keys get, where the other would name other lines: told once, at the
      // header, before which the line that changes it goes.
      const std::optional<OtherReading>& other = copy->otherReadings[*place];
      if (other && !toldReading) {
        toldReading = true;
        out_->Add(Rule::kKeysReadAsShipped, patchFile, state_.headerLine,
                  ReadAsShippedText(BelowGame(gameFile), copy->changedBy, *other));
      }
    }
  }
  textCheck_.emplace([this, opened] {
    if (!opened) return;
    state_.textResult =
        CheckPatchText(state_.patchFile, text_.bytes, text_.begin, text_.end, &state_.textFindings);
  });
}

void Checker::PatchFileApplied(const std::u16string& /*patchFile*/) { EndPatchFile(); }

bool Checker::PatchFileFailed(const PatchFailure& failure) {
  ReportFailure(failure);
  EndPatchFile();
  return true;
}

void Checker::EndPatchFile() {
  textCheck_.reset();
  text_ = PatchFileBytes();
  const std::u16string& patchFile = state_.patchFile;
  ReportMisspeltKeywords(patchFile, state_.textResult.misspelt,
                         state_.walked ? &state_.sections : nullptr, &state_.textFindings);
  state_.explained = std::move(state_.textResult.explained);
  for (const FileState::ShortLine& line : state_.shortLines)
    NoteShort(patchFile, line.number, line.text);
  out_ = state_.out;
  out_->Append(state_.textFindings);
  out_->Append(state_.runFindings);
  FinishPatchFile(patchFile);
}

void Checker::CheckPatchFile(const std::u16string& patchFile) {
  state_ = FileState();
  UTF8TextFileReader reader(overlay_);
  if (!reader.Open(patchFile)) {
    ReportFailure({.kind = PatchFailure::Kind::kCannotOpen, .patchFile = patchFile});
    return;
  }
  PatchTextFindings findings =
      CheckPatchText(patchFile, reader.RawBytes(), reader.UnreadBegin(), reader.UnreadEnd(), out_);
  state_.indents = LineIndents(reader.RawBytes(), reader.UnreadBegin(), reader.UnreadEnd());
  state_.explained = std::move(findings.explained);
  state_.headerLine = findings.header.exact != 0 ? findings.header.exact : findings.header.loose;
  PatchFile lines;
  std::u16string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  reader.Close();
  const PatchHeader header = FindHeader(lines);
  state_.gameFileName = header.gameFileName;
  state_.keyTokenCount = header.keyTokenCount;

  if (header.gameFileName.empty()) {
    ReportMisspeltKeywords(patchFile, findings.misspelt, nullptr, out_);
    ReportFailure({.kind = PatchFailure::Kind::kNoHeader, .patchFile = patchFile});
    return;
  }
  PatchSteps steps;
  PatchFileError fileError{};
  if (!WalkPatchFile(lines, &steps, &fileError)) {
    ReportMisspeltKeywords(patchFile, findings.misspelt, nullptr, out_);
    ReportFailure({.kind = PatchFailure::Kind::kMalformed,
                   .patchFile = patchFile,
                   .lineNumber = fileError.lineNumber,
                   .fileError = fileError});
    return;
  }
  const std::vector<std::pair<uint32_t, PatchOperation>> sections = steps.SectionStarts();
  ReportMisspeltKeywords(patchFile, findings.misspelt, &sections, out_);
  ReportLinesBeforeFix(patchFile, steps, state_.indents, out_);
  CheckStepsAlone(patchFile, steps);
}

void Checker::CheckStepsAlone(const std::u16string& patchFile, const PatchSteps& steps) {
  const int32_t keyTokenCount = state_.keyTokenCount;
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    if (step.kind != PatchStep::Kind::kOperationLine) continue;
    if (IsShorterThanKey(step.text, keyTokenCount)) {
      NoteShort(patchFile, step.lineNumber, step.text);
      continue;
    }
    const uint32_t indent = state_.indents.Of(step.lineNumber);
    if (keyTokenCount != 1 && keyTokenCount != 2) {
      if (FindsLineByKey(step.operation)) {
        out_->Add(Rule::kKeySizeBlocksLine, patchFile, step.lineNumber, TextColumn(indent),
                  std::u16string(kKeySizeText));
      }
      continue;
    }
    keyUses_.Note(patchFile, state_.gameFileName, state_.gameFileName, step, keyTokenCount,
                  KeyColumn(step.text, indent));
    if (state_.explained.count(step.lineNumber) == 0) {
      CheckReplaceKeyAlone(patchFile, step, keyTokenCount, indent, out_);
    }
    if (keyTokenCount == 2 && WantsNewRecording(step.operation)) {
      const KeyTokens<char16_t> key = SplitKeyTokens(step.text);
      recordings_.Want(AddedAudioFileName(key.first, key.second, step.fixId), patchFile,
                       step.lineNumber, {});
    }
  }
}

void Checker::ReportFailure(const PatchFailure& failure) {
  const std::u16string gameFile = BelowGame(failure.gameFile);
  AddPatchFailure(failure,
                  {.headerLine = state_.headerLine,
                   .gameFileName = state_.gameFileName,
                   .gameFile = gameFile,
                   .indent = state_.indents.Of(failure.lineNumber)},
                  out_);
}

void Checker::LineFailed(const PatchFailure& failure, const PatchStep& step) {
  // Told with the line as its author wrote it.
  const PatchStep authored = Authored(step);
  PatchFailure told = failure;
  told.line = std::u16string(authored.text);
  ReportFailure(told);
  NoteNotApplied(authored);
}

void Checker::NoteNotApplied(const PatchStep& step) {
  if (step.kind != PatchStep::Kind::kOperationLine || state_.keyTokenCount != 2 ||
      !WantsNewRecording(step.operation)) {
    return;
  }
  const KeyTokens<char16_t> key = SplitKeyTokens(step.text);
  if (key.count < 2) return;
  recordings_.WantedByLineNotApplied(AddedAudioFileName(key.first, key.second, step.fixId));
}

void Checker::LineApplied(const std::u16string& patchFile, const std::u16string& gameFile,
                          const PatchStep& applied, const LineNotes& notes) {
  // The findings quote the line as its author wrote it; the renumbering is followed on the keys
  // the lines have in the game.
  const PatchStep step = Authored(applied);
  if (notes.shorterThanKey) {
    state_.shortLines.push_back({step.lineNumber, std::u16string(step.text)});
    return;
  }
  const uint32_t indent = state_.indents.Of(step.lineNumber);
  AddLineNotes(patchFile, BelowGame(gameFile), step, notes, state_.keyTokenCount, indent, out_);
  if (!notes.keyNotFound) CheckReplaceKeyAlone(patchFile, step, state_.keyTokenCount, indent, out_);
  if (WritesLine(step.operation) && !notes.keyNotFound) {
    state_.addingLines.push_back(step.lineNumber);
    if (notes.alreadyThere) state_.alreadyThere.push_back(step.lineNumber);
  }
  if (!notes.newRecording.empty()) {
    std::u16string_view newRecording = notes.newRecording;
    if (const StackedSet::Copy* copy = stacked_.Of(gameFile)) {
      const auto authored = copy->authoredNames.find(notes.newRecording);
      if (authored != copy->authoredNames.end()) newRecording = authored->second;
    }
    recordings_.Want(std::u16string(newRecording), patchFile, step.lineNumber,
                     notes.replacedRecording);
  }
  if (state_.keyTokenCount == 2) {
    // Before the line's own renumbering: the line it met is where the earlier lines left it. A
    // key no line holds met none (and is told of as such).
    if (!notes.keyNotFound) {
      renumbering_.Check(patchFile, step.lineNumber, gameFile, step.operation, applied.text,
                         KeyColumn(step.text, indent), out_);
    }
    // A line the set brings to a free number counts as its own too: an Insert after it goes on
    // with a block of new lines.
    const bool addsNumber = (step.operation == PatchOperation::kInsert && !notes.renumbered) ||
                            (step.operation == PatchOperation::kAppend && !notes.keyInUse);
    if (notes.renumbered || addsNumber) {
      renumbering_.Applied(patchFile, step.lineNumber, gameFile, step.operation, applied.text,
                           notes.renumbered);
    }
  }
  // The copy the line was applied to, as the search found it: two headers that name one file
  // differently (with "/" or "\\" on Windows, with or without its folder) change the same lines.
  keyUses_.Note(patchFile, state_.gameFileName, gameFile, step, state_.keyTokenCount,
                KeyColumn(step.text, indent));
}

void Checker::NoteShort(const std::u16string& patchFile, uint32_t lineNumber,
                        std::u16string_view line) {
  if (state_.explained.count(lineNumber) != 0) return;
  out_->Add(Rule::kLineTooShort, patchFile, lineNumber,
            ShortLineColumn(line, state_.indents.Of(lineNumber)),
            ShortLineText(line, state_.keyTokenCount));
}

void Checker::FinishPatchFile(const std::u16string& patchFile) {
  // Each copy of the game file hears of the same lines.
  for (std::vector<uint32_t>* lines : {&state_.addingLines, &state_.alreadyThere}) {
    std::sort(lines->begin(), lines->end());
    lines->erase(std::unique(lines->begin(), lines->end()), lines->end());
  }
  const size_t adding = state_.addingLines.size();
  if (adding > 0 && state_.alreadyThere.size() == adding) {
    out_->Add(Rule::kAppliedAlready, patchFile, state_.headerLine,
              u"the patch looks applied already: all " + NumberText(adding) +
                  u" lines it adds or replaces are in " + Quoted(state_.gameFileName) +
                  u" as they are");
    return;
  }
  for (uint32_t line : state_.alreadyThere) {
    out_->Add(Rule::kLineThereAlready, patchFile, line, TextColumn(state_.indents.Of(line)),
              u"the game file has this very line at its key already (applied before?)");
  }
}

void Checker::CheckFileForms(const std::u16string& patchFile,
                             const std::vector<std::u16string>& gameFiles) {
  // Told at the game file's name, the line after the header, of the first patch file that
  // names the copy.
  const uint32_t nameLine = state_.headerLine == 0 ? 0 : state_.headerLine + 1;
  std::string bytes;
  for (const std::u16string& gameFile : gameFiles) {
    if (!formChecked_.insert(gameFile).second) continue;
    if (overlay_.ReadWholeFile(gameFile, &bytes) != ReadStatus::kOk) continue;
    const std::u16string changes = FileFormChanges(bytes);
    if (changes.empty()) continue;
    out_->Add(Rule::kGameFileReencoded, patchFile, nameLine,
              u"the run rewrites " + Quoted(BelowGame(gameFile)) + u" " + changes);
  }
}

SameGameFile Checker::MayBeSameGameFile() const {
  // Without a game folder only the headers' names are known: two name one file when their last
  // names do (one may name its folder, the other not), and a pattern may name any.
  return [this](std::u16string_view a, std::u16string_view b) {
    const auto lastName = [](std::u16string_view name) {
      const size_t separator = name.find_last_of(u"/\\");
      return separator == std::u16string_view::npos ? name : name.substr(separator + 1);
    };
    if (a.empty() || b.empty()) return false;
    if (a.find(u'*') != std::u16string_view::npos || b.find(u'*') != std::u16string_view::npos)
      return true;
    return SameEntryName(fs_, lastName(a), lastName(b));
  };
}

std::u16string Checker::BelowGame(const std::u16string& path) const {
  if (gameDirectory_ && IsInFolder(*gameDirectory_, path)) {
    return RelativePath(*gameDirectory_, path);
  }
  return path;
}

}  // namespace tavro
