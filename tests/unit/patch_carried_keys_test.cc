#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "content/game_file_content.h"
#include "content/line_operations.h"
#include "content/number_text.h"
#include "content/split_line.h"
#include "patch/carried_keys.h"
#include "patch/patch_file.h"
#include "support/reference_content.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::ReferenceContent;
using Kind = KeyConflict::Kind;

std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string N(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// One operation of a set as its author writes it: the section, the fix and the line.
struct Op {
  PatchOperation operation;
  std::string fixId;
  std::string line;
};

PatchSteps StepsOf(const std::vector<Op>& ops, int32_t keyTokenCount = 2) {
  PatchFile file = {u"[FileToPatch]", u"dialogue.txt", U(std::to_string(keyTokenCount))};
  for (const Op& op : ops) {
    file.push_back(u"[Fix]");
    file.push_back(U(op.fixId + "@fix"));
    switch (op.operation) {
      case PatchOperation::kAppend:
        file.push_back(u"[Append]");
        break;
      case PatchOperation::kInsert:
        file.push_back(u"[Insert]");
        break;
      case PatchOperation::kReplace:
        file.push_back(u"[Replace]");
        break;
      default:
        file.push_back(u"[Remove]");
        break;
    }
    file.push_back(U(op.line));
  }
  PatchSteps steps;
  PatchFileError error{};
  EXPECT_TRUE(WalkPatchFile(file, &steps, &error));
  return steps;
}

// The sets of a stack, in order (steps can be moved, not copied).
template <typename... Steps>
std::vector<PatchSteps> Sets(Steps&&... steps) {
  std::vector<PatchSteps> sets;
  (sets.push_back(std::forward<Steps>(steps)), ...);
  return sets;
}

// The operation lines of steps, as "<operation> <line>".
std::vector<std::string> OperationLines(const PatchSteps& steps) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < steps.Size(); ++i) {
    const PatchStep step = steps.At(i);
    if (step.kind != PatchStep::Kind::kOperationLine) continue;
    lines.push_back(std::to_string(static_cast<int>(step.operation)) + " " +
                    N(std::u16string(step.text)));
  }
  return lines;
}

// The recordings of the game as a run leaves them: for each name, what it holds ("shipped
// 1-3.wav" or "new 1-4.7@Add.wav of set 1"). A run moves them as the staging does: every
// entry's source read as the folder was before the run.
using Recordings = std::map<std::u16string, std::string>;

void Stage(const AudioFileMap& map, size_t set, Recordings* folder) {
  const Recordings before = *folder;
  std::vector<std::pair<std::u16string, std::string>> assigned;
  std::set<std::u16string> targets;
  std::set<std::u16string> gone;
  for (const auto& [key, value] : map.Entries()) {
    gone.insert(value);
    if (IsRemovalName(key)) continue;
    targets.insert(key);
    if (IsNewRecordingName(value)) {
      assigned.emplace_back(key, "new " + N(value) + " of set " + std::to_string(set));
    } else {
      const auto found = before.find(value);
      assigned.emplace_back(key, found == before.end() ? "nothing" : found->second);
    }
  }
  for (const std::u16string& name : gone) {
    if (targets.count(name) == 0) folder->erase(name);
  }
  for (const auto& [name, label] : assigned) {
    if (label == "nothing") {
      folder->erase(name);
    } else {
      (*folder)[name] = label;
    }
  }
}

struct Game {
  std::vector<std::u16string> lines;
  Recordings recordings;
  std::vector<std::vector<KeyConflict>> conflicts;  // of each set, in the order applied
  std::vector<std::vector<CarryFailure>> failures;
};

Recordings ShippedRecordings(const std::vector<std::u16string>& lines) {
  Recordings recordings;
  for (const std::u16string& line : lines) {
    const KeyTokens<char16_t> key = SplitKeyTokens(std::u16string_view(line));
    if (key.count < 2) continue;
    const std::u16string name = AudioFileName(key.first, key.second);
    recordings[name] = "shipped " + N(name);
  }
  return recordings;
}

// Applies the sets in the stack's order, one run each: every set carried through those before
// it, its recording map given the names its author wrote, and staged.
Game ApplyStack(const std::vector<std::u16string>& shipped, const std::vector<PatchSteps>& sets,
                const std::vector<std::vector<size_t>>& writtenOnTopOf = {},
                int32_t keyTokenCount = 2) {
  std::vector<SetOnFile> stack(sets.size());
  for (size_t i = 0; i < sets.size(); ++i) {
    stack[i].patches.push_back({keyTokenCount, &sets[i]});
    if (i < writtenOnTopOf.size()) stack[i].writtenOnTopOf = writtenOnTopOf[i];
  }
  const ReferenceContent shippedContent(shipped);
  const std::vector<CarriedSet> carried = CarryKeys(shippedContent, stack);
  Game game;
  game.recordings = ShippedRecordings(shipped);
  GameFileContent content(shipped);
  for (size_t i = 0; i < sets.size(); ++i) {
    const PatchSteps& steps = carried[i].patches[0] ? *carried[i].patches[0] : sets[i];
    AudioFileMap map;
    OperationContext context{content, keyTokenCount, true, map};
    for (size_t s = 0; s < steps.Size(); ++s) {
      const PatchStep step = steps.At(s);
      if (step.kind != PatchStep::Kind::kOperationLine) continue;
      LineFailure failure{};
      EXPECT_TRUE(ApplyLineOperation(step.operation, context, step.text, step.fixId, &failure))
          << "set " << i << " line " << step.lineNumber;
    }
    UseAuthoredRecordingNames(carried[i].recordingNames, &map);
    Stage(map, i, &game.recordings);
    game.conflicts.push_back(carried[i].conflicts);
    game.failures.push_back(carried[i].failures);
  }
  game.lines = content.Lines();
  return game;
}

