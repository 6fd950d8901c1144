// Append, Insert, Replace and Remove on small contents: the lines they leave, the recordings they
// note and why they fail.
//
// Every case runs twice: recording the renames, where the map must end as given, and not, where
// the lines must end the same and the map must not change. A failing case must leave lines and
// map exactly as they were and give its reason.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/audio_file_map.h"
#include "content/game_file_content.h"
#include "content/line_operations.h"
#include "content/operation_helpers.h"
#include "content/recording_names.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {
namespace {

using Lines = std::vector<std::u16string>;
using Operation = bool (*)(OperationContext&, std::u16string_view, std::u16string_view,
                           LineFailure*);

constexpr std::u16string_view kFixId = u"7";

// Named optionals let the case tables set .failure to one reason, leaving it unset for every case
// that must succeed.
constexpr std::optional<LineFailure> kUnexpectedCount = LineFailure::kUnexpectedKeyTokenCount;
constexpr std::optional<LineFailure> kNoScript = LineFailure::kNoScript;
constexpr std::optional<LineFailure> kNoSequence = LineFailure::kNoSequence;
constexpr std::optional<LineFailure> kInsertKeyInUse = LineFailure::kKeyInUse;
constexpr std::optional<LineFailure> kRemoveKeyNotInUse = LineFailure::kKeyNotInUse;

// One parametrized case: the content and map before, the line handed to the operation, and either
// the lines and map it must leave or the reason it must fail with. keyTokenCount defaults to 2, a
// script token and a sequence token; the tables also try 1, 3, 0 and -1 to reach every other
// branch.
struct OperationCase {
  const char* name = "";
  int32_t keyTokenCount = 2;
  Lines before = {};
  AudioFileMap mapBefore = {};
  std::u16string_view line = {};
  Lines after = {};                         // ignored when the case fails
  AudioFileMap mapAfter = {};               // recording; ignored when the case fails
  std::optional<LineFailure> failure = {};  // unset when the operation succeeds
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

// Runs a case twice, once with recordAudio set and once without, each time on fresh copies of the
// case's lines and map, so the first pass cannot leak into the second.
void Check(Operation operation, const OperationCase& c) {
  for (bool recordAudio : {true, false}) {
    SCOPED_TRACE(testing::Message() << "recordAudio " << recordAudio);
    GameFileContent content(c.before);
    AudioFileMap audioFileMap = c.mapBefore;
    OperationContext context{content, c.keyTokenCount, recordAudio, audioFileMap};

    // The optional is engaged beforehand so the operation can write its reason through a plain
    // pointer, and the result then compares as an optional against c.failure.
    std::optional<LineFailure> failure = LineFailure{};
    const bool applied = operation(context, c.line, kFixId, &*failure);

    if (!c.failure) {
      EXPECT_TRUE(applied);
      EXPECT_EQ(content.Lines(), c.after);
      // Without recording, the map must come out exactly as it went in, even when the lines
      // changed.
      EXPECT_EQ(audioFileMap, recordAudio ? c.mapAfter : c.mapBefore);
    } else {
      EXPECT_FALSE(applied);
      EXPECT_EQ(failure, c.failure);
      // A failing operation may not leave a partly applied change: the lines and the map must both
      // equal the case's starting state.
      EXPECT_EQ(content.Lines(), c.before);
      EXPECT_EQ(audioFileMap, c.mapBefore);
    }
  }
}

// Uses each case's name as the generated test name, so names must be unique within a suite and
// made only of letters and digits.
std::string CaseName(const testing::TestParamInfo<OperationCase>& info) { return info.param.name; }

// One fixture per operation gives each table its own suite, while all four go through the same
// Check.
class ContentAppend : public testing::TestWithParam<OperationCase> {};
class ContentInsert : public testing::TestWithParam<OperationCase> {};
class ContentReplace : public testing::TestWithParam<OperationCase> {};
class ContentRemove : public testing::TestWithParam<OperationCase> {};

// Each suite hands Check the operation's own function, which matches the Operation pointer type
// exactly.
TEST_P(ContentAppend, Applies) { Check(&Append, GetParam()); }
TEST_P(ContentInsert, Applies) { Check(&Insert, GetParam()); }
TEST_P(ContentReplace, Applies) { Check(&Replace, GetParam()); }
TEST_P(ContentRemove, Applies) { Check(&Remove, GetParam()); }

// ---------------------------------------------------------------------------------------------

const AudioFileMap kOtherEntry = {{u"9-9.wav", u"9-9.1@Add.wav"}};

// Append always adds the line at the end, even when its key is already held. With a two-token key
// it records key name to added name, overwriting any earlier value. The key comes from the tokens,
// so ";12;;05;x" records "12-05.wav". A line with fewer tokens than the key, and every other key
// count, is appended with no recording.
INSTANTIATE_TEST_SUITE_P(Content, ContentAppend,
                         testing::Values(
                             OperationCase{
                                 .name = "RecordsTheAddedRecordingReplacingAnEarlierValue",
                                 .before = {u"1;1;a"},
                                 .mapBefore = {{u"12-5.wav", u"12-5.3@Add.wav"}},
                                 .line = u"12;5;Hello",
                                 .after = {u"1;1;a", u"12;5;Hello"},
                                 .mapAfter = {{u"12-5.wav", u"12-5.7@Add.wav"}},
                             },
                             OperationCase{
                                 .name = "DuplicateKeyIsAppendedToo",
                                 .before = {u"12;5;a"},
                                 .line = u"12;5;b",
                                 .after = {u"12;5;a", u"12;5;b"},
                                 .mapAfter = {{u"12-5.wav", u"12-5.7@Add.wav"}},
                             },
                             OperationCase{
                                 .name = "KeyIsTakenFromTheTokens",
                                 .line = u";12;;05;x",
                                 .after = {u";12;;05;x"},
                                 .mapAfter = {{u"12-05.wav", u"12-05.7@Add.wav"}},
                             },
                             OperationCase{
                                 .name = "LineShorterThanTheKeyIsAppendedWithoutRecording",
                                 .mapBefore = kOtherEntry,
                                 .line = u"12",
                                 .after = {u"12"},
                                 .mapAfter = kOtherEntry,
                             },
                             OperationCase{
                                 .name = "LineWithoutTokensIsAppended",
                                 .line = u";",
                                 .after = {u";"},
                             },
                             OperationCase{
                                 .name = "OneTokenKeyRecordsNothing",
                                 .keyTokenCount = 1,
                                 .before = {u"10;a"},
                                 .line = u"12;5;Hello",
                                 .after = {u"10;a", u"12;5;Hello"},
                             },
                             OperationCase{
                                 .name = "ThreeTokenKeyRecordsNothing",
                                 .keyTokenCount = 3,
                                 .line = u"1;2;3",
                                 .after = {u"1;2;3"},
                             },
                             OperationCase{
                                 .name = "ZeroTokenKeyRecordsNothing",
                                 .keyTokenCount = 0,
                                 .line = u"1;2;3",
                                 .after = {u"1;2;3"},
                             },
                             OperationCase{
                                 .name = "UnreadKeyCountRecordsNothing",
                                 .keyTokenCount = -1,
                                 .line = u"1;2;3",
                                 .after = {u"1;2;3"},
                             }),
                         CaseName);

// ---------------------------------------------------------------------------------------------

const Lines kInsertBase = {u"1;1;a", u"1;2;b", u"1;4;d", u"2;1;x"};

// Insert places a free key after the line numbered one below it, and a taken key before the line
// holding it. Before placing a taken key it moves every script line numbered at or above it up by
// one, noting each move as new name to old supplier. It fails on an unknown script, on a missing
// predecessor (0 needs -1, 6 needs 5), on a held one-token key, or on a key count of 0 or 3. A
// line shorter than the key, or a count of -1, leaves everything unchanged and succeeds.
INSTANTIATE_TEST_SUITE_P(
    Content, ContentInsert,
    testing::Values(
        OperationCase{
            .name = "FreeKeyGoesAfterItsPredecessor",
            .before = kInsertBase,
            .line = u"1;3;c",
            .after = {u"1;1;a", u"1;2;b", u"1;3;c", u"1;4;d", u"2;1;x"},
            .mapAfter = {{u"1-3.wav", u"1-3.7@Add.wav"}},
        },
        OperationCase{
            .name = "TakenKeyShiftsTheScriptFromThatNumberUp",
            .before = kInsertBase,
            .line = u"1;2;new",
            .after = {u"1;1;a", u"1;2;new", u"1;3;b", u"1;5;d", u"2;1;x"},
            .mapAfter = {{u"1-2.wav", u"1-2.7@Add.wav"},
                         {u"1-3.wav", u"1-2.wav"},
                         {u"1-5.wav", u"1-4.wav"}},
        },
        OperationCase{
            .name = "ShiftedLineKeepsTheRecordingAnEarlierFixAdded",
            .before = kInsertBase,
            .mapBefore = {{u"1-2.wav", u"1-2.3@Add.wav"}},
            .line = u"1;2;new",
            .after = {u"1;1;a", u"1;2;new", u"1;3;b", u"1;5;d", u"2;1;x"},
            .mapAfter = {{u"1-2.wav", u"1-2.7@Add.wav"},
                         {u"1-3.wav", u"1-2.3@Add.wav"},
                         {u"1-5.wav", u"1-4.wav"}},
        },
        OperationCase{
            // 1;2 becomes 1;3 before 1;3 is looked at: the lookup for 1-3.wav must still see the
            // map as it was before this Insert.
            .name = "ShiftsReadTheMapAsItWasBefore",
            .before = {u"1;1;a", u"1;2;b", u"1;3;c"},
            .mapBefore = {{u"1-3.wav", u"1-3.5@Add.wav"}},
            .line = u"1;2;n",
            .after = {u"1;1;a", u"1;2;n", u"1;3;b", u"1;4;c"},
            .mapAfter = {{u"1-2.wav", u"1-2.7@Add.wav"},
                         {u"1-3.wav", u"1-2.wav"},
                         {u"1-4.wav", u"1-3.5@Add.wav"}},
        },
        OperationCase{
            .name = "FirstSequenceNumberShiftsTheWholeScript",
            .before = kInsertBase,
            .line = u"1;1;first",
            .after = {u"1;1;first", u"1;2;a", u"1;3;b", u"1;5;d", u"2;1;x"},
            .mapAfter = {{u"1-1.wav", u"1-1.7@Add.wav"},
                         {u"1-2.wav", u"1-1.wav"},
                         {u"1-3.wav", u"1-2.wav"},
                         {u"1-5.wav", u"1-4.wav"}},
        },
        OperationCase{
            .name = "ScriptLinesAreShiftedWhereverTheyStand",
            .before = {u"1;3;c", u"2;1;x", u"1;1;a", u"1;2;b", u"1"},
            .line = u"1;2;n",
            .after = {u"1;4;c", u"2;1;x", u"1;1;a", u"1;2;n", u"1;3;b", u"1"},
            .mapAfter = {{u"1-2.wav", u"1-2.7@Add.wav"},
                         {u"1-3.wav", u"1-2.wav"},
                         {u"1-4.wav", u"1-3.wav"}},
        },
        OperationCase{
            // Only the text of the sequence number changes; separators and the rest stay put.
            // Numbers are read leniently: "abc" reads 0 and stays, "07" reads 7 and is written 8.
            .name = "ShiftExchangesOnlyTheNumberText",
            .before = {u";1;5;x", u"1;;6;y", u"1;07;z", u"1;5", u"1;abc;q", u"1;4;w"},
            .line = u"1;5;n",
            .after = {u"1;5;n", u";1;6;x", u"1;;7;y", u"1;8;z", u"1;6", u"1;abc;q", u"1;4;w"},
            .mapAfter = {{u"1-5.wav", u"1-5.7@Add.wav"},
                         {u"1-6.wav", u"1-5.wav"},
                         {u"1-7.wav", u"1-6.wav"},
                         {u"1-8.wav", u"1-07.wav"}},
        },
        OperationCase{
            .name = "LeadingZeroKeyIsFreeAndFollowsItsNumericPredecessor",
            .before = kInsertBase,
            .line = u"1;02;z",
            .after = {u"1;1;a", u"1;02;z", u"1;2;b", u"1;4;d", u"2;1;x"},
            .mapAfter = {{u"1-02.wav", u"1-02.7@Add.wav"}},
        },
        OperationCase{
            .name = "ShiftWrapsAtTheLargestNumber",
            .before = {u"1;2147483647;a"},
            .line = u"1;2147483647;n",
            .after = {u"1;2147483647;n", u"1;-2147483648;a"},
            .mapAfter = {{u"1--2147483648.wav", u"1-2147483647.wav"},
                         {u"1-2147483647.wav", u"1-2147483647.7@Add.wav"}},
        },
        OperationCase{
            .name = "PredecessorWrapsAtTheSmallestNumber",
            .before = {u"1;2147483647;a"},
            .line = u"1;-2147483648;n",
            .after = {u"1;2147483647;a", u"1;-2147483648;n"},
            .mapAfter = {{u"1--2147483648.wav", u"1--2147483648.7@Add.wav"}},
        },
        OperationCase{
            .name = "ZeroHasNoPredecessor",
            .before = kInsertBase,
            .mapBefore = kOtherEntry,
            .line = u"1;0;zero",
            .failure = kNoSequence,
        },
        OperationCase{
            .name = "GapHasNoPredecessor",
            .before = kInsertBase,
            .mapBefore = kOtherEntry,
            .line = u"1;6;f",
            .failure = kNoSequence,
        },
        OperationCase{
            .name = "UnknownScriptFails",
            .before = kInsertBase,
            .mapBefore = kOtherEntry,
            .line = u"3;1;y",
            .failure = kNoScript,
        },
        OperationCase{
            .name = "LineShorterThanTheKeyIsDropped",
            .before = kInsertBase,
            .line = u"1",
            .after = kInsertBase,
        },
        OperationCase{
            .name = "OneTokenKeyAppendsAFreeKey",
            .keyTokenCount = 1,
            .before = {u"10;a", u"20;b"},
            .mapBefore = kOtherEntry,
            .line = u"30;c",
            .after = {u"10;a", u"20;b", u"30;c"},
            .mapAfter = kOtherEntry,
        },
        OperationCase{
            .name = "OneTokenKeyInUseFails",
            .keyTokenCount = 1,
            .before = {u"10;a", u"20;b"},
            .line = u"20;z",
            .failure = kInsertKeyInUse,
        },
        OperationCase{
            .name = "OneTokenKeyHeldByALineWithoutTextFails",
            .keyTokenCount = 1,
            .before = {u"20"},
            .line = u"20;z",
            .failure = kInsertKeyInUse,
        },
        OperationCase{
            .name = "ThreeTokenKeyFails",
            .keyTokenCount = 3,
            .before = kInsertBase,
            .mapBefore = kOtherEntry,
            .line = u"1;2;3",
            .failure = kUnexpectedCount,
        },
        OperationCase{
            .name = "ThreeTokenKeyDropsAShorterLine",
            .keyTokenCount = 3,
            .before = kInsertBase,
            .line = u"1;2",
            .after = kInsertBase,
        },
        OperationCase{
            .name = "ZeroTokenKeyFailsEvenWithoutTokens",
            .keyTokenCount = 0,
            .before = kInsertBase,
            .line = u";",
            .failure = kUnexpectedCount,
        },
        OperationCase{
            .name = "UnreadKeyCountDropsTheLine",
            .keyTokenCount = -1,
            .before = kInsertBase,
            .line = u"1;2;new",
            .after = kInsertBase,
        }),
    CaseName);

// ---------------------------------------------------------------------------------------------

const Lines kReplaceBase = {u"1;1;a", u"1;2;b", u"1;3;c", u"2;1;x"};

// Replace exchanges only the first line whose first two tokens match the key, whatever its
// separators. It records two entries: the "@Remove" name takes whatever supplied the key's name
// before, which is its map value or the name itself, and the key's name takes the "@Add"
// recording. A key no line holds, "02" against "2" included, changes nothing and still succeeds.
// With a one-token key the line is replaced without recording, and a line without text does not
// count as holding the key.
INSTANTIATE_TEST_SUITE_P(
    Content, ContentReplace,
    testing::Values(
        OperationCase{
            .name = "ExchangesTheLineAndItsRecording",
            .before = kReplaceBase,
            .line = u"1;2;B;new",
            .after = {u"1;1;a", u"1;2;B;new", u"1;3;c", u"2;1;x"},
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.wav"}, {u"1-2.wav", u"1-2.7@Add.wav"}},
        },
        OperationCase{
            .name = "RemovesTheRecordingAnEarlierFixSupplied",
            .before = kReplaceBase,
            .mapBefore = {{u"1-2.wav", u"1-2.3@Add.wav"}},
            .line = u"1;2;B;new",
            .after = {u"1;1;a", u"1;2;B;new", u"1;3;c", u"2;1;x"},
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.3@Add.wav"}, {u"1-2.wav", u"1-2.7@Add.wav"}},
        },
        OperationCase{
            .name = "OnlyTheFirstLineWithTheKeyIsReplaced",
            .before = {u"1;2;a", u"1;2;b"},
            .line = u"1;2;z",
            .after = {u"1;2;z", u"1;2;b"},
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.wav"}, {u"1-2.wav", u"1-2.7@Add.wav"}},
        },
        OperationCase{
            .name = "KeyIsMatchedByTokensNotLayout",
            .before = {u";1;;2;old", u"1;3;c"},
            .line = u"1;2;new",
            .after = {u"1;2;new", u"1;3;c"},
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.wav"}, {u"1-2.wav", u"1-2.7@Add.wav"}},
        },
        OperationCase{
            .name = "KeyNotHeldIsIgnored",
            .before = kReplaceBase,
            .mapBefore = kOtherEntry,
            .line = u"1;9;z",
            .after = kReplaceBase,
            .mapAfter = kOtherEntry,
        },
        OperationCase{
            .name = "LeadingZeroDoesNotMatch",
            .before = kReplaceBase,
            .line = u"1;02;z",
            .after = kReplaceBase,
        },
        OperationCase{
            .name = "LineShorterThanTheKeyIsDropped",
            .before = kReplaceBase,
            .line = u"1",
            .after = kReplaceBase,
        },
        OperationCase{
            .name = "OneTokenKeyReplacesWithoutRecording",
            .keyTokenCount = 1,
            .before = {u"10;a", u"20;b"},
            .mapBefore = kOtherEntry,
            .line = u"20;z",
            .after = {u"10;a", u"20;z"},
            .mapAfter = kOtherEntry,
        },
        OperationCase{
            .name = "OneTokenKeyNotHeldIsIgnored",
            .keyTokenCount = 1,
            .before = {u"10;a", u"20;b"},
            .line = u"30;c",
            .after = {u"10;a", u"20;b"},
        },
        OperationCase{
            .name = "OneTokenKeyIgnoresALineWithoutText",
            .keyTokenCount = 1,
            .before = {u"20"},
            .line = u"20;z",
            .after = {u"20"},
        },
        OperationCase{
            .name = "ThreeTokenKeyFails",
            .keyTokenCount = 3,
            .before = kReplaceBase,
            .mapBefore = kOtherEntry,
            .line = u"1;2;3",
            .failure = kUnexpectedCount,
        },
        OperationCase{
            .name = "ZeroTokenKeyFails",
            .keyTokenCount = 0,
            .before = kReplaceBase,
            .line = u"1;2;z",
            .failure = kUnexpectedCount,
        },
        OperationCase{
            .name = "UnreadKeyCountDropsTheLine",
            .keyTokenCount = -1,
            .before = kReplaceBase,
            .line = u"1;2;z",
            .after = kReplaceBase,
        }),
    CaseName);

// ---------------------------------------------------------------------------------------------

const Lines kRemoveBase = {u"1;1;a", u"1;2;b", u"1;3;c", u"1;5;e", u"2;1;x"};
// kRemoveBase with 1;2 taken out: 1;3 and 1;5 each move down by one, so the gap before 5 stays as
// the gap before 4.
const Lines kRemoveBaseWithout2 = {u"1;1;a", u"1;2;c", u"1;4;e", u"2;1;x"};

// Remove takes out the first line holding the key and moves every script line numbered above it
// down by one. It records "@Remove" for the removed name plus one entry per moved name; a supplier
// that is an added recording rather than a map key moves with its line. Worked example: removing
// "1;x" reads x as 0, so "1;1;a" becomes "1;0;a" while "1;0;z" stays. A missing key is ignored
// with a two-token key but fails with a one-token key.
INSTANTIATE_TEST_SUITE_P(
    Content, ContentRemove,
    testing::Values(
        OperationCase{
            .name = "ClosesTheGapAndListsTheRecordingForDeletion",
            .before = kRemoveBase,
            .line = u"1;2",
            .after = kRemoveBaseWithout2,
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.wav"},
                         {u"1-2.wav", u"1-3.wav"},
                         {u"1-4.wav", u"1-5.wav"}},
        },
        OperationCase{
            .name = "TextAfterTheKeyIsIgnored",
            .before = kRemoveBase,
            .line = u"1;2;whatever",
            .after = kRemoveBaseWithout2,
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.wav"},
                         {u"1-2.wav", u"1-3.wav"},
                         {u"1-4.wav", u"1-5.wav"}},
        },
        OperationCase{
            // 1-3.4@Add.wav is no key of the map, so the entry for 1-3.wav goes.
            .name = "ShiftedLineTakesAnAddedRecordingAlong",
            .before = kRemoveBase,
            .mapBefore = {{u"1-3.wav", u"1-3.4@Add.wav"}},
            .line = u"1;2",
            .after = kRemoveBaseWithout2,
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.wav"},
                         {u"1-2.wav", u"1-3.4@Add.wav"},
                         {u"1-4.wav", u"1-5.wav"}},
        },
        OperationCase{
            // 1-2.wav is a key of the map, so the entry for 1-3.wav stays while the gap closes;
            // no line holds 1;3 once it is closed, so it goes then (a name without a line would
            // get a copy of 1-2.wav). 1-2.3@Add.wav is no key, so the entry for the removed
            // 1-2.wav goes before the renames are merged.
            .name = "EntryWhoseSupplierIsAKeyStaysWhileALineHoldsIt",
            .before = kRemoveBase,
            .mapBefore = {{u"1-3.wav", u"1-2.wav"}, {u"1-2.wav", u"1-2.3@Add.wav"}},
            .line = u"1;2",
            .after = kRemoveBaseWithout2,
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.3@Add.wav"},
                         {u"1-2.wav", u"1-2.wav"},
                         {u"1-4.wav", u"1-5.wav"}},
        },
        OperationCase{
            // Erasing 1-3.wav while shifting 1;3 means that 1-3.wav is no longer a key when
            // 1;5 is shifted, so the entry for 1-5.wav goes as well.
            .name = "ErasedEntriesAreGoneForLaterShifts",
            .before = kRemoveBase,
            .mapBefore = {{u"1-3.wav", u"1-3.4@Add.wav"}, {u"1-5.wav", u"1-3.wav"}},
            .line = u"1;2",
            .after = kRemoveBaseWithout2,
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.wav"},
                         {u"1-2.wav", u"1-3.4@Add.wav"},
                         {u"1-4.wav", u"1-3.wav"}},
        },
        OperationCase{
            .name = "LastLineOfTheScriptShiftsNothing",
            .before = kRemoveBase,
            .line = u"1;5",
            .after = {u"1;1;a", u"1;2;b", u"1;3;c", u"2;1;x"},
            .mapAfter = {{u"1-5.7@Remove.wav", u"1-5.wav"}},
        },
        OperationCase{
            .name = "ScriptLinesAreShiftedWhereverTheyStand",
            .before = {u"1;1;a", u"2;1;x", u"1;2;b", u"1;3;c"},
            .line = u"1;1",
            .after = {u"2;1;x", u"1;1;b", u"1;2;c"},
            .mapAfter = {{u"1-1.7@Remove.wav", u"1-1.wav"},
                         {u"1-1.wav", u"1-2.wav"},
                         {u"1-2.wav", u"1-3.wav"}},
        },
        OperationCase{
            .name = "OnlyTheFirstLineWithTheKeyGoes",
            .before = {u"1;2;a", u"1;2;b", u"1;3;c"},
            .line = u"1;2",
            .after = {u"1;2;b", u"1;2;c"},
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.wav"}, {u"1-2.wav", u"1-3.wav"}},
        },
        OperationCase{
            // Only the text of the sequence number changes; separators and the rest stay put.
            .name = "ShiftExchangesOnlyTheNumberText",
            .before = {u"1;2;b", u"1;03;c", u"1;;4", u";1;5;x", u"1"},
            .line = u"1;2",
            .after = {u"1;2;c", u"1;;3", u";1;4;x", u"1"},
            .mapAfter = {{u"1-2.7@Remove.wav", u"1-2.wav"},
                         {u"1-2.wav", u"1-03.wav"},
                         {u"1-3.wav", u"1-4.wav"},
                         {u"1-4.wav", u"1-5.wav"}},
        },
        OperationCase{
            .name = "SequenceWithoutDigitsReadsAsZero",
            .before = {u"1;x;q", u"1;0;z", u"1;1;a"},
            .line = u"1;x",
            .after = {u"1;0;z", u"1;0;a"},
            .mapAfter = {{u"1-0.wav", u"1-1.wav"}, {u"1-x.7@Remove.wav", u"1-x.wav"}},
        },
        OperationCase{
            .name = "KeyNotHeldIsIgnored",
            .before = kRemoveBase,
            .mapBefore = kOtherEntry,
            .line = u"1;4",
            .after = kRemoveBase,
            .mapAfter = kOtherEntry,
        },
        OperationCase{
            .name = "ScriptNotHeldIsIgnored",
            .before = kRemoveBase,
            .mapBefore = kOtherEntry,
            .line = u"3;1",
            .after = kRemoveBase,
            .mapAfter = kOtherEntry,
        },
        OperationCase{
            .name = "LeadingZeroDoesNotMatch",
            .before = kRemoveBase,
            .line = u"1;02",
            .after = kRemoveBase,
        },
        OperationCase{
            .name = "LineShorterThanTheKeyIsDropped",
            .before = kRemoveBase,
            .line = u"1",
            .after = kRemoveBase,
        },
        OperationCase{
            .name = "OneTokenKeyErasesWithoutRecording",
            .keyTokenCount = 1,
            .before = {u"10;a", u"20;b", u"20;c"},
            .mapBefore = kOtherEntry,
            .line = u"20",
            .after = {u"10;a", u"20;c"},
            .mapAfter = kOtherEntry,
        },
        OperationCase{
            .name = "OneTokenKeyNotHeldFails",
            .keyTokenCount = 1,
            .before = {u"10;a", u"20;b"},
            .mapBefore = kOtherEntry,
            .line = u"30",
            .failure = kRemoveKeyNotInUse,
        },
        OperationCase{
            .name = "OneTokenKeyHeldByALineWithoutTextFails",
            .keyTokenCount = 1,
            .before = {u"20"},
            .line = u"20",
            .failure = kRemoveKeyNotInUse,
        },
        OperationCase{
            .name = "ThreeTokenKeyFails",
            .keyTokenCount = 3,
            .before = kRemoveBase,
            .mapBefore = kOtherEntry,
            .line = u"1;2;3",
            .failure = kUnexpectedCount,
        },
        OperationCase{
            .name = "ThreeTokenKeyDropsAShorterLine",
            .keyTokenCount = 3,
            .before = kRemoveBase,
            .line = u"1;2",
            .after = kRemoveBase,
        },
        OperationCase{
            .name = "ZeroTokenKeyFails",
            .keyTokenCount = 0,
            .before = kRemoveBase,
            .line = u"1;2",
            .failure = kUnexpectedCount,
        },
        OperationCase{
            .name = "UnreadKeyCountDropsTheLine",
            .keyTokenCount = -1,
            .before = kRemoveBase,
            .line = u"1;2",
            .after = kRemoveBase,
        }),
    CaseName);

