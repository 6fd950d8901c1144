/*
 * Builds, for one copy of a game file, the ordered stack of patch sets that changed it, in the
 * form CarryKeys takes. Sets are appended one at a time. AddKept takes them from the record's
 * history and reads their patch files from the kept set's folder once, caching them in read_.
 * AddRead takes patches the caller already read. Each append then works out which earlier sets the
 * new set's headers say it was written on top of. ForCopy walks the sets before a given place,
 * keeps those whose patch files list the copy, and reads the shipped lines.
 */
#include "record/set_stack.h"

#include <algorithm>
#include <utility>

#include "platform/path.h"
#include "record/kept_sets_file_system.h"
#include "search/file_search.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {
namespace {

// Whether the run's search for the game file a header names finds the copy at path: the name
// ends the path (after a separator), or, for a plain name, is the copy's name as the file system
// compares names.
bool HeaderNames(FileSystem& fs, const std::u16string& headerName, const std::u16string& path) {
  const std::u16string pattern = WithNativeSeparators(headerName);
  // A name with separators has to match the tail of the path.
  if (MatchesPattern(path, pattern)) return true;
  // Only a plain name falls back to comparing the copy's file name alone, using the file system's
  // own comparison of entry names.
  return pattern.find(kPathSeparator) == std::u16string::npos &&
         SameEntryName(fs, FileName(path), pattern);
}

}  // namespace

SetStack::SetStack(FileSystem& fs, const std::u16string& gameDirectory)
    : fs_(fs), gameDirectory_(gameDirectory), kept_(fs, gameDirectory) {}

bool SetStack::AddKept(const AppliedPatchSet& set, std::u16string* why, bool applied) {
  Set added;
  added.applied = applied;
  added.name = set.patchDirectory;
  added.kept = set.kept;
  if (set.kept != 0) {
    // Taking the entry by reference inserts a null one on first ask, so null means "not read yet".
    // Each failure below erases it again, so the map only ever holds sets that were read whole.
    std::unique_ptr<std::vector<PreparedPatch>>& read = read_[set.kept];
    if (read == nullptr) {
      KeptSetsFileSystem sets(fs_, kept_.SetsFolder());
      const std::u16string folder = kept_.SetFolder(set.kept);
      if (!sets.SetReadable(folder, why)) {
        read_.erase(set.kept);
        return false;
      }
      auto patches = std::make_unique<std::vector<PreparedPatch>>();
      UTF8TextFileReader reader(sets);
      for (const std::u16string& patchFile : FindPatchFiles(sets, folder)) {
        patches->emplace_back();
        const bool usable = ReadPatchFile(reader, patchFile, &patches->back());
        // One reader serves every patch file of the folder, so it is closed after each one.
        reader.Close();
        // It was applied, so it was read whole once: what does not read so now is damaged.
        if (!usable || !patches->back().wellFormed) {
          *why = u"the kept patch file '" + patchFile + u"' cannot be read";
          read_.erase(set.kept);
          return false;
        }
      }
      // The vector lives in read_ behind a unique_ptr and is never changed again, so the
      // PreparedPatch pointers stored in each Set stay valid while later sets are added.
      read = std::move(patches);
    }
    for (const PreparedPatch& patch : *read) {
      added.patches.push_back(&patch);
      // copies runs parallel to patches: entry i lists the copies that patch i changes.
      std::vector<std::u16string>& copies = added.copies.emplace_back();
      for (const auto& [gameFile, digest] : set.gameFiles) {
        // A header's name can match several copies the set wrote, for example the same file name
        // in different folders.
        if (HeaderNames(fs_, patch.header.gameFileName, JoinPath(gameDirectory_, gameFile))) {
          copies.push_back(gameFile);
        }
      }
    }
  }
  // With kept 0, the set is appended with no patches and changes no copy.
  sets_.push_back(std::move(added));
  FindWrittenOnTopOf();
  return true;
}

bool SetStack::AddApplied(const std::vector<AppliedPatchSet>& history, std::u16string* why) {
  for (const AppliedPatchSet& set : history) {
    if (set.Applied() && !AddKept(set, why)) return false;
  }
  return true;
}