std::vector<std::u16string> Lines(const std::vector<std::string>& lines) {
  std::vector<std::u16string> wide;
  for (const std::string& line : lines) wide.push_back(U(line));
  return wide;
}

const std::vector<std::u16string> kHarbour = Lines({
    "1;1;Welcome to the harbour.",
    "1;2;The ferry leaves at noon.",
    "1;3;Mind the gulls...",
    "1;4;Safe travels!",
    "2;1;Closed.",
});

TEST(CarriedKeys, TheIssuesExampleChangesTheLinesItsAuthorMeantInEitherOrder) {
  const std::vector<Op> a = {{PatchOperation::kInsert, "3", "1;3;It comes back at dusk..."}};
  const std::vector<Op> b = {{PatchOperation::kReplace, "7", "1;4;Safe travels, friend!"}};
  const std::vector<std::u16string> expected = Lines({
      "1;1;Welcome to the harbour.",
      "1;2;The ferry leaves at noon.",
      "1;3;It comes back at dusk...",
      "1;4;Mind the gulls...",
      "1;5;Safe travels, friend!",
      "2;1;Closed.",
  });
  const Game ab = ApplyStack(kHarbour, Sets(StepsOf(a), StepsOf(b)));
  const Game ba = ApplyStack(kHarbour, Sets(StepsOf(b), StepsOf(a)));
  EXPECT_EQ(ab.lines, expected);
  EXPECT_EQ(ba.lines, expected);
  const Recordings recordings = {
      {u"1-1.wav", "shipped 1-1.wav"},
      {u"1-2.wav", "shipped 1-2.wav"},
      {u"1-3.wav", "new 1-3.3@Add.wav of set 0"},
      {u"1-4.wav", "shipped 1-3.wav"},
      {u"1-5.wav", "new 1-4.7@Add.wav of set 1"},
      {u"2-1.wav", "shipped 2-1.wav"},
  };
  EXPECT_EQ(ab.recordings, recordings);
  // The same files, with the set numbers of the other order.
  Recordings swapped = recordings;
  swapped[u"1-3.wav"] = "new 1-3.3@Add.wav of set 1";
  swapped[u"1-5.wav"] = "new 1-4.7@Add.wav of set 0";
  EXPECT_EQ(ba.recordings, swapped);
  EXPECT_TRUE(ab.conflicts[1].empty());
  EXPECT_TRUE(ba.conflicts[1].empty());
}

TEST(CarriedKeys, TheCarriedLineTakesTheKeyItsLineHoldsAndItsAuthorsRecordingNames) {
  const std::vector<Op> a = {{PatchOperation::kInsert, "3", "1;3;It comes back at dusk..."}};
  const std::vector<Op> b = {{PatchOperation::kReplace, "7", "1;3;Mind the terns..."},
                             {PatchOperation::kRemove, "8", "1;4"}};
  const PatchSteps stepsA = StepsOf(a);
  const PatchSteps stepsB = StepsOf(b);
  const ReferenceContent shipped(kHarbour);
  const std::vector<CarriedSet> carried =
      CarryKeys(shipped, {{{{2, &stepsA}}, {}}, {{{2, &stepsB}}, {}}});
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_FALSE(carried[0].patches[0].has_value());  // the first set stays as written
  ASSERT_TRUE(carried[1].patches[0].has_value());
  EXPECT_EQ(OperationLines(*carried[1].patches[0]),
            (std::vector<std::string>{"3 1;4;Mind the terns...", "4 1;5"}));
  std::vector<std::pair<std::string, std::string>> names;
  for (const CarriedRecordingName& name : carried[1].recordingNames) {
    names.emplace_back(N(name.carried), N(name.authored));
  }
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                       {"1-4.7@Add.wav", "1-3.7@Add.wav"},
                       {"1-4.7@Remove.wav", "1-3.7@Remove.wav"},
                       {"1-5.8@Remove.wav", "1-4.8@Remove.wav"}}));
  EXPECT_TRUE(carried[1].conflicts.empty());
  // The fixes and line numbers stay.
  const PatchStep first = carried[1].patches[0]->At(0);
  EXPECT_EQ(first.kind, PatchStep::Kind::kFixStart);
  EXPECT_EQ(std::u16string(first.fixId), u"7");
  EXPECT_EQ(carried[1].patches[0]->At(2).lineNumber, stepsB.At(2).lineNumber);
}