// ---------------------------------------------------------------------------------------------

// Operations applied one after another see each other's lines and map entries, as the fixes of
// a patch file do.
TEST(ContentOperationSequence, LaterOperationsBuildOnEarlierOnes) {
  // Three lines of script 1; each operation below runs on what the previous ones left.
  GameFileContent content(Lines{u"1;1;a", u"1;2;b", u"1;3;c"});
  AudioFileMap audioFileMap;
  // One context with a two-token key and recording on, so all three operations write into the same
  // map.
  OperationContext context{content, 2, true, audioFileMap};
  LineFailure failure{};

  EXPECT_TRUE(Insert(context, u"1;4;d", u"3", &failure));
  EXPECT_TRUE(Replace(context, u"1;4;D", u"5", &failure));
  // Removing 1;1 moves 1;2, 1;3 and 1;4 down by one; the entry for 1-4.wav goes, since no line
  // holds 4 afterwards.
  EXPECT_TRUE(Remove(context, u"1;1", u"6", &failure));

  EXPECT_EQ(content.Lines(), (Lines{u"1;1;b", u"1;2;c", u"1;3;D"}));
  // 1;4 was added by fix 3 and replaced by fix 5: its line now sits at 3 and takes fix 5's
  // recording along; fix 3's recording is listed for deletion.
  EXPECT_EQ(audioFileMap, (AudioFileMap{{u"1-1.6@Remove.wav", u"1-1.wav"},
                                        {u"1-1.wav", u"1-2.wav"},
                                        {u"1-2.wav", u"1-3.wav"},
                                        {u"1-3.wav", u"1-4.5@Add.wav"},
                                        {u"1-4.5@Remove.wav", u"1-4.3@Add.wav"}}));
}

