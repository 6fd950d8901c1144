// The copy-on-write overlay: it must behave like the file system it covers, as seen through
// itself, and never change that file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/fake_file_system.h"
#include "platform/overlay_file_system.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using Change = OverlayFileSystem::Change;

void AddTree(FakeFileSystem& fs) {
  fs.AddFile(P(u"r/a"), "a");
  fs.AddFile(P(u"r/b"), "bb");
  fs.AddFile(P(u"r/c"), "");
  fs.AddFile(P(u"r/d/x"), "x");
  fs.AddFile(P(u"r/d/y"), "yy");
  fs.AddDirectory(P(u"r/e"));
}

// Every file and directory below path, with the bytes of each file, as the file system itself
// lists and reads them.
std::string Dump(FileSystem& fs, const std::u16string& path) {
  std::vector<DirEntry> entries;
  if (!fs.ListDirectory(path, &entries)) return "<unlistable " + Utf16ToUtf8(path) + ">";
  std::string out;
  for (const DirEntry& entry : entries) {
    const std::u16string child = path + P(u"/") + entry.name;
    if (entry.isDirectory) {
      out += Utf16ToUtf8(child) + "/ {" + Dump(fs, child) + "} ";
    } else {
      std::string bytes;
      fs.ReadWholeFile(child, &bytes);
      out += Utf16ToUtf8(child) + "=" + bytes + " ";
    }
  }
  return out;
}

// The same random operations on a FakeFileSystem and on an overlay over a copy of it: every
// answer and every state in between must agree, and the copy under the overlay must have been
// read and listed only.
TEST(PlatformOverlay, BehavesLikeTheFileSystemItCoversAndNeverWritesToIt) {
  const std::u16string names[] = {u"r/a",   u"r/b",   u"r/c",         u"r/d/x",  u"r/d/y",
                                  u"r/d/z", u"r/e/q", u"r/nowhere/w", u"r/d//x", u"r/f"};
  const std::u16string dirs[] = {u"r/d", u"r/e"};
  test_support::Random random(7);
  for (int round = 0; round < 40; ++round) {
    FakeFileSystem reference;
    FakeFileSystem base;
    AddTree(reference);
    AddTree(base);
    const std::string before = Dump(base, P(u"r"));
    OverlayFileSystem overlay(base);
    std::vector<std::unique_ptr<AtomicFile>> openFiles[2];
    for (int step = 0; step < 30; ++step) {
      const std::u16string from = P(random.Pick(names));
      std::u16string to = P(random.Pick(names));
      if (random.Chance(10)) to = P(random.Pick(dirs));
      const size_t op = random.Below(8);
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step) + " op " +
                   std::to_string(op) + " " + Utf16ToUtf8(from) + " " + Utf16ToUtf8(to));
      FileSystem* const both[] = {&reference, &overlay};
      bool results[2];
      for (int i = 0; i < 2; ++i) {
        FileSystem& fs = *both[i];
        switch (op) {
          case 0:
            results[i] = fs.CopyReplacing(from, to).ok;
            break;
          case 1:
            results[i] = fs.MoveNoReplace(from, to).ok;
            break;
          case 2:
            results[i] = fs.MoveReplacing(from, to).ok;
            break;
          case 3:
            results[i] = fs.LinkReplacing(from, to).ok;
            break;
          case 4:
            results[i] = fs.DeleteFile(from).ok;
            break;
          case 5: {
            auto file = fs.CreateAtomicFile(to);
            results[i] = file != nullptr;
            if (file) {
              std::string bytes = "w";
              bytes += std::to_string(step);
              file->Write(bytes);
              openFiles[i].push_back(std::move(file));
            }
            break;
          }
          case 6:
            results[i] = !openFiles[i].empty() && openFiles[i].back()->Commit().ok;
            if (!openFiles[i].empty()) openFiles[i].pop_back();
            break;
          default: {
            std::string bytes;
            results[i] = fs.ReadWholeFile(from, &bytes) == ReadStatus::kOk;
            results[i] = results[i] && bytes.size() < 100;
            break;
          }
        }
      }
      EXPECT_EQ(results[0], results[1]);
      ASSERT_EQ(Dump(reference, P(u"r")), Dump(overlay, P(u"r")));
      for (const std::u16string& name : names) {
        EXPECT_EQ(reference.FileSize(P(name)), overlay.FileSize(P(name))) << Utf16ToUtf8(name);
      }
    }
    EXPECT_EQ(Dump(base, P(u"r")), before);
    for (const std::u16string& entry : base.Journal()) {
      EXPECT_TRUE(entry.starts_with(u"list ") || entry.starts_with(u"read ")) << Utf16ToUtf8(entry);
    }
  }
}