TEST(CarriedKeys, ASetAloneOrOverSetsOfOtherScriptsStaysAsWritten) {
  // Keys a free Insert writes with a leading zero, or not as the number before them would be
  // written, stay: what moved nothing is not rewritten.
  const std::vector<Op> other = {{PatchOperation::kInsert, "1", "2;1;Open."},
                                 {PatchOperation::kRemove, "2", "2;2"}};
  const std::vector<Op> set = {{PatchOperation::kReplace, "7", "1;2;Noon."},
                               {PatchOperation::kInsert, "8", "1;05;After."},
                               {PatchOperation::kRemove, "9", "1;1"},
                               {PatchOperation::kReplace, "10", "1;9;Nothing here."},
                               {PatchOperation::kAppend, "11", "1;9;At the end."}};
  const PatchSteps stepsOther = StepsOf(other);
  const PatchSteps stepsSet = StepsOf(set);
  const ReferenceContent shipped(kHarbour);
  for (const auto& stack :
       {std::vector<SetOnFile>{{{{2, &stepsSet}}, {}}},
        std::vector<SetOnFile>{{{{2, &stepsOther}}, {}}, {{{2, &stepsSet}}, {}}}}) {
    const std::vector<CarriedSet> carried = CarryKeys(shipped, stack);
    EXPECT_FALSE(carried.back().patches[0].has_value());
    EXPECT_TRUE(carried.back().conflicts.empty());
    EXPECT_TRUE(carried.back().failures.empty());
    EXPECT_TRUE(carried.back().recordingNames.empty());
  }
}

TEST(CarriedKeys, AFreeKeyGoesAfterTheLineBeforeItWhereverThatLineMoved) {
  // A gap in the numbering: the free key 1;4 goes after 1;3, without renumbering.
  const std::vector<std::u16string> shipped = Lines({"1;1;a", "1;2;b", "1;3;c", "1;5;e"});
  const std::vector<Op> intoTheGap = {{PatchOperation::kInsert, "8", "1;4;d"}};
  const struct {
    const char* what;
    std::vector<Op> other;
    std::vector<std::string> expected;
  } cases[] = {
      {"a line removed before it",
       {{PatchOperation::kRemove, "3", "1;2"}},
       {"1;1;a", "1;2;c", "1;3;d", "1;4;e"}},
      {"a line inserted before it",
       {{PatchOperation::kInsert, "3", "1;3;x"}},
       {"1;1;a", "1;2;b", "1;3;x", "1;4;c", "1;5;d", "1;6;e"}},
      {"the line before it removed",
       {{PatchOperation::kRemove, "3", "1;3"}},
       {"1;1;a", "1;2;b", "1;3;d", "1;4;e"}},
      {"the line after it removed",
       {{PatchOperation::kRemove, "3", "1;5"}},
       {"1;1;a", "1;2;b", "1;3;c", "1;4;d"}},
  };
  for (const auto& c : cases) {
    const Game first = ApplyStack(shipped, Sets(StepsOf(c.other), StepsOf(intoTheGap)));
    const Game second = ApplyStack(shipped, Sets(StepsOf(intoTheGap), StepsOf(c.other)));
    EXPECT_EQ(first.lines, Lines(c.expected)) << c.what;
    EXPECT_EQ(second.lines, Lines(c.expected)) << c.what;
    EXPECT_TRUE(first.conflicts[1].empty()) << c.what;
    EXPECT_TRUE(second.conflicts[1].empty()) << c.what;
  }
}

TEST(CarriedKeys, ASetWrittenOnTopOfAnotherReadsItsKeysOnTheFileThatSetLeft) {
  const std::vector<Op> dusk = {{PatchOperation::kInsert, "3", "1;3;It comes back at dusk..."},
                                {PatchOperation::kReplace, "4", "1;5;Safe travels, all!"}};
  const std::vector<Op> ahoy = {{PatchOperation::kInsert, "1", "1;1;Ahoy!"}};
  // Written on top of the first: 1;3 is that set's line, 1;4 "Mind the gulls...", and the
  // line the first set replaced is changed again without a conflict.
  const std::vector<Op> fix = {{PatchOperation::kReplace, "5", "1;3;It returns at dusk..."},
                               {PatchOperation::kReplace, "6", "1;4;Mind the terns..."},
                               {PatchOperation::kReplace, "9", "1;5;Safe travels, everyone!"}};
  const std::vector<std::u16string> expected = Lines({
      "1;1;Ahoy!",
      "1;2;Welcome to the harbour.",
      "1;3;The ferry leaves at noon.",
      "1;4;It returns at dusk...",
      "1;5;Mind the terns...",
      "1;6;Safe travels, everyone!",
      "2;1;Closed.",
  });
  const Game duskFirst =
      ApplyStack(kHarbour, Sets(StepsOf(dusk), StepsOf(ahoy), StepsOf(fix)), {{}, {}, {0}});
  const Game ahoyFirst =
      ApplyStack(kHarbour, Sets(StepsOf(ahoy), StepsOf(dusk), StepsOf(fix)), {{}, {}, {1}});
  EXPECT_EQ(duskFirst.lines, expected);
  EXPECT_EQ(ahoyFirst.lines, expected);
  EXPECT_TRUE(duskFirst.conflicts[2].empty());
  EXPECT_TRUE(ahoyFirst.conflicts[2].empty());
  EXPECT_EQ(duskFirst.recordings.at(u"1-4.wav"), "new 1-3.5@Add.wav of set 2");
  EXPECT_EQ(duskFirst.recordings.at(u"1-5.wav"), "new 1-4.6@Add.wav of set 2");

  // A set written on top of one that was written on top of another reads the file as both left
  // it.
  const std::vector<Op> fixOfTheFix = {{PatchOperation::kRemove, "11", "1;4"}};
  const Game chain =
      ApplyStack(kHarbour, Sets(StepsOf(ahoy), StepsOf(dusk), StepsOf(fix), StepsOf(fixOfTheFix)),
                 {{}, {}, {1}, {2}});
  EXPECT_EQ(chain.lines,
            Lines({"1;1;Ahoy!", "1;2;Welcome to the harbour.", "1;3;The ferry leaves at noon.",
                   "1;4;It returns at dusk...", "1;5;Safe travels, everyone!", "2;1;Closed."}));
  EXPECT_TRUE(chain.conflicts[3].empty());

  // Without saying so, the same keys name the shipped lines: "Mind the gulls...", then "Safe
  // travels!", which the first set replaced too; the shipped game has no 1;5.
  const Game shippedReading = ApplyStack(kHarbour, Sets(StepsOf(dusk), StepsOf(fix)));
  EXPECT_EQ(shippedReading.lines,
            Lines({"1;1;Welcome to the harbour.", "1;2;The ferry leaves at noon.",
                   "1;3;It comes back at dusk...", "1;4;It returns at dusk...",
                   "1;5;Mind the terns...", "2;1;Closed."}));
  ASSERT_EQ(shippedReading.conflicts[1].size(), 1u);
  EXPECT_EQ(shippedReading.conflicts[1][0].kind, Kind::kReplaceOfReplaced);
  EXPECT_EQ(N(shippedReading.conflicts[1][0].key), "1;4");
}

