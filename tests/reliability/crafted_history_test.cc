// A history of applied sets as an archive unpacked into the game folder could bring it: names of
// game files through a folder link, kept files and record folders that are links (to a file
// outside, to a folder outside, to nothing), a pipe, names that climb out. Every command that
// reads the history refuses it before it changes anything, naming the file (and the line, for a
// name in a record file); -list shows nothing from outside.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "run/tool.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::U8;

// What stands for the bytes of a file outside the game folder; a run must never show or bring
// them in.
constexpr std::string_view kOutside = "OUTSIDE BYTES";

struct Outcome {
  int exit = 0;
  std::string output;
};

Outcome RunWith(FakeFileSystem& fs, std::vector<std::u16string> args) {
  FakeConsole console;
  const int exit = RunTool(args, fs, console);
  return {exit, console.Output()};
}

// A game with a history made by the tool: P (dialogue.txt, with a new recording that renumbers
// the recordings), then Q (items.txt). Q2 is Q's next version, R another author's set.
FakeFileSystem History() {
  FakeFileSystem fs;
  fs.AddFile(P(u"G/data/dialogue.txt"), "1;1;a\r\n1;2;b\r\n2;1;x\r\n");
  fs.AddFile(P(u"G/data/items.txt"), "10;sword\r\n20;shield\r\n");
  fs.AddFile(P(u"G/audio/1-1.wav"), "rec 1-1");
  fs.AddFile(P(u"G/audio/1-2.wav"), "rec 1-2");
  fs.AddFile(P(u"G/audio/2-1.wav"), "rec 2-1");
  fs.AddFile(P(u"P/1.patch"),
             "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@Insert\n[Insert]\n1;1;new\n");
  fs.AddFile(P(u"P/1-1.7@Add.wav"), "new 1-1");
  fs.AddFile(P(u"Q/2.patch"), "[FileToPatch]\nitems.txt\n1\n[Fix]\n1@More\n[Append]\n30;bow\n");
  fs.AddFile(P(u"Q2/2.patch"),
             "[FileToPatch]\nitems.txt\n1\n[Fix]\n1@More\n[Replace]\n20;buckler\n");
  fs.AddFile(P(u"R/3.patch"), "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n5@R\n[Append]\n3;1;r\n");
  for (const char16_t* set : {u"P", u"Q"}) {
    const Outcome applied = RunWith(fs, {u"tool", u"-patchDir", set, u"-gameDir", u"G"});
    EXPECT_EQ(applied.exit, 0) << applied.output;
  }
  return fs;
}

// Every file of the tree, the record's too, with its bytes.
std::map<std::u16string, std::string> Tree(const FakeFileSystem& fs) {
  std::map<std::u16string, std::string> tree;
  for (const std::u16string& file : fs.AllFiles()) tree[file] = *fs.FileBytes(file);
  return tree;
}

// The same tree without what lies below folder: a folder the fake cannot remove, to be put back
// as a link.
FakeFileSystem Without(const FakeFileSystem& fs, const std::u16string& folder) {
  FakeFileSystem copy;
  for (const auto& [file, bytes] : Tree(fs)) {
    if (!file.starts_with(folder + P(u"/"))) copy.AddFile(file, bytes);
  }
  return copy;
}

void Edit(FakeFileSystem& fs, const std::u16string& file, std::string_view from,
          std::string_view to) {
  std::string text = *fs.FileBytes(file);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << U8(file) << " holds no " << from;
  text.replace(at, from.size(), to);
  fs.AddFile(file, text);
}

const std::u16string kRecord = P(u"G/.tavropatch");

std::u16string InRecord(std::u16string_view relative) { return kRecord + P(u"/") + P(relative); }

// The first file kept below a folder of the record.
std::u16string FirstKeptIn(const FakeFileSystem& fs, std::u16string_view folder) {
  const std::u16string prefix = InRecord(folder) + P(u"/");
  for (const std::u16string& file : fs.AllFiles()) {
    if (file.starts_with(prefix)) return file;
  }
  ADD_FAILURE() << "nothing kept in " << U8(folder);
  return prefix;
}

struct CraftedHistory {
  const char* what;
  // Makes the history crafted, and gives the file the refusal names.
  std::function<std::u16string(FakeFileSystem&)> craft;
  // Part of why it is refused, and of the line named, for a name in a record file.
  const char* why;
  const char* line = nullptr;
  // Commands that read what is crafted only in a kept set's own files: the others need not.
  bool onlyARebuildReadsIt = false;
};

