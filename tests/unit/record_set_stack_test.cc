// The stack of sets on one copy of a game file, built from the history as the run, the rebuild
// and the checker take it: the shipped lines (the kept original, else the copy as it is), the
// applied sets that changed the copy in their order with their patch files naming it, the new
// set last; a kept set read once, one that cannot be read told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/patch_file.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "record/kept_store.h"
#include "record/set_stack.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;

std::string Patch(const std::string& gameFile, const std::string& keySize,
                  const std::string& body) {
  return "[FileToPatch]\r\n" + gameFile + "\r\n" + keySize + "\r\n[Fix]\r\n1@fix\r\n" + body;
}

// The operation lines of the steps a stack entry points at, as written.
std::vector<std::u16string> Lines(const PatchOnFile& patch) {
  std::vector<std::u16string> lines;
  for (size_t i = 0; i < patch.steps->Size(); ++i) {
    const PatchStep step = patch.steps->At(i);
    if (step.kind == PatchStep::Kind::kOperationLine) lines.emplace_back(step.text);
  }
  return lines;
}

class SetStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;now\r\n1;2;now\r\n");
    fs.AddFile(P(u"G/mod/dialogue.txt"), "1;1;mod now\r\n");
    fs.AddFile(P(u"G/other.txt"), "x;other\r\n");
    KeptStore kept(fs, u"G");
    fs.AddFile(kept.OriginalOf(P(u"data/dialogue.txt")), "1;1;shipped\r\n");
    // A: one patch file for every copy of dialogue.txt, one for another file.
    Keep(kept, 1, u"A",
         {{"a.patch", Patch("dialogue.txt", "2", "[Insert]\r\n1;1;by A\r\n")},
          {"b.patch", Patch("other.txt", "1", "[Replace]\r\nx;by A\r\n")}});
    // B: one copy named by its folder; C was replaced by a new version (not applied).
    Keep(kept, 2, u"B", {{"b.patch", Patch("data/dialogue.txt", "2", "[Remove]\r\n1;2\r\n")}});
    Keep(kept, 3, u"C", {{"c.patch", Patch("dialogue.txt", "2", "[Remove]\r\n1;1\r\n")}});
    history = {
        Applied(1, u"A", {u"data/dialogue.txt", u"mod/dialogue.txt", u"other.txt"}),
        Applied(3, u"C", {u"data/dialogue.txt"}),
        Applied(2, u"B", {u"data/dialogue.txt"}),
    };
    history[1].replacedBy = 4;
  }

  void Keep(KeptStore& kept, uint32_t number, const std::u16string& folder,
            const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::u16string> paths;
    for (const auto& [name, bytes] : files) {
      paths.push_back(JoinPath(folder, std::u16string(name.begin(), name.end())));
      fs.AddFile(paths.back(), bytes);
    }
    ASSERT_TRUE(kept.KeepSetFiles(folder, paths, {}, number));
  }

  AppliedPatchSet Applied(uint32_t number, const std::u16string& folder,
                          const std::vector<std::u16string>& gameFiles) {
    AppliedPatchSet set;
    set.kept = number;
    set.patchDirectory = folder;
    for (const std::u16string& file : gameFiles) set.gameFiles.emplace_back(P(file), 7);
    return set;
  }

  FakeFileSystem fs;
  std::vector<AppliedPatchSet> history;
};