// The overlay takes no room on a disk: what is free is the base's.
TEST(PlatformOverlay, FreeSpaceIsTheBases) {
  FakeFileSystem base;
  AddTree(base);
  OverlayFileSystem overlay(base);
  base.SetFreeSpace(12345);
  EXPECT_EQ(overlay.FreeSpace(P(u"r")), 12345u);
  base.SetFreeSpace(std::nullopt);
  EXPECT_EQ(overlay.FreeSpace(P(u"r")), std::nullopt);
}

TEST(PlatformOverlay, ChangesSayWhatDiffersFromTheBase) {
  FakeFileSystem base;
  AddTree(base);
  OverlayFileSystem overlay(base);
  // A file moved away and back is unchanged; a copy of a base file names that file; written
  // bytes travel with their file; a backup made and removed again leaves nothing.
  ASSERT_TRUE(overlay.MoveNoReplace(P(u"r/a"), P(u"r/a.tmp")));
  ASSERT_TRUE(overlay.MoveNoReplace(P(u"r/a.tmp"), P(u"r/a")));
  ASSERT_TRUE(overlay.MoveNoReplace(P(u"r/d/x"), P(u"r/e/x2")));
  ASSERT_TRUE(overlay.LinkReplacing(P(u"r/b"), P(u"r/b.old")));
  auto file = overlay.CreateAtomicFile(P(u"r/b"));
  ASSERT_TRUE(file->Write("new b") && file->Commit());
  ASSERT_TRUE(overlay.DeleteFile(P(u"r/b.old")));
  ASSERT_TRUE(overlay.CopyReplacing(P(u"r/b"), P(u"r/c")));
  ASSERT_TRUE(overlay.DeleteFile(P(u"r/d/y")));

  const std::vector<Change> changes = overlay.Changes();
  ASSERT_EQ(changes.size(), 5u);
  const struct {
    Change::Kind kind;
    std::u16string path;
    std::u16string source;
  } expected[] = {
      {Change::Kind::kWritten, P(u"r/b"), u""},
      {Change::Kind::kWritten, P(u"r/c"), u""},
      {Change::Kind::kDeleted, P(u"r/d/x"), u""},
      {Change::Kind::kDeleted, P(u"r/d/y"), u""},
      {Change::Kind::kSameAs, P(u"r/e/x2"), P(u"r/d/x")},
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].kind, expected[i].kind) << i;
    EXPECT_EQ(changes[i].path, expected[i].path) << i;
    EXPECT_EQ(changes[i].source, expected[i].source) << i;
  }
  std::string bytes;
  ASSERT_EQ(overlay.ReadWholeFile(P(u"r/c"), &bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes, "new b");
  ASSERT_EQ(overlay.ReadWholeFile(P(u"r/e/x2"), &bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes, "x");
  EXPECT_EQ(base.FileBytes(P(u"r/b")), "bb");
  EXPECT_EQ(base.FileBytes(P(u"r/d/x")), "x");
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// A sealed file waits under its temporary name, as on a real file system: a second patch file
// of a run reads the first one's result there while the target still holds the old bytes.
// Published, it takes the target's place; dropped unpublished, it leaves nothing.
TEST(PlatformOverlay, ASealedFileIsReadAtItsTemporaryPathUntilPublished) {
  FakeFileSystem base;
  AddTree(base);
  OverlayFileSystem overlay(base);
  std::string bytes;
  {
    std::unique_ptr<AtomicFile> file = overlay.CreateAtomicFile(P(u"r/a"));
    ASSERT_TRUE(file->Write("new a") && file->Seal());
    ASSERT_NE(file->TemporaryPath(), P(u"r/a"));
    ASSERT_EQ(overlay.ReadWholeFile(file->TemporaryPath(), &bytes), ReadStatus::kOk);
    EXPECT_EQ(bytes, "new a");
    ASSERT_EQ(overlay.ReadWholeFile(P(u"r/a"), &bytes), ReadStatus::kOk);
    EXPECT_EQ(bytes, "a");
    ASSERT_TRUE(file->Publish());
    ASSERT_EQ(overlay.ReadWholeFile(P(u"r/a"), &bytes), ReadStatus::kOk);
    EXPECT_EQ(bytes, "new a");
  }
  {
    std::unique_ptr<AtomicFile> dropped = overlay.CreateAtomicFile(P(u"r/b"));
    ASSERT_TRUE(dropped->Write("never") && dropped->Seal());
  }
  const std::vector<Change> changes = overlay.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].path, OverlayFileSystem::Normalize(P(u"r/a")));
  EXPECT_EQ(changes[0].kind, Change::Kind::kWritten);
  EXPECT_EQ(base.FileBytes(P(u"r/a")), "a");
}

}  // namespace
}  // namespace tavro