// A line the fixes write is kept as a view of the patch's texts when it is the offered one. The
// texts stay as they are whatever happens to the line later (other copies of the game file
// read them again): renumbering that line, even to a number of the same length, changes only
// this content.
TEST(ContentOperationSequence, LinesKeptAsViewsLeaveThePatchTextsAlone) {
  // Three texts joined by '|': "1;2;new" starts at 0 with 7 characters, "1;2;other" starts at 8
  // with 9, and "1;1;x" starts at 18 with 5. The substrings below offer exactly these.
  const std::string patchTexts = "1;2;new|1;2;other|1;1;x";
  auto texts = std::make_shared<const std::string>(patchTexts);
  const std::string_view all = *texts;
  GameFileContent content(Lines{u"1;1;a", u"1;2;b"});
  // The content is given the shared texts before any of them is offered.
  content.ShareTexts(texts);
  AudioFileMap audioFileMap;
  // Recording is off, since only the lines and the shared texts are under test here.
  OperationContext context{content, 2, false, audioFileMap};
  LineFailure failure{};

  // The offer is made right before the operation whose line equals it.
  content.OfferText(all.substr(0, 7));
  EXPECT_TRUE(Insert(context, u"1;2;new", u"1", &failure));
  content.OfferText(all.substr(8, 9));
  EXPECT_TRUE(Insert(context, u"1;2;other", u"1", &failure));
  // Offered text that is not the line's is not taken for it.
  content.OfferText(all.substr(18, 5));
  EXPECT_TRUE(Replace(context, u"1;1;y", u"1", &failure));

  // Trace: 1;2;new pushes b to 3, then 1;2;other pushes new to 3 and b to 4. Replace turns 1;1;a
  // into 1;1;y, whose text was not the offered one.
  EXPECT_EQ(content.Lines(), (Lines{u"1;1;y", u"1;2;other", u"1;3;new", u"1;4;b"}));
  // "1;2;new" became "1;3;new", the same length, yet the shared string must still hold its
  // original bytes.
  EXPECT_EQ(*texts, patchTexts);
  FakeFileSystem fs;
  // A path made of one separator and "out.txt", at the root of the fake file system.
  const std::u16string path = std::u16string(1, kPathSeparator) + u"out.txt";
  UTF8TextFileWriter writer(fs);
  ASSERT_TRUE(writer.Open(path));
  content.WriteTo(writer);
  ASSERT_TRUE(writer.Commit());
  // The writer ends every line, the last included, with CR LF.
  EXPECT_EQ(fs.FileBytes(path), "1;1;y\r\n1;2;other\r\n1;3;new\r\n1;4;b\r\n");
}

