// A directory tree as the searches see it, listed once and then kept in step with its owner's
// own changes, so that every later search of it is answered without listing it again: the
// patch run's searches of the game folder (through the listing cache), the staging's plan of
// the audio and patch folders, and its settling of the audio folder.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "search/file_search.h"

namespace tavro {

// How a tree model takes a plain name: kAsSearched, letter for letter, as SearchFiles does;
// kAsFileSystem, as the file system does (SameEntryName) in Finds of a plain name, IsFileAtTop,
// NameAtTop and the Play... calls. The staging's plan of the audio folder asks the second: its
// moves and deletes reach the entry the file system takes for the name, which on Windows may be
// the game's "1-3.WAV" for the "1-3.wav" of a line.
enum class NameRule { kAsSearched, kAsFileSystem };

// The model lists root and everything below it as SearchFiles walks it (search/file_search.h:
// the same entries, the same folders gone below, the same order of listings) when it is made.
// It answers for SearchFiles(fs, root, pattern, true, ...) from then on. It does not see
// changes made by anyone else, nor into the tree through a link.
//
// It changes in two ways. Changes the owner plays on it alone (Play...: the staging's plan,
// worked out before anything is touched) are taken as told. Changes the owner made on disk
// (FileCreated, Moved, Deleted) are followed only where the model can tell what they did;
// otherwise the folder, or the whole tree, is listed again at the next search.
//
// It takes a plain name as its NameRule says (below).
class TreeModel {
 public:
  // A root that cannot be listed is an empty tree that no search finds anything in; an empty
  // root is one too (every path would start at the file system's root), and is not listed.
  TreeModel(FileSystem& fs, std::u16string root,
            RecordFolder recordFolder = RecordFolder::kSearched,
            NameRule nameRule = NameRule::kAsSearched);
  TreeModel(const TreeModel&) = delete;
  TreeModel& operator=(const TreeModel&) = delete;

  // Whether the search would find anything for pattern now; under kAsFileSystem, a pattern that
  // is a plain name finds an entry, at any depth, that the file system takes for it.
  bool Finds(std::u16string_view pattern);
  // Appends what the search would append for pattern now, in its order.
  void Search(std::u16string_view pattern, std::vector<std::u16string>* results);
  // Calls visit(name) for every name an entry of the tree has (each name at least once).
  template <typename Visit>
  void ForEachName(Visit visit) {
    ListWhatIsDue();
    for (const auto& [name, info] : names_) {
      if (info.live > 0) visit(name);
    }
  }

  // Whether the names of entries compare without the case of ASCII letters here: kAsFileSystem
  // on a file system that ignores case.
  bool IgnoresCase() const { return ignoreCase_; }
  // Whether root's own entry of that name (under the model's NameRule) is a plain file.
  bool IsFileAtTop(std::u16string_view name) const;
  // The name of root's entry of that name under the model's NameRule, as the folder lists it;
  // empty when there is none.
  std::u16string_view NameAtTop(std::u16string_view name) const;
  // Whether root holds an entry that the file system would take for name (SameEntryName).
  bool TakenAtTop(std::u16string_view name) const;
  // False only when the model knows that root + separator + name names nothing, on any
  // platform the tool runs on (whose file systems may ignore the case of letters): then a move
  // or delete of it fails without changing anything. A model gone stale says "may".
  bool MayExistAtTop(std::u16string_view name) const;
  // Whether directory (a folder of the tree, spelled as the search spells it), as last listed,
  // holds an entry that the file system could take for name. False for a folder not listed now.
  bool Holds(const std::u16string& directory, std::u16string_view name) const;
  // Whether directory (as above), as last listed, holds a plain file the model's NameRule takes
  // for name.
  bool HoldsFile(const std::u16string& directory, std::u16string_view name) const;

  // Played at the top of root: a file put at name, moved from one name to another, deleted. A
  // move or delete acts on the entry of that name under the model's NameRule; an added file
  // takes the name as given, unless an entry already holds it.
  void PlayAdd(std::u16string_view name);
  void PlayMove(std::u16string_view from, std::u16string_view to);
  void PlayDelete(std::u16string_view name);