TEST(CarriedKeys, ASetTakenBackStillGivesTheReadingOfTheSetsWrittenOnTopOfIt) {
  const std::vector<Op> dusk = {{PatchOperation::kInsert, "3", "1;3;It comes back at dusk..."}};
  const std::vector<Op> fix = {{PatchOperation::kReplace, "5", "1;3;It returns at dusk..."},
                               {PatchOperation::kReplace, "6", "1;5;Safe travels, everyone!"}};
  const PatchSteps stepsDusk = StepsOf(dusk);
  const PatchSteps stepsFix = StepsOf(fix);
  const ReferenceContent shipped(kHarbour);
  std::vector<SetOnFile> stack = {{{{2, &stepsDusk}}, {}, false}, {{{2, &stepsFix}}, {0}}};
  const std::vector<CarriedSet> carried = CarryKeys(shipped, stack);
  // The line of the set taken back is not there to replace; "Safe travels!" is 1;4 again.
  ASSERT_TRUE(carried[1].patches[0].has_value());
  EXPECT_EQ(OperationLines(*carried[1].patches[0]),
            (std::vector<std::string>{"3 1;4;Safe travels, everyone!"}));
  ASSERT_EQ(carried[1].conflicts.size(), 1u);
  EXPECT_EQ(carried[1].conflicts[0].kind, Kind::kReplaceOfRemoved);
  EXPECT_EQ(carried[1].conflicts[0].earlierSet, 0u);
  EXPECT_EQ(N(carried[1].conflicts[0].key), "1;3");
}

TEST(CarriedKeys, WithOneTokenKeysTheLaterSetNeverFailsOnWhatTheEarlierTook) {
  const std::vector<std::u16string> shipped = Lines({"10;a", "20;b", "30;c"});
  const std::vector<Op> first = {{PatchOperation::kRemove, "1", "20"},
                                 {PatchOperation::kInsert, "2", "40;x"},
                                 {PatchOperation::kReplace, "3", "30;c1"}};
  const std::vector<Op> second = {{PatchOperation::kReplace, "5", "20;z"},
                                  {PatchOperation::kRemove, "6", "20"},
                                  {PatchOperation::kInsert, "7", "40;y"},
                                  {PatchOperation::kReplace, "8", "30;c2"},
                                  {PatchOperation::kReplace, "9", "10;a2"}};
  const Game game = ApplyStack(shipped, Sets(StepsOf(first, 1), StepsOf(second, 1)), {}, 1);
  EXPECT_EQ(game.lines, Lines({"10;a2", "30;c2", "40;x", "40;y"}));
  std::vector<std::pair<Kind, std::string>> conflicts;
  for (const KeyConflict& conflict : game.conflicts[1]) {
    conflicts.emplace_back(conflict.kind, N(conflict.key));
    EXPECT_EQ(conflict.earlierSet, 0u);
  }
  EXPECT_EQ(conflicts,
            (std::vector<std::pair<Kind, std::string>>{{Kind::kReplaceOfRemoved, "20"},
                                                       {Kind::kRemoveOfRemoved, "20"},
                                                       {Kind::kInsertAtSamePlace, "40"},
                                                       {Kind::kReplaceOfReplaced, "30"}}));
  EXPECT_TRUE(game.failures[1].empty());
}