// ---------------------------------------------------------------------------------------------
// The operation list.

std::string Show(std::u16string_view text) { return testing::PrintToString(std::u16string(text)); }

// Applying by the list is calling the operation's own function: the same lines, map and result,
// for lines that succeed and lines that fail, with either key size. The four operations leave
// different lines for each of these, so a row that calls another operation's function shows.
TEST(ContentOperationList, ApplyingByTheListCallsTheOperationsOwnFunction) {
  // Each row pairs a PatchOperation with the function the list must resolve it to.
  const std::pair<PatchOperation, Operation> operations[] = {
      {PatchOperation::kAppend, &Append},
      {PatchOperation::kInsert, &Insert},
      {PatchOperation::kReplace, &Replace},
      {PatchOperation::kRemove, &Remove},
  };
  const Lines before = {u"1;1;a", u"1;2;b", u"1;3;c", u"2;1;d"};
  for (const auto& [operation, function] : operations) {
    // The ASSERT stops the test before the next line dereferences a null row.
    ASSERT_NE(FindLineOperation(operation), nullptr);
    EXPECT_EQ(FindLineOperation(operation)->operation, operation);
    for (int32_t keyTokenCount : {1, 2}) {
      for (std::u16string_view line : {u"1;2;x", u"2;5;y", u"3;1;z"}) {
        SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(operation) << " key "
                                        << keyTokenCount << " line " << Show(line));
        GameFileContent byList(before);
        GameFileContent direct(before);
        AudioFileMap byListMap;
        AudioFileMap directMap;
        OperationContext byListContext{byList, keyTokenCount, true, byListMap};
        OperationContext directContext{direct, keyTokenCount, true, directMap};
        LineFailure byListFailure{};
        LineFailure directFailure{};
        // Two identical contents and maps, one driven through ApplyLineOperation and one through
        // the function directly; result, reason, lines and map must all agree.
        EXPECT_EQ(ApplyLineOperation(operation, byListContext, line, kFixId, &byListFailure),
                  function(directContext, line, kFixId, &directFailure));
        EXPECT_EQ(byListFailure, directFailure);
        EXPECT_EQ(byList.Lines(), direct.Lines());
        EXPECT_EQ(byListMap, directMap);
      }
    }
  }
}

