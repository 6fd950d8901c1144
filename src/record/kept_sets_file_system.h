// A file system that shows each kept set's patch files where a set's own files are looked for,
// below .tavropatch/sets/<number>/, although they are held there in one file
// (KeptStore::KeepSetFiles). The readers of a kept set (the rebuild of a take-back, the search
// for an older version, the checker) list and read the set's folder through this as through any
// folder; everything else goes to the file system it wraps.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/forwarding_file_system.h"
#include "record/run_record.h"

namespace tavro {

class KeptSetsFileSystem final : public ForwardingFileSystem {
 public:
  // setsFolder: KeptStore::SetsFolder() of the game. inner must outlive this object.
  KeptSetsFileSystem(FileSystem& inner, const std::u16string& setsFolder);

  // Whether the patch files kept in setFolder can be read: false, with why, when their one file
  // is there but cannot be read or is not of the tool's making. A set kept file by file has
  // none and is readable.
  bool SetReadable(const std::u16string& setFolder, std::u16string* why);

  // A set's folder, and its folders below, list its patch files beside what the folder holds on
  // the disk, and never the one file that holds them; those files read as they were kept.
  // A damaged set's folder fails to list, with why (SetReadable) as its reason.
  FileStatus ListDirectory(const std::u16string& path, std::vector<DirEntry>* entries) override;
  ReadResult ReadWholeFile(const std::u16string& path, std::string* bytes) override;
  ReadResult ReadInPieces(const std::u16string& path,
                          const std::function<void(std::string_view)>& take) override;

 private:
  struct Set {
    bool loaded = false;
    bool damaged = false;
    std::u16string why;
    std::vector<KeptPatchFile> files;
    // The one file's text, held from the first read of a patch file until each was read: the
    // readers read each once, and a listing alone (a rebuild given the set's patch files read
    // already) holds none of it. A read after that loads it again.
    std::string text;
    std::vector<bool> read;
    size_t unread = 0;
  };
  // The set whose folder path is or lies below, loaded, with path relative to that folder
  // (empty for the folder itself); null for a path below no set's folder.
  Set* SetOf(const std::u16string& path, std::u16string* setFolder, std::u16string* relative);
  void Load(const std::u16string& setFolder, Set& set, bool keepText);
  // The index of the kept file at relative, or -1.
  static ptrdiff_t Find(const Set& set, const std::u16string& relative);
  bool Take(const std::u16string& path, std::string* bytes, ReadResult* status);

  std::u16string setsFolder_;           // with a separator at its end
  std::map<std::u16string, Set> sets_;  // by the set folder's name
};

}  // namespace tavro
