// The sets stacked on each copy of a game file, as CarryKeys (patch/carried_keys.h) takes them:
// the lines the copy had as shipped (its kept original, or the file as it is when no applied set
// changed it) and, in the order the sets were applied, each one's walked steps and key size for
// its patch files that changed the copy, with a set the caller adds (the run's new one, an
// update's new version) last. The player's run, the history's rebuild and the checker (on its
// overlay, through the same stores) build their stacks here. Each kept set's patch files are
// read once per SetStack, with the format's reader, however many copies ask for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/game_file_content.h"
#include "patch/carried_keys.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "record/kept_store.h"
#include "record/run_record.h"

namespace tavro {

// What CarryKeys needs for one copy of one game file, and where each part came from.
struct CopyStack {
  GameFileContent shipped;
  std::vector<SetOnFile> stack;
  // For each set of stack, its place in the SetStack, and for each of its PatchOnFile the index
  // of its patch file in that set's patches.
  std::vector<size_t> sets;
  std::vector<std::vector<size_t>> patches;
};

class SetStack {
 public:
  // fs: where the game and its record are (the real folders, or the checker's overlay).
  SetStack(FileSystem& fs, const std::u16string& gameDirectory);

  // One set of the stack.
  struct Set {
    std::u16string name;  // its folder as the player gave it (as -list shows it)
    uint32_t kept = 0;    // the number it is kept under; 0 for a set the caller read
    std::vector<const PreparedPatch*> patches;
    // For each patch file, the copies of its game file it changes, relative to the game folder.
    std::vector<std::vector<std::u16string>> copies;
    // The places of the sets (each before this one) its author wrote it on top of: for each
    // set its patch files' headers name (PatchHeader::writtenOnTopOf), the last set before it
    // whose folder has that name.
    std::vector<size_t> writtenOnTopOf;
    // False for a set taken back that a later one was written on top of: it gives that one its
    // reading and changes nothing.
    bool applied = true;
  };

  // Appends an applied set kept in the record, its patch files read at the first time any
  // SetStack call asks for that kept set; its copies are the game files it wrote (those of
  // set.gameFiles that its patch files' headers name). False, with why, when its patch files
  // cannot be read (nothing is appended then). A set kept by no folder (applied by a version of
  // the tool that kept no sets) is appended with no patch file: it cannot be carried through.
  // applied: false for a set being taken back, which stays in the stack for the sets written on
  // top of it.
  bool AddKept(const AppliedPatchSet& set, std::u16string* why, bool applied = true);
  // AddKept for every applied set of history, in its order.
  bool AddApplied(const std::vector<AppliedPatchSet>& history, std::u16string* why);
  // Appends a set read by the caller: prepared (its game files looked up by the Patcher) must
  // stay where it is while the stack is used. name: its folder.
  // The name a "Written on top of:" line gives the set applied from folder: the folder's last
  // name, as the player gave it (a separator at its end passed over).
  static std::u16string DeclaredName(std::u16string folder);
  void AddRead(const std::u16string& name, const std::vector<PreparedPatch>& prepared);
  // Drops the sets from place size on.
  void Truncate(size_t size);

  size_t Size() const { return sets_.size(); }
  const Set& At(size_t place) const { return sets_[place]; }
  Set& At(size_t place) { return sets_[place]; }

  // Whether a set before place end that is applied changes the copy gameFile (relative to the game
  // folder).
  bool Changes(const std::u16string& gameFile, size_t end) const;

  // For the copy gameFile (relative to the game folder): its shipped lines, and the sets before
  // place end that change it, in their order. False, with why, when the shipped lines cannot
  // be read.
  bool ForCopy(const std::u16string& gameFile, size_t end, CopyStack* out, std::u16string* why);

 private:
  // The places of the sets the patch files of the set appended last name as written on top of.
  void FindWrittenOnTopOf();

  FileSystem& fs_;
  std::u16string gameDirectory_;
  KeptStore kept_;
  std::vector<Set> sets_;
  // The patch files of each kept set read so far, by its number.
  std::map<uint32_t, std::unique_ptr<std::vector<PreparedPatch>>> read_;
};

}  // namespace tavro