// kNone has no row in the list, and applying it succeeds while touching nothing.
TEST(ContentOperationList, NoOperationChangesNothing) {
  const Lines before = {u"1;1;a", u"1;2;b"};
  GameFileContent content(before);
  AudioFileMap audioFileMap{{u"1-1.wav", u"1-2.wav"}};
  OperationContext context{content, 2, true, audioFileMap};
  // Set beforehand to kNoScript so that any write to the reason by kNone would show.
  LineFailure failure = LineFailure::kNoScript;
  EXPECT_EQ(FindLineOperation(PatchOperation::kNone), nullptr);
  EXPECT_TRUE(ApplyLineOperation(PatchOperation::kNone, context, u"1;1;x", kFixId, &failure));
  EXPECT_EQ(content.Lines(), before);
  EXPECT_EQ(audioFileMap, (AudioFileMap{{u"1-1.wav", u"1-2.wav"}}));
  EXPECT_EQ(failure, LineFailure::kNoScript);
  // kNone asks for no new recording.
  EXPECT_FALSE(WantsNewRecording(PatchOperation::kNone));
}

// The checker foretells from WantsNewRecording which recordings a patch folder must bring: an
// operation's line takes its fix's new recording, in the map and in the notes, exactly when the
// list says so. Every operation runs on a taken key and on a free one after the script's last
// line; a line the operation passes over (no line at the key) takes nothing.
TEST(ContentOperationList, NewRecordingsAreTakenAsTheListSays) {
  // Every row runs on sequence 2, held by 1;2;b, and on 4, a free key whose predecessor 1;3;c is
  // the script's last line.
  for (const LineOperation& row : kLineOperations) {
    for (std::u16string_view sequence : {u"2", u"4"}) {
      SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(row.operation)
                                      << " sequence " << Show(sequence));
      GameFileContent content(Lines{u"1;1;a", u"1;2;b", u"1;3;c"});
      AudioFileMap audioFileMap;
      LineNotes notes;
      // The fifth member points the operations at notes, in which they report the recording they
      // took and whether the key was missing.
      OperationContext context{content, 2, true, audioFileMap, &notes};
      LineFailure failure{};
      const std::u16string line = u"1;" + std::u16string(sequence) + u";new";
      // Every row must succeed on both keys here, so a key the operation passes over shows up as
      // notes.keyNotFound rather than as a failure.
      ASSERT_TRUE(row.apply(context, line, kFixId, &failure));

      // A line takes the added name exactly when the row wants a new recording and the key was
      // found.
      const bool takes = WantsNewRecording(row.operation) && !notes.keyNotFound;
      const std::u16string added = AddedAudioFileName(u"1", sequence, kFixId);
      EXPECT_EQ(notes.newRecording, takes ? added : u"");
      std::u16string value;
      // Find reports whether AudioFileName("1", sequence) is a key and writes its value; the line
      // counts as taking the recording only when that value is the added name.
      const bool named = audioFileMap.Find(AudioFileName(u"1", sequence), &value);
      EXPECT_EQ(named && value == added, takes);
      // No other entry names a new recording.
      for (const auto& [key, supplier] : audioFileMap.Entries()) {
        // Suppliers such as a moved "1-2.wav", or the plain names under "@Remove" keys, must not
        // count as new recordings; the added name is the only one that may.
        EXPECT_EQ(IsNewRecordingName(supplier), takes && supplier == added) << Show(key);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Renumbering, as Insert (making room) and Remove (closing the gap) do it.

struct RenumberCase {
  const char* name;
  Lines before;  // script "1" is renumbered
  int32_t number;
  // kMakeRoom moves script lines numbered at or above number up by one; kCloseGap moves only those
  // numbered above it down by one.
  Renumbering renumbering;
  Lines after;
  // What moveRecording hears, line by line in file order: the old recording and the new number.
  std::vector<std::pair<std::u16string, std::u16string>> moves;
};

void PrintTo(const RenumberCase& c, std::ostream* os) { *os << c.name; }

class ContentRenumber : public testing::TestWithParam<RenumberCase> {};

// Renumber changes only the lines it is given and calls the callback once per moved line, and only
// when recording is on. It writes nothing into the map itself, leaving the entries to its caller.
TEST_P(ContentRenumber, MovesTheLinesAndTellsOfTheirRecordings) {
  const RenumberCase& c = GetParam();
  for (bool recordAudio : {true, false}) {
    SCOPED_TRACE(testing::Message() << "recordAudio " << recordAudio);
    GameFileContent content(c.before);
    AudioFileMap audioFileMap;
    OperationContext context{content, 2, recordAudio, audioFileMap};
    std::vector<std::pair<std::u16string, std::u16string>> moves;
    // FindLinesWithScript gives the lines of script "1" in file order, which fixes the order in
    // which the moves are heard.
    Renumber(context, u"1", content.FindLinesWithScript(u"1"), c.number, c.renumbering,
             [&](const std::u16string& oldName, std::u16string_view newSequence) {
               moves.emplace_back(oldName, newSequence);
             });
    EXPECT_EQ(content.Lines(), c.after);
    // Without recording, no move may be reported at all.
    EXPECT_EQ(moves, recordAudio ? c.moves : decltype(moves){});
    EXPECT_TRUE(audioFileMap.Empty());
  }
}

// Lines of other scripts keep their numbers even when those numbers match. Old names keep the
// line's own digits, with "02" and "3x" read as 2 and 3, and lines without a second token are
// skipped. INT_MAX wraps to INT_MIN when making room, nothing lies above INT_MAX when closing the
// gap, and -1 closes over 0.
INSTANTIATE_TEST_SUITE_P(
    Renumbering, ContentRenumber,
    testing::Values(RenumberCase{"MakingRoomMovesTheNumberAndAboveUp",
                                 {u"1;1;a", u"1;2;b", u"1;3;c", u"2;2;z"},
                                 2,
                                 Renumbering::kMakeRoom,
                                 {u"1;1;a", u"1;3;b", u"1;4;c", u"2;2;z"},
                                 {{u"1-2.wav", u"3"}, {u"1-3.wav", u"4"}}},
                    RenumberCase{"ClosingTheGapMovesOnlyThoseAboveDown",
                                 {u"1;1;a", u"1;2;b", u"1;3;c", u"2;3;z"},
                                 2,
                                 Renumbering::kCloseGap,
                                 {u"1;1;a", u"1;2;b", u"1;2;c", u"2;3;z"},
                                 {{u"1-3.wav", u"2"}}},
                    RenumberCase{"LinesMoveWhereverTheyStand",
                                 {u"1;3;c", u"2;1;x", u"1;1;a", u"1;2;b"},
                                 1,
                                 Renumbering::kMakeRoom,
                                 {u"1;4;c", u"2;1;x", u"1;2;a", u"1;3;b"},
                                 {{u"1-3.wav", u"4"}, {u"1-1.wav", u"2"}, {u"1-2.wav", u"3"}}},
                    RenumberCase{"GapsStay",
                                 {u"1;1;a", u"1;5;e", u"1;9;i"},
                                 2,
                                 Renumbering::kCloseGap,
                                 {u"1;1;a", u"1;4;e", u"1;8;i"},
                                 {{u"1-5.wav", u"4"}, {u"1-9.wav", u"8"}}},
                    RenumberCase{"TheOldNameKeepsTheLinesOwnDigits",
                                 {u"1;02;b", u"1;3x;c"},
                                 2,
                                 Renumbering::kMakeRoom,
                                 {u"1;3;b", u"1;4;c"},
                                 {{u"1-02.wav", u"3"}, {u"1-3x.wav", u"4"}}},
                    RenumberCase{"ALineWithoutASecondTokenStays",
                                 {u"1", u"1;", u"1;2;b"},
                                 1,
                                 Renumbering::kMakeRoom,
                                 {u"1", u"1;", u"1;3;b"},
                                 {{u"1-2.wav", u"3"}}},
                    RenumberCase{"MakingRoomWrapsAtTheTop",
                                 {u"1;2147483647;z"},
                                 1,
                                 Renumbering::kMakeRoom,
                                 {u"1;-2147483648;z"},
                                 {{u"1-2147483647.wav", u"-2147483648"}}},
                    RenumberCase{"NothingLiesAboveTheTop",
                                 {u"1;-2147483648;y", u"1;2147483647;z"},
                                 2147483647,
                                 Renumbering::kCloseGap,
                                 {u"1;-2147483648;y", u"1;2147483647;z"},
                                 {}},
                    RenumberCase{"NegativeNumbersMoveToo",
                                 {u"1;-1;a", u"1;0;b"},
                                 -1,
                                 Renumbering::kCloseGap,
                                 {u"1;-1;a", u"1;-1;b"},
                                 {{u"1-0.wav", u"-1"}}}),
    [](const testing::TestParamInfo<RenumberCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// A line inserted and removed again by the same set leaves the script's lines where they were:
// no name past the script's end is given a recording (the staging would copy one there), and a
// Remove of the script's last line after them deletes that line's recording instead of keeping
// it under its name too.
TEST(ContentOperationSequence, ALineInsertedAndRemovedAgainLeavesNoNamePastTheScript) {
  // Script 3 runs from 1 to 6, with a line of script 4 after it that must never move.
  GameFileContent content(
      Lines{u"3;1;a", u"3;2;b", u"3;3;c", u"3;4;d", u"3;5;e", u"3;6;f", u"4;1;other"});
  AudioFileMap audioFileMap;
  OperationContext context{content, 2, true, audioFileMap};
  LineFailure failure{};

  // The taken key 2 moves 3;2 through 3;6 up to 3 through 7, and the map gains one entry per moved
  // name.
  EXPECT_TRUE(Insert(context, u"3;2;new", u"1", &failure));
  // Removing the new line moves the same lines back down to 2 through 6, and its added recording
  // goes under the "@Remove" name.
  EXPECT_TRUE(Remove(context, u"3;2", u"2", &failure));
  // After the second step no line holds 3;7, so an entry for 3-7.wav would name a file past the
  // script's end.
  EXPECT_FALSE(audioFileMap.Contains(u"3-7.wav"));
  // 3;6 holds its original line "3;6;f" again, so its own 3-6.wav goes under the "@Remove" name
  // and no 3-6.wav key remains.
  EXPECT_TRUE(Remove(context, u"3;6", u"3", &failure));

  EXPECT_EQ(content.Lines(),
            (Lines{u"3;1;a", u"3;2;b", u"3;3;c", u"3;4;d", u"3;5;e", u"4;1;other"}));
  // The lines that went back to their numbers keep their own recordings; the new line's is
  // listed for deletion, as is the last line's.
  EXPECT_EQ(audioFileMap, (AudioFileMap{{u"3-2.2@Remove.wav", u"3-2.1@Add.wav"},
                                        {u"3-2.wav", u"3-2.wav"},
                                        {u"3-3.wav", u"3-3.wav"},
                                        {u"3-4.wav", u"3-4.wav"},
                                        {u"3-5.wav", u"3-5.wav"},
                                        {u"3-6.3@Remove.wav", u"3-6.wav"}}));
}

}  // namespace
}  // namespace tavro