std::vector<CraftedHistory> CraftedHistories() {
  const auto folderLink = [](std::u16string_view folder) {
    return [folder](FakeFileSystem& fs) {
      fs = Without(fs, InRecord(folder));
      fs.AddDirectoryLink(InRecord(folder));
      return InRecord(folder);
    };
  };
  const auto specialFile = [](std::function<std::u16string(const FakeFileSystem&)> which) {
    return [which](FakeFileSystem& fs) {
      const std::u16string file = which(fs);
      // The bytes it had and more, as a link to a copy outside would read.
      fs.AddSpecialFile(file, *fs.FileBytes(file) + std::string(kOutside));
      return file;
    };
  };
  const auto named = [](std::u16string_view relative) {
    return [relative](const FakeFileSystem&) { return InRecord(relative); };
  };
  return {
      {"a game file through a folder link",
       [](FakeFileSystem& fs) {
         fs.AddDirectoryLink(P(u"G/linked"));
         fs.AddFile(InRecord(u"originals/linked/secret.txt"), std::string(kOutside));
         Edit(fs, InRecord(u"applied.txt"), "\nend\n",
              "\nfile linked/secret.txt\t0123456789abcdef\nend\n");
         return InRecord(u"applied.txt");
       },
       "the name leads through a link", "('file linked/secret.txt"},
      {"a game file through a link to a file",
       [](FakeFileSystem& fs) {
         fs.AddSpecialFile(P(u"G/data/linked"), "");
         Edit(fs, InRecord(u"applied.txt"), "\nend\n",
              "\nfile data/linked/secret.txt\t0123456789abcdef\nend\n");
         return InRecord(u"applied.txt");
       },
       "the name leads through a link", "('file data/linked/secret.txt"},
      {"a kept original a link to a file outside",
       specialFile(named(u"originals/data/dialogue.txt")), "it is a link, a device or a pipe"},
      {"a kept recording a link",
       specialFile([](const FakeFileSystem& fs) { return FirstKeptIn(fs, u"recordings"); }),
       "it is a link, a device or a pipe"},
      {"a kept set's recording a link", specialFile(named(u"sets/1/1-1.7@Add.wav")),
       "it is a link, a device or a pipe"},
      {"a kept set's patchfiles.txt a link", specialFile(named(u"sets/1/patchfiles.txt")),
       "it is a link, a device or a pipe"},
      {"applied.txt a link", specialFile(named(u"applied.txt")),
       "it is a link, a device or a pipe"},
      {"recordings.txt a link", specialFile(named(u"recordings.txt")),
       "it is a link, a device or a pipe"},
      {"the originals folder a link", folderLink(u"originals"), "it is a link to another folder"},
      {"a folder of the originals a link", folderLink(u"originals/data"),
       "it is a link to another folder"},
      {"the recordings folder a link", folderLink(u"recordings"), "it is a link to another folder"},
      {"the sets folder a link", folderLink(u"sets"), "it is a link to another folder"},
      {"a kept set's folder a link", folderLink(u"sets/2"), "it is a link to another folder"},
      {"the record folder a link",
       [](FakeFileSystem& fs) {
         fs = Without(fs, kRecord);
         fs.AddDirectoryLink(kRecord);
         return kRecord;
       },
       "it is a link to another folder"},
      {"a '..' game file in applied.txt",
       [](FakeFileSystem& fs) {
         Edit(fs, InRecord(u"applied.txt"), "file data/items.txt", "file data/../../x.txt");
         return InRecord(u"applied.txt");
       },
       "the name leads out of its folder", "('file data/../../x.txt"},
      {"a '..' recording in recordings.txt",
       [](FakeFileSystem& fs) {
         Edit(fs, InRecord(u"recordings.txt"), "kept 1-1.wav", "kept ../../x.wav");
         return InRecord(u"recordings.txt");
       },
       "the name is not a plain name in the audio folder", "('kept ../../x.wav')"},
      {"a '..' patch file in a kept set",
       [](FakeFileSystem& fs) {
         Edit(fs, InRecord(u"sets/1/patchfiles.txt"), "file 1.patch", "file ../../1.patch");
         return InRecord(u"sets/1/patchfiles.txt");
       },
       "is not a file of this tool", nullptr, /*onlyARebuildReadsIt=*/true},
  };
}

struct Command {
  const char* name;
  std::vector<std::u16string> args;
  // Reads the kept sets: takes a set back, or applies one over the sets that changed its game
  // files (its keys are carried through theirs).
  bool rebuilds;
};

const Command kCommands[] = {
    {"apply", {u"tool", u"-patchDir", u"R", u"-gameDir", u"G"}, true},
    {"-undo", {u"tool", u"-undo", u"-gameDir", u"G"}, true},
    {"-undo -patchDir", {u"tool", u"-undo", u"-patchDir", u"P", u"-gameDir", u"G"}, true},
    {"update", {u"tool", u"-patchDir", u"Q2", u"-gameDir", u"G"}, true},
    {"-list", {u"tool", u"-list", u"-gameDir", u"G"}, false},
};

// Operations that change the tree, as the fake's journal names them.
bool Changes(const std::u16string& operation) {
  for (const std::u16string_view changing :
       {u"move ", u"replace ", u"delete ", u"write ", u"copy ", u"link ", u"mkdir ", u"attrib "}) {
    if (operation.starts_with(changing)) return true;
  }
  return false;
}

