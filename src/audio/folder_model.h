// A folder as a search sees it, listed once and then changed only in memory: the staging plays
// its copies and moves on it to know, before it touches anything, what each step will find and
// whether it can be done.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

class FolderModel {
 public:
  // Lists root and everything below it the way SearchFiles walks it. A root that cannot be
  // listed is an empty folder that no search finds anything in.
  FolderModel(FileSystem& fs, std::u16string root);

  // Whether SearchFiles(root, pattern, recursive) would find anything now.
  bool Finds(std::u16string_view pattern) const;
  // Whether root's own entry of that name is a plain file.
  bool IsFileAtTop(std::u16string_view name) const;
  // Whether root holds an entry that the file system would take for name (in any letter case
  // where it ignores case).
  bool TakenAtTop(std::u16string_view name) const;

  // Calls visit(name) for the name of every entry listed, at any depth (a name that several
  // entries hold, once or more).
  template <typename Visit>
  void ForEachName(Visit visit) const {
    for (const auto& [name, kind] : top_) visit(std::u16string_view(name));
    for (const auto& [name, count] : deepNames_) visit(std::u16string_view(name));
  }

  // A file put at name, moved from one name to another, or deleted, at the top of root.
  void Add(std::u16string_view name);
  void Move(std::u16string_view from, std::u16string_view to);
  void Remove(std::u16string_view name);

 private:
  enum class Kind { kFile, kFolder, kLink };
  void ListBelow(const std::u16string& directory);
  std::u16string Folded(std::u16string_view name) const;

  FileSystem& fs_;
  std::u16string root_;
  bool ignoreCase_;
  std::unordered_map<std::u16string, Kind> top_;
  // Every top entry's name, folded where the file system ignores case, with how many hold it.
  std::unordered_map<std::u16string, int> topFolded_;
  // The entries below root's subfolders, which the staging never changes: their names (with
  // how many hold each) and their paths.
  std::unordered_map<std::u16string, int> deepNames_;
  std::vector<std::u16string> deepPaths_;
};

}  // namespace tavro