void SetStack::AddRead(const std::u16string& name, const std::vector<PreparedPatch>& prepared) {
  Set added;
  added.name = name;
  for (const PreparedPatch& patch : prepared) {
    added.patches.push_back(&patch);
    std::vector<std::u16string>& copies = added.copies.emplace_back();
    for (const std::u16string& gameFile : patch.gameFiles) {
      copies.push_back(RelativePath(gameDirectory_, gameFile));
    }
  }
  sets_.push_back(std::move(added));
  FindWrittenOnTopOf();
}

std::u16string SetStack::DeclaredName(std::u16string folder) {
  // A folder as the player gave it may end in a separator.
  while (!folder.empty() && (folder.back() == u'/' || folder.back() == kPathSeparator)) {
    folder.pop_back();
  }
  return std::u16string(FileName(folder));
}

void SetStack::FindWrittenOnTopOf() {
  Set& set = sets_.back();
  const size_t place = sets_.size() - 1;
  for (const PreparedPatch* patch : set.patches) {
    for (const std::u16string& name : patch->header.writtenOnTopOf) {
      // Counting down from the set just below means the nearest earlier set with a matching name
      // wins, and the break stops at it. A name listed by several headers adds its place only
      // once.
      for (size_t below = place; below-- > 0;) {
        if (!SameEntryName(fs_, DeclaredName(sets_[below].name), name)) continue;
        if (std::find(set.writtenOnTopOf.begin(), set.writtenOnTopOf.end(), below) ==
            set.writtenOnTopOf.end()) {
          set.writtenOnTopOf.push_back(below);
        }
        break;
      }
    }
  }
  std::sort(set.writtenOnTopOf.begin(), set.writtenOnTopOf.end());
}

void SetStack::Truncate(size_t size) {
  // A size at or above the current count leaves the stack unchanged.
  if (size < sets_.size()) sets_.resize(size);
}

bool SetStack::Changes(const std::u16string& gameFile, size_t end) const {
  for (size_t place = 0; place < end && place < sets_.size(); ++place) {
    // A set being taken back changes nothing, even though it stays in the stack.
    if (!sets_[place].applied) continue;
    for (const std::vector<std::u16string>& copies : sets_[place].copies) {
      if (std::find(copies.begin(), copies.end(), gameFile) != copies.end()) return true;
    }
  }
  return false;
}

bool SetStack::ForCopy(const std::u16string& gameFile, size_t end, CopyStack* out,
                       std::u16string* why) {
  out->stack.clear();
  out->sets.clear();
  out->patches.clear();
  // stackPlace maps a place in sets_ to the index in out->stack, or SIZE_MAX when that set does
  // not touch this copy. Links to such sets are dropped below because the copy's stack holds
  // nothing for them.
  std::vector<size_t> stackPlace(sets_.size(), SIZE_MAX);
  for (size_t place = 0; place < end && place < sets_.size(); ++place) {
    const Set& set = sets_[place];
    SetOnFile onFile;
    std::vector<size_t> patches;
    for (size_t i = 0; i < set.patches.size(); ++i) {
      const std::vector<std::u16string>& copies = set.copies[i];
      if (std::find(copies.begin(), copies.end(), gameFile) == copies.end()) continue;
      onFile.patches.push_back({set.patches[i]->header.keyTokenCount, &set.patches[i]->steps});
      patches.push_back(i);
    }
    if (patches.empty()) continue;
    // Unlike Changes, a set that is not applied still enters the stack, marked as such, so that a
    // later set written on top of it can take its reading.
    onFile.applied = set.applied;
    for (const size_t below : set.writtenOnTopOf) {
      if (below < place && stackPlace[below] != SIZE_MAX) {
        onFile.writtenOnTopOf.push_back(stackPlace[below]);
      }
    }
    stackPlace[place] = out->stack.size();
    out->stack.push_back(std::move(onFile));
    out->sets.push_back(place);
    out->patches.push_back(std::move(patches));
  }
  // The lines as shipped: the original kept by the first set that changed the copy, or the
  // copy itself when none did.
  const std::u16string path =
      kept_.HasOriginal(gameFile) ? kept_.OriginalOf(gameFile) : JoinPath(gameDirectory_, gameFile);
  UTF8TextFileReader reader(fs_);
  // A failure to open and a failure to read give the same why.
  if (!reader.Open(path) || !out->shipped.Read(reader)) {
    reader.Close();
    *why = u"'" + path + u"' cannot be read";
    return false;
  }
  return true;
}

}  // namespace tavro