TEST(CarriedKeys, WhatFailsOrDoesNothingOnItsAuthorsReadingDoesTheSameOverOtherSets) {
  const std::vector<Op> other = {{PatchOperation::kInsert, "1", "1;5;One."},
                                 {PatchOperation::kInsert, "2", "1;6;Two."},
                                 {PatchOperation::kInsert, "3", "1;7;Three."},
                                 {PatchOperation::kInsert, "4", "1;8;Four."}};
  const std::vector<Op> set = {{PatchOperation::kReplace, "7", "1;7;Not a shipped line."},
                               {PatchOperation::kRemove, "8", "1;8"},
                               {PatchOperation::kInsert, "9", "1;9;No line 1;8."},
                               {PatchOperation::kInsert, "10", "5;1;No script 5."}};
  const PatchSteps stepsOther = StepsOf(other);
  const PatchSteps stepsSet = StepsOf(set);
  const ReferenceContent shipped(kHarbour);
  const std::vector<CarriedSet> carried =
      CarryKeys(shipped, {{{{2, &stepsOther}}, {}}, {{{2, &stepsSet}}, {}}});
  // The Replace and the Remove find nothing on the game as shipped: left out, they do not hit the
  // other set's lines. The failing lines stay for the run to stop at, told with their reasons.
  ASSERT_TRUE(carried[1].patches[0].has_value());
  EXPECT_EQ(OperationLines(*carried[1].patches[0]),
            (std::vector<std::string>{"2 1;9;No line 1;8.", "2 5;1;No script 5."}));
  ASSERT_EQ(carried[1].failures.size(), 2u);
  EXPECT_EQ(carried[1].failures[0].failure, LineFailure::kNoSequence);
  EXPECT_EQ(carried[1].failures[0].place.step, stepsSet.Size() - 3);
  EXPECT_EQ(carried[1].failures[0].place.lineNumber, stepsSet.At(stepsSet.Size() - 3).lineNumber);
  EXPECT_EQ(carried[1].failures[1].failure, LineFailure::kNoScript);
  EXPECT_TRUE(carried[1].conflicts.empty());
}

TEST(CarriedKeys, AnInsertWithNoLineLeftAroundItIsToldAndLeftOut) {
  const std::vector<Op> emptiesScript2 = {{PatchOperation::kRemove, "1", "2;1"}};
  const std::vector<Op> insertsThere = {{PatchOperation::kInsert, "2", "2;1;Open."}};
  const Game game = ApplyStack(kHarbour, Sets(StepsOf(emptiesScript2), StepsOf(insertsThere)));
  EXPECT_EQ(game.lines, std::vector<std::u16string>(kHarbour.begin(), kHarbour.end() - 1));
  ASSERT_EQ(game.conflicts[1].size(), 1u);
  EXPECT_EQ(game.conflicts[1][0].kind, Kind::kNoKeyNamesIt);
  EXPECT_EQ(N(game.conflicts[1][0].key), "2;1");
  EXPECT_EQ(game.conflicts[1][0].earlierSet, 0u);
}

TEST(CarriedKeys, TheAuthorsRecordingNamesReplaceTheCarriedOnes) {
  AudioFileMap map = {{u"1-5.wav", u"1-5.7@Add.wav"},
                      {u"1-6.wav", u"1-5.wav"},
                      {u"1-5.7@Remove.wav", u"1-5.wav"},
                      {u"1-9.wav", u"1-9.3@Add.wav"}};
  UseAuthoredRecordingNames(
      {{u"1-5.7@Add.wav", u"1-4.7@Add.wav"}, {u"1-5.7@Remove.wav", u"1-4.7@Remove.wav"}}, &map);
  // The lines' names and the recordings they move stay; only the fix's own names change.
  EXPECT_EQ(map, (AudioFileMap{{u"1-5.wav", u"1-4.7@Add.wav"},
                               {u"1-6.wav", u"1-5.wav"},
                               {u"1-4.7@Remove.wav", u"1-5.wav"},
                               {u"1-9.wav", u"1-9.3@Add.wav"}}));
}

// A table of one operation of set A and one of set B on the same script, B's line before, at or
// after A's; whichever is applied first. The expected game is worked out apart from the tool: by
// the lines' identities, each set's lines where its author put them, the numbers counted at the
// end.
enum class Where { kBefore, kAt, kAfter };

struct Scene {
  // The lines of script 1 by identity: the shipped line it was ("s3") or the set's line ("A").
  struct Line {
    std::string id;
    std::string text;
    std::string recording;
    bool removed = false;
  };
  std::vector<Line> script;
  std::vector<std::string> appended;  // whole lines, at the end of the file
  std::map<std::string, std::string> appendedRecordings;
};

// The lines of the table's game: script 1 with six lines, script 2 with one.
std::vector<std::u16string> TableGame() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 6; ++i)
    lines.push_back("1;" + std::to_string(i) + ";line " + std::to_string(i));
  lines.push_back("2;1;other");
  return Lines(lines);
}

struct TableOp {
  PatchOperation operation;
  int shippedLine;  // the line of script 1 it names on the game as shipped
};

// The set's patch line for its operation (fix ID 7 for A, 8 for B).
Op TableLine(const TableOp& op, const std::string& set) {
  const std::string fix = set == "A" ? "7" : "8";
  const std::string key = "1;" + std::to_string(op.shippedLine);
  switch (op.operation) {
    case PatchOperation::kAppend:
      return {op.operation, fix, "1;7;appended by " + set};
    case PatchOperation::kRemove:
      return {op.operation, fix, key};
    default:
      return {op.operation, fix, key + ";" + set + "'s line"};
  }
}