  // Made on disk: a file just created at directory + separator + name (directory as above).
  void FileCreated(const std::u16string& directory, std::u16string_view name);
  // A successful MoveNoReplace(root + separator + from, root + separator + to).
  void Moved(std::u16string_view from, std::u16string_view to);
  // A successful DeleteFile(root + separator + name).
  void Deleted(std::u16string_view name);
  // Anything else that may have changed the tree: all of it is listed again at the next search.
  void Invalidate();

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kRoot = 0;  // the root's folder

  enum class Kind { kFile, kFolder, kFolderLink };
  // Entries are never deleted (one that goes is retired, a move adds a new one), so their names
  // stay where they are and the maps can hold views of them.
  struct Entry {
    std::u16string name;
    uint32_t parent;        // the folder that holds it
    uint32_t folder;        // its own folder where the walk goes below it, else kNone
    uint32_t nextSameName;  // the next entry of this name, live or retired
    uint32_t nextSameFold;  // root's entries only: the next one of the same FoldedHash
    Kind kind;
    bool live;
  };
  enum class Listing { kDue, kListed, kFailed, kGone };
  struct Folder {
    std::u16string path;  // as the search spells it
    uint32_t entry;       // its entry in its parent; kNone for the root
    Listing listing;
    std::vector<uint32_t> children;  // live and retired, in no particular order
  };
  struct NameInfo {
    uint32_t live = 0;       // live entries of that name, at every depth
    uint32_t first = kNone;  // the chain of entries of that name
    uint32_t top = kNone;    // root's live entry of that name
  };

  // Lists every folder that is due, in the order a search would list them.
  void ListWhatIsDue();
  void ListDueBelow(uint32_t folder);
  void List(uint32_t folder);
  uint32_t AddEntry(uint32_t folder, std::u16string name, Kind kind);
  void Retire(uint32_t entry);
  uint32_t NewFolder(uint32_t entry, std::u16string path);
  void MarkDue(uint32_t folder);
  uint32_t FolderOf(const std::u16string& directory) const;
  uint32_t TopEntry(std::u16string_view name) const;
  // Root's live entry of that name under the NameRule: its own name first, else one the file
  // system takes for it.
  uint32_t TopEntryByRule(std::u16string_view name) const;
  std::u16string PathOf(uint32_t entry) const;
  bool Fits(uint32_t entry, const NameTest& test, std::u16string_view pattern) const;
  // Calls visit(info) for every name with live entries that passes test, visit(entry) for every
  // live entry of such a name; both stop at the first visit that returns false.
  template <typename Visit>
  void ForEachPassingName(const NameTest& test, Visit visit) const;
  template <typename Visit>
  void ForEachPassing(const NameTest& test, Visit visit) const;
  // Whether entry a comes before entry b in the order of the walk.
  bool WalkedBefore(uint32_t a, uint32_t b) const;

  FileSystem& fs_;
  RecordFolder recordFolder_;  // at the top of the tree
  std::deque<Entry> entries_;
  std::deque<Folder> folders_;
  std::unordered_map<std::u16string_view, uint32_t> folderByPath_;
  std::unordered_map<std::u16string_view, NameInfo> names_;
  // Root's own entries by the hash of their name in upper case, for the questions of a name in
  // any case; the names beyond ASCII also apart, which a file system may match otherwise.
  std::unordered_map<uint64_t, uint32_t> topByFold_;
  std::vector<uint32_t> topNonAscii_;
  // Where names are taken as a file system that ignores case takes them: the live entries, at
  // every depth, by their name with ASCII letters in upper case.
  bool ignoreCase_;
  std::unordered_map<std::u16string, uint32_t> liveByFold_;
  uint32_t live_ = 0;
  uint32_t due_ = 0;  // folders due to be listed
};

}  // namespace tavro