TEST_F(SetStackTest, TheAppliedSetsThatChangedACopyComeInOrderWithTheNewSetLast) {
  SetStack stack(fs, u"G");
  std::u16string why;
  ASSERT_TRUE(stack.AddApplied(history, &why)) << test_support::U8(why);
  ASSERT_EQ(stack.Size(), 2u);  // the replaced set is not applied
  EXPECT_EQ(stack.At(0).name, u"A");
  EXPECT_EQ(stack.At(1).name, u"B");

  std::vector<PreparedPatch> newSet(1);
  newSet[0].header = {u"dialogue.txt", 2, {}};
  newSet[0].gameFiles = {P(u"G/data/dialogue.txt"), P(u"G/other2.txt")};
  PatchFile file = {u"[FileToPatch]", u"dialogue.txt", u"2",      u"[Fix]",
                    u"9@fix",         u"[Replace]",    u"1;1;new"};
  PatchFileError error{};
  ASSERT_TRUE(WalkPatchFile(file, &newSet[0].steps, &error));
  stack.AddRead(u"N", newSet);

  CopyStack copy;
  ASSERT_TRUE(stack.ForCopy(P(u"data/dialogue.txt"), stack.Size(), &copy, &why));
  EXPECT_EQ(copy.shipped.Lines(), (std::vector<std::u16string>{u"1;1;shipped"}));
  EXPECT_EQ(copy.sets, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(copy.patches, (std::vector<std::vector<size_t>>{{0}, {0}, {0}}));
  ASSERT_EQ(copy.stack.size(), 3u);
  EXPECT_EQ(Lines(copy.stack[0].patches[0]), (std::vector<std::u16string>{u"1;1;by A"}));
  EXPECT_EQ(Lines(copy.stack[1].patches[0]), (std::vector<std::u16string>{u"1;2"}));
  EXPECT_EQ(copy.stack[2].patches[0].steps, &newSet[0].steps);
  EXPECT_EQ(copy.stack[1].patches[0].keyTokenCount, 2);

  // Up to the new set only; the other copy A changed, which B's header does not name, and which
  // has no kept original here: its lines as they are.
  ASSERT_TRUE(stack.ForCopy(P(u"mod/dialogue.txt"), 2, &copy, &why));
  EXPECT_EQ(copy.sets, (std::vector<size_t>{0}));
  EXPECT_EQ(copy.shipped.Lines(), (std::vector<std::u16string>{u"1;1;mod now"}));
  // A's second patch file for its own game file.
  ASSERT_TRUE(stack.ForCopy(P(u"other.txt"), stack.Size(), &copy, &why));
  EXPECT_EQ(copy.patches, (std::vector<std::vector<size_t>>{{1}}));
  EXPECT_EQ(copy.stack[0].patches[0].keyTokenCount, 1);

  EXPECT_TRUE(stack.Changes(P(u"data/dialogue.txt"), 2));
  EXPECT_FALSE(stack.Changes(P(u"other2.txt"), 2));
  EXPECT_TRUE(stack.Changes(P(u"other2.txt"), 3));

  // A kept set asked for again (the rebuild's second pass) is not read again.
  const PreparedPatch* first = stack.At(0).patches[0];
  stack.Truncate(0);
  fs.DeleteFile(P(u"G/.tavropatch/sets/1/patchfiles.txt"));
  ASSERT_TRUE(stack.AddKept(history[0], &why));
  EXPECT_EQ(stack.At(0).patches[0], first);
}

// A set names the sets it was written on top of by their folders' names: the last such set
// before it; a set taken back stays in the stack for it, but no longer changes a copy.
TEST_F(SetStackTest, ASetWrittenOnTopOfAnotherNamesItsPlace) {
  SetStack stack(fs, u"G");
  std::u16string why;
  ASSERT_TRUE(stack.AddKept(history[0], &why));
  ASSERT_TRUE(stack.AddKept(history[2], &why, /*applied=*/false));
  std::vector<PreparedPatch> newSet(1);
  newSet[0].header = {u"dialogue.txt", 2, {u"B", u"nowhere", u"A"}};
  newSet[0].gameFiles = {P(u"G/data/dialogue.txt")};
  stack.AddRead(P(u"mods/N/"), newSet);
  EXPECT_EQ(stack.At(2).writtenOnTopOf, (std::vector<size_t>{0, 1}));
  EXPECT_FALSE(stack.At(1).applied);

  CopyStack copy;
  ASSERT_TRUE(stack.ForCopy(P(u"data/dialogue.txt"), stack.Size(), &copy, &why));
  EXPECT_EQ(copy.sets, (std::vector<size_t>{0, 1, 2}));
  EXPECT_FALSE(copy.stack[1].applied);
  EXPECT_EQ(copy.stack[2].writtenOnTopOf, (std::vector<size_t>{0, 1}));
  // Only the applied set counts as changing the copy; the one taken back gives a reading only.
  stack.Truncate(0);
  ASSERT_TRUE(stack.AddKept(history[2], &why, false));
  EXPECT_FALSE(stack.Changes(P(u"data/dialogue.txt"), 1));

  // A later set's name of another's folder ("mods/N/") names it by its last name.
  stack.Truncate(0);
  stack.AddRead(P(u"mods/N/"), {});
  std::vector<PreparedPatch> fix(1);
  fix[0].header = {u"dialogue.txt", 2, {u"N"}};
  stack.AddRead(u"F", fix);
  EXPECT_EQ(stack.At(1).writtenOnTopOf, (std::vector<size_t>{0}));
}

TEST_F(SetStackTest, WhatCannotBeReadIsTold) {
  fs.AddFile(P(u"G/.tavropatch/sets/2/patchfiles.txt"), "not a kept set");
  SetStack stack(fs, u"G");
  std::u16string why;
  EXPECT_FALSE(stack.AddApplied(history, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(stack.Size(), 1u);

  fs.DeleteFile(P(u"G/mod/dialogue.txt"));
  CopyStack copy;
  why.clear();
  EXPECT_FALSE(stack.ForCopy(P(u"mod/dialogue.txt"), 1, &copy, &why));
  EXPECT_NE(why.find(u"dialogue.txt"), std::u16string::npos);
}

}  // namespace
}  // namespace tavro