void ApplyByIdentity(const TableOp& op, const std::string& set, size_t order, Scene* scene) {
  const std::string fix = set == "A" ? "7" : "8";
  const std::string id = "s" + std::to_string(op.shippedLine);
  const std::string recording = "new 1-" + std::to_string(op.shippedLine) + "." + fix +
                                "@Add.wav of set " + std::to_string(order);
  auto line = std::find_if(scene->script.begin(), scene->script.end(),
                           [&](const Scene::Line& l) { return l.id == id; });
  switch (op.operation) {
    case PatchOperation::kAppend:
      scene->appended.push_back("1;7;appended by " + set);
      scene->appendedRecordings["1-7.wav"] =
          "new 1-7." + fix + "@Add.wav of set " + std::to_string(order);
      break;
    case PatchOperation::kInsert:
      scene->script.insert(line, {set, set + "'s line", recording});
      break;
    case PatchOperation::kReplace:
      if (!line->removed) *line = {line->id, set + "'s line", recording};
      break;
    default:
      line->removed = true;
      break;
  }
}

Game Expected(const std::vector<std::pair<TableOp, std::string>>& ops) {
  Scene scene;
  for (int i = 1; i <= 6; ++i) {
    scene.script.push_back({"s" + std::to_string(i), "line " + std::to_string(i),
                            "shipped 1-" + std::to_string(i) + ".wav"});
  }
  for (size_t order = 0; order < ops.size(); ++order) {
    ApplyByIdentity(ops[order].first, ops[order].second, order, &scene);
  }
  Game game;
  int number = 0;
  for (const Scene::Line& line : scene.script) {
    if (line.removed) continue;
    ++number;
    game.lines.push_back(U("1;" + std::to_string(number) + ";" + line.text));
    game.recordings[U("1-" + std::to_string(number) + ".wav")] = line.recording;
  }
  game.lines.push_back(u"2;1;other");
  game.recordings[u"2-1.wav"] = "shipped 2-1.wav";
  for (const std::string& line : scene.appended) game.lines.push_back(U(line));
  for (const auto& [name, label] : scene.appendedRecordings) game.recordings[U(name)] = label;
  return game;
}

std::optional<Kind> ExpectedConflict(PatchOperation a, PatchOperation b, Where where) {
  using P = PatchOperation;
  if (a == P::kAppend && b == P::kAppend) return Kind::kInsertAtSamePlace;
  if ((a == P::kAppend && (b == P::kInsert || b == P::kRemove)) ||
      (b == P::kAppend && (a == P::kInsert || a == P::kRemove))) {
    return Kind::kAppendedLineRenumbered;
  }
  if (a == P::kAppend || b == P::kAppend || where != Where::kAt) return std::nullopt;
  if (a == P::kInsert && b == P::kInsert) return Kind::kInsertAtSamePlace;
  if (a == P::kReplace && b == P::kReplace) return Kind::kReplaceOfReplaced;
  if (a == P::kRemove && b == P::kReplace) return Kind::kReplaceOfRemoved;
  if (a == P::kReplace && b == P::kRemove) return Kind::kRemoveOfReplaced;
  if (a == P::kRemove && b == P::kRemove) return Kind::kRemoveOfRemoved;
  return std::nullopt;
}

TEST(CarriedKeys, EachPairOfOperationsOnOneScriptActsWhereItsAuthorMeant) {
  const PatchOperation operations[] = {PatchOperation::kInsert, PatchOperation::kRemove,
                                       PatchOperation::kReplace, PatchOperation::kAppend};
  const std::vector<std::u16string> shipped = TableGame();
  for (const PatchOperation a : operations) {
    for (const PatchOperation b : operations) {
      for (const Where where : {Where::kBefore, Where::kAt, Where::kAfter}) {
        const TableOp opA{a, 3};
        const TableOp opB{b, where == Where::kBefore ? 2 : where == Where::kAt ? 3 : 4};
        std::vector<PatchSteps> ab;
        ab.push_back(StepsOf({TableLine(opA, "A")}));
        ab.push_back(StepsOf({TableLine(opB, "B")}));
        std::vector<PatchSteps> ba;
        ba.push_back(StepsOf({TableLine(opB, "B")}));
        ba.push_back(StepsOf({TableLine(opA, "A")}));
        const Game gameAB = ApplyStack(shipped, ab);
        const Game gameBA = ApplyStack(shipped, ba);
        const std::string what = "A " + std::to_string(static_cast<int>(a)) + " B " +
                                 std::to_string(static_cast<int>(b)) + " at " +
                                 std::to_string(opB.shippedLine);
        const std::optional<Kind> conflict = ExpectedConflict(a, b, where);
        EXPECT_TRUE(gameAB.failures[1].empty()) << what;
        EXPECT_EQ(gameAB.conflicts[1].size(), conflict ? 1u : 0u) << what;
        if (conflict && !gameAB.conflicts[1].empty()) {
          EXPECT_EQ(gameAB.conflicts[1][0].kind, *conflict) << what;
          EXPECT_EQ(gameAB.conflicts[1][0].earlierSet, 0u) << what;
          EXPECT_EQ(N(gameAB.conflicts[1][0].key),
                    b == PatchOperation::kAppend ? "1;7" : "1;" + std::to_string(opB.shippedLine))
              << what;
        } else {
          EXPECT_TRUE(gameBA.conflicts[1].empty()) << what;
        }
        // An appended line keeps its key, which a renumbering of its script moves or not by the
        // order; the rest is worked out by identity, the later set winning a conflict.
        if (conflict == Kind::kAppendedLineRenumbered ||
            (conflict == Kind::kInsertAtSamePlace && a == PatchOperation::kAppend)) {
          continue;
        }
        const Game expected = Expected({{opA, "A"}, {opB, "B"}});
        EXPECT_EQ(gameAB.lines, expected.lines) << what;
        EXPECT_EQ(gameAB.recordings, expected.recordings) << what;
        const Game expectedBA = Expected({{opB, "B"}, {opA, "A"}});
        EXPECT_EQ(gameBA.lines, expectedBA.lines) << what;
        EXPECT_EQ(gameBA.recordings, expectedBA.recordings) << what;
        if (!conflict) {
          EXPECT_EQ(gameAB.lines, gameBA.lines) << what;
        }
      }
    }
  }
}