TEST(CraftedHistory, EveryCommandRefusesItWithNothingChanged) {
  const FakeFileSystem history = History();
  for (const CraftedHistory& crafted : CraftedHistories()) {
    for (const Command& command : kCommands) {
      SCOPED_TRACE(std::string(crafted.what) + ", " + command.name);
      FakeFileSystem fs = history;
      const std::u16string named = crafted.craft(fs);
      const std::map<std::u16string, std::string> before = Tree(fs);
      const size_t journaled = fs.Journal().size();
      const Outcome outcome = RunWith(fs, command.args);

      EXPECT_EQ(outcome.output.find(kOutside), std::string::npos) << outcome.output;
      if (crafted.onlyARebuildReadsIt && !command.rebuilds) {
        // Applies, or lists, as on the history the tool wrote.
        EXPECT_EQ(outcome.exit, 0) << outcome.output;
        continue;
      }
      EXPECT_EQ(Tree(fs), before);
      // Refused as the record is read, before the run writes anything at all (a refused
      // rebuild writes its run's record, and takes it away).
      for (size_t i = journaled; i < fs.Journal().size() && !crafted.onlyARebuildReadsIt; ++i) {
        EXPECT_FALSE(Changes(fs.Journal()[i])) << U8(fs.Journal()[i]);
      }
      // -list need not read the kept files: it may list the names, never bytes from outside.
      if (std::string(command.name) == "-list" && outcome.exit == 0) continue;
      EXPECT_EQ(outcome.exit, -1) << outcome.output;
      const std::string line =
          crafted.onlyARebuildReadsIt
              ? U8(u"cannot be read: '" + named + u"'")
              : U8(u"!! The record of earlier runs'" + named + u"' cannot be used: ");
      EXPECT_NE(outcome.output.find(line), std::string::npos) << line << "\n" << outcome.output;
      EXPECT_NE(outcome.output.find(crafted.why), std::string::npos) << outcome.output;
      if (crafted.line != nullptr) {
        EXPECT_NE(outcome.output.find(crafted.line), std::string::npos) << outcome.output;
      }
      EXPECT_NE(outcome.output.find("!! Nothing was changed."), std::string::npos)
          << outcome.output;
    }
  }
}

// An interrupted run past its point of no return is finished from the record before anything
// else, and finishing it writes the history: with a crafted history beside it, nothing of it is
// done (it would keep a backup as an original, or drop it for one the history seems to keep).
// Before that point it is undone from its own record alone, which reads no history.
TEST(CraftedHistory, AnInterruptedRunBesideItIsNotFinished) {
  const FakeFileSystem history = History();
  for (const CraftedHistory& crafted : CraftedHistories()) {
    // The kept sets and the list of recordings are read by the runs that use them.
    if (crafted.onlyARebuildReadsIt ||
        (crafted.line != nullptr && std::string(crafted.line).starts_with("('kept"))) {
      continue;
    }
    SCOPED_TRACE(crafted.what);
    FakeFileSystem fs = history;
    const std::u16string named = crafted.craft(fs);
    if (named == kRecord) continue;  // no record folder to hold a run's record
    fs.AddFile(P(u"G/data/items.txt.old"), "10;sword\r\n20;shield\r\n");
    fs.AddFile(InRecord(u"run.txt"),
               "tavropatch run 4\nphase final-names\npatchdir R\npatchset 01\n"
               "backup data/items.txt\nfile data/items.txt\t01\nend\n");
    const std::map<std::u16string, std::string> before = Tree(fs);
    const Outcome outcome = RunWith(fs, kCommands[0].args);
    EXPECT_EQ(outcome.exit, -1) << outcome.output;
    EXPECT_EQ(Tree(fs), before);
    EXPECT_EQ(outcome.output.find("Finishing it"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(U8(u"!! The record of earlier runs'" + named)), std::string::npos)
        << outcome.output;
  }
}

// The history the tool writes passes: the same commands on it as it is work.
TEST(CraftedHistory, TheToolsOwnHistoryPasses) {
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    FakeFileSystem fs = History();
    const Outcome outcome = RunWith(fs, command.args);
    EXPECT_EQ(outcome.exit, 0) << outcome.output;
    EXPECT_EQ(outcome.output.find("cannot be used"), std::string::npos) << outcome.output;
  }
}

// A game file of the history whose folder is gone (the game's updater removed it) leaves the
// history usable: the file is told as changed where a command needs it, as before.
TEST(CraftedHistory, AGameFileWhoseFolderIsGoneIsNoDamage) {
  FakeFileSystem fs = History();
  Edit(fs, InRecord(u"applied.txt"), "\nend\n", "\nfile gone/secret.txt\t0123456789abcdef\nend\n");
  const Outcome list = RunWith(fs, kCommands[4].args);
  EXPECT_EQ(list.exit, 0) << list.output;
  const std::map<std::u16string, std::string> before = Tree(fs);
  const Outcome undo = RunWith(fs, kCommands[1].args);
  EXPECT_EQ(undo.exit, -1);
  EXPECT_EQ(Tree(fs), before);
  EXPECT_NE(undo.output.find(U8(u"!! '" + P(u"G/gone/secret.txt") + u"'")), std::string::npos)
      << undo.output;
}

}  // namespace
}  // namespace tavro
