// "Would a search find anything?" answered from one listing of a tree, kept in step with the
// caller's own moves and deletes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

// Answers SearchFiles(fs, root, pattern, true, ...) for "did it find anything" from one listing
// of the tree below root, instead of listing the tree anew for every search. The caller reports
// each change it makes in the tree; a change the index cannot follow exactly (or one elsewhere
// that may have reached into the tree) makes it list the tree again at the next question. It
// does not see changes made by anyone else, nor into the tree through a link.
class DirectoryIndex {
 public:
  DirectoryIndex(FileSystem& fs, std::u16string root) : fs_(fs), root_(std::move(root)) {}

  // Whether SearchFiles would find anything for pattern now.
  bool Finds(std::u16string_view pattern);

  // A successful MoveNoReplace(root + separator + from, root + separator + to).
  void Moved(std::u16string_view from, std::u16string_view to);
  // A successful DeleteFile(root + separator + name).
  void Deleted(std::u16string_view name);
  // Anything else that may have changed the tree.
  void Invalidate() { valid_ = false; }

  // False only when the index knows that root + separator + name names nothing, on any
  // platform the tool runs on (whose file systems may ignore the case of letters): then a move
  // or delete of it fails without changing anything.
  bool MayExistAtTop(std::u16string_view name);

 private:
  // Entries keep their name for good (a move adds an entry and retires the old one), so the
  // names map can hold views of them.
  struct Entry {
    uint32_t parent;  // kRoot for an entry of root itself
    std::u16string name;
    bool isFile;  // neither a directory nor a link to one
    bool removed;
  };
  static constexpr uint32_t kRoot = UINT32_MAX;
  static constexpr uint32_t kNoEntry = UINT32_MAX;

  struct NameInfo {
    uint32_t count = 0;       // live entries of that name, at every depth
    uint32_t top = kNoEntry;  // root's own entry of that name
  };

  void Build();
  // Adds the entries below directory as SearchFiles walks them; false when it cannot be listed.
  bool AddListing(const std::u16string& directory, uint32_t parent);
  uint32_t AddEntry(uint32_t parent, std::u16string name, bool isFile);
  void Retire(uint32_t entry, NameInfo& info);
  std::u16string PathOf(uint32_t entry) const;
  bool AnyPath(std::u16string_view pattern) const;
  void CountAtTop(std::u16string_view name, int delta);

  FileSystem& fs_;
  std::u16string root_;
  bool built_ = false;
  bool valid_ = false;
  bool listed_ = false;  // whether root itself could be listed
  std::deque<Entry> entries_;
  std::unordered_map<std::u16string_view, NameInfo> names_;
  // Root's own entries, all ASCII, by the hash of their name in upper case; the others apart.
  // A name whose hash is there may be there in another case (or share the hash): "may".
  std::unordered_map<uint64_t, uint32_t> topFolded_;
  std::vector<std::u16string> topNonAscii_;
  // How many of root's own entries have each name length: a name of a length none has cannot
  // be there, in whatever case.
  std::vector<uint32_t> topLengths_;
  uint32_t live_ = 0;
};

}  // namespace tavro