// Random stacks of sets that change different lines: each set owns some of each script's shipped
// lines and changes only those, inserts only between two lines it owns (or first, or last, when
// it owns the script's first or last line), and appends to a script of its own. In every order
// the game is the one worked out by the lines' identities.
class RandomStack {
 public:
  explicit RandomStack(uint32_t seed) : random_(seed) {
    const int scripts = Pick(1, 3);
    std::vector<std::vector<std::string>> ids(scripts);
    for (int s = 0; s < scripts; ++s) {
      const int lines = Pick(2, 8);
      for (int n = 1; n <= lines; ++n)
        ids[s].push_back(std::to_string(s + 1) + "-" + std::to_string(n));
    }
    // The shipped file, its scripts' lines interleaved.
    std::vector<size_t> next(scripts, 0);
    for (size_t left = TotalSize(ids); left > 0; --left) {
      int s = Pick(0, scripts - 1);
      while (next[s] == ids[s].size()) s = (s + 1) % scripts;
      const std::string& id = ids[s][next[s]++];
      shipped_.push_back(
          {id, std::to_string(s + 1), "shipped " + id, "shipped " + id + ".wav", false, false, ""});
    }
    sets_ = Pick(2, 4);
    // Each script's lines cut into one run per set, in a random order of the sets.
    for (int s = 0; s < scripts; ++s) {
      std::vector<int> cuts;
      for (int c = 0; c < sets_ - 1; ++c) cuts.push_back(Pick(0, static_cast<int>(ids[s].size())));
      std::sort(cuts.begin(), cuts.end());
      std::vector<int> owners(sets_);
      std::iota(owners.begin(), owners.end(), 0);
      std::shuffle(owners.begin(), owners.end(), random_);
      for (size_t n = 0; n < ids[s].size(); ++n) {
        size_t run = 0;
        while (run < cuts.size() && static_cast<int>(n) >= cuts[run]) ++run;
        owner_[ids[s][n]] = owners[run];
      }
    }
    for (int set = 0; set < sets_; ++set) {
      ops_[set];
      changes_[set];
      Generate(set);
    }
  }

  int Sets() const { return sets_; }
  std::vector<std::u16string> Shipped() const {
    std::vector<std::u16string> lines;
    for (const Entry& entry : shipped_)
      lines.push_back(
          U(entry.script + ";" + entry.id.substr(entry.id.find('-') + 1) + ";" + entry.text));
    return lines;
  }
  const std::vector<Op>& OpsOf(int set) const { return ops_.at(set); }

  // The game after the sets in this order, worked out by identity.
  Game Expected(const std::vector<int>& order) const {
    std::vector<Entry> file = shipped_;
    for (size_t applied = 0; applied < order.size(); ++applied) {
      for (const Change& change : changes_.at(order[applied])) {
        const auto at = std::find_if(file.begin(), file.end(),
                                     [&](const Entry& e) { return e.id == change.id; });
        const std::string recording =
            change.recording.empty() ? "" : change.recording + " of set " + std::to_string(applied);
        switch (change.operation) {
          case PatchOperation::kReplace:
            at->text = change.text;
            at->recording = recording;
            break;
          case PatchOperation::kRemove:
            at->removed = true;
            break;
          case PatchOperation::kInsert:
            file.insert(change.after ? at + 1 : at,
                        {change.newId, at->script, change.text, recording, false, false, ""});
            break;
          default:
            file.push_back(
                {change.newId, change.script, change.text, recording, false, true, change.number});
            break;
        }
      }
    }
    Game game;
    std::map<std::string, int> numbers;
    for (const Entry& entry : file) {
      if (entry.removed) continue;
      const std::string number =
          entry.appended ? entry.newNumber : std::to_string(++numbers[entry.script]);
      game.lines.push_back(U(entry.script + ";" + number + ";" + entry.text));
      game.recordings[U(entry.script + "-" + number + ".wav")] = entry.recording;
    }
    return game;
  }

 private:
  struct Entry {
    std::string id;
    std::string script;
    std::string text;
    std::string recording;
    bool removed = false;
    bool appended = false;
    std::string newNumber;  // of an appended line
  };
  // A change by identity: a line replaced or removed, or a line put in before (or after) one.
  struct Change {
    PatchOperation operation;
    std::string id;  // the line it changes, or goes next to
    bool after = false;
    std::string newId;
    std::string script;  // of an appended line
    std::string text;
    std::string recording;  // its new recording's name, without the set's place
    std::string number;     // the sequence number an appended line is written with
  };

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  static size_t TotalSize(const std::vector<std::vector<std::string>>& ids) {
    size_t total = 0;
    for (const auto& script : ids) total += script.size();
    return total;
  }
  bool Owns(int set, const std::string& id) const {
    const auto found = owner_.find(id);
    return found == owner_.end() ? id.rfind("set" + std::to_string(set) + ".", 0) == 0
                                 : found->second == set;
  }

  void Generate(int set) {
    // The set's author's reading: each script's line identities in order.
    std::map<std::string, std::vector<std::string>> view;
    for (const Entry& entry : shipped_) view[entry.script].push_back(entry.id);
    const int count = Pick(1, 6);
    int appended = 0;
    for (int j = 0; j < count; ++j) {
      const std::string fix = std::to_string(set * 100 + j + 1);
      auto& [script, lines] = *std::next(view.begin(), Pick(0, static_cast<int>(view.size()) - 1));
      std::vector<int> owned;
      for (size_t n = 0; n < lines.size(); ++n) {
        if (Owns(set, lines[n])) owned.push_back(static_cast<int>(n));
      }
      const int choice = Pick(0, 4);
      const std::string newId = "set" + std::to_string(set) + "." + fix;
      const auto key = [&](size_t n) { return script + ";" + std::to_string(n + 1); };
      const auto newRecording = [&](size_t n) {
        return "new " + N(AddedAudioFileName(U(script), U(std::to_string(n + 1)), U(fix)));
      };
      if (choice == 0 || owned.empty()) {
        const std::string own = "9" + std::to_string(set);
        const std::string number = std::to_string(++appended);
        const std::string text = "appended " + fix;
        ops_[set].push_back({PatchOperation::kAppend, fix, own + ";" + number + ";" + text});
        changes_[set].push_back({PatchOperation::kAppend, "", false, newId, own, text,
                                 "new " + N(AddedAudioFileName(U(own), U(number), U(fix))),
                                 number});
        continue;
      }
      const size_t n = owned[Pick(0, static_cast<int>(owned.size()) - 1)];
      const std::string text = "line of set " + std::to_string(set) + " fix " + fix;
      if (choice == 1) {
        ops_[set].push_back({PatchOperation::kReplace, fix, key(n) + ";" + text});
        changes_[set].push_back(
            {PatchOperation::kReplace, lines[n], false, "", "", text, newRecording(n), ""});
      } else if (choice == 2 && lines.size() > 1) {
        ops_[set].push_back({PatchOperation::kRemove, fix, key(n)});
        changes_[set].push_back({PatchOperation::kRemove, lines[n], false, "", "", "", "", ""});
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(n));
      } else if (choice == 3 && (n == 0 || Owns(set, lines[n - 1]))) {
        // In front of an owned line whose line before is owned too (or that is first).
        ops_[set].push_back({PatchOperation::kInsert, fix, key(n) + ";" + text});
        changes_[set].push_back(
            {PatchOperation::kInsert, lines[n], false, newId, "", text, newRecording(n), ""});
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(n), newId);
        owner_[newId] = set;
      } else if (choice == 4 && n + 1 == lines.size()) {
        // After the script's last line, which it owns: a free key.
        ops_[set].push_back({PatchOperation::kInsert, fix, key(n + 1) + ";" + text});
        changes_[set].push_back(
            {PatchOperation::kInsert, lines[n], true, newId, "", text, newRecording(n + 1), ""});
        lines.push_back(newId);
        owner_[newId] = set;
      }
    }
  }

  std::mt19937 random_;
  std::vector<Entry> shipped_;
  int sets_ = 0;
  std::map<std::string, int> owner_;
  std::map<int, std::vector<Op>> ops_;  // of each set, every set holding a list
  std::map<int, std::vector<Change>> changes_;
};

TEST(CarriedKeys, SetsThatChangeDifferentLinesGiveOneGameInEveryOrder) {
  int stacks = 0;
  for (uint32_t seed = 1; stacks < 500; ++seed) {
    const RandomStack random(seed);
    std::vector<int> order(random.Sets());
    std::iota(order.begin(), order.end(), 0);
    ++stacks;
    do {
      std::vector<PatchSteps> sets;
      for (const int set : order) sets.push_back(StepsOf(random.OpsOf(set)));
      const Game game = ApplyStack(random.Shipped(), sets);
      const Game expected = random.Expected(order);
      std::string what = "seed " + std::to_string(seed) + " order";
      for (const int set : order) what.append(" ").append(std::to_string(set));
      for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_TRUE(game.conflicts[i].empty()) << what;
        EXPECT_TRUE(game.failures[i].empty()) << what;
      }
      EXPECT_EQ(game.lines, expected.lines) << what;
      // Each line's recording. (A set that inserts a line and removes it again leaves renames of
      // names past its script's end in the map, as the operations do on their own: only the
      // lines' names are compared.)
      Recordings ofLines;
      for (const auto& [name, recording] : expected.recordings) {
        const auto found = game.recordings.find(name);
        if (found != game.recordings.end()) ofLines[name] = found->second;
      }
      EXPECT_EQ(ofLines, expected.recordings) << what;
      if (HasFailure()) {
        std::string stack = "shipped:";
        for (const std::u16string& line : random.Shipped()) stack += " " + N(line) + " |";
        for (int set = 0; set < random.Sets(); ++set) {
          stack.append("\nset ").append(std::to_string(set)).append(":");
          for (const Op& op : random.OpsOf(set)) {
            stack.append(" ")
                .append(std::to_string(static_cast<int>(op.operation)))
                .append(" ")
                .append(op.line)
                .append(" |");
          }
        }
        ADD_FAILURE() << stack;
        return;
      }
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

}  // namespace
}  // namespace tavro
