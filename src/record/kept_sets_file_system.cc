/*
 * Presents each kept set's single bundle file as the set's separate patch files. Paths are
 * normalized and matched against the sets folder, and SetOf finds the set by its folder name,
 * loading and caching one Set per name the first time it is seen. ListDirectory merges the bundled
 * paths into the disk listing and hides the bundle. Reads of a bundled path go through Take, which
 * loads the text on the first read, hands out slices, and releases the text once every file has
 * been read. Any other path goes to the inner file system.
 */
#include "record/kept_sets_file_system.h"

#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "platform/entry_order.h"
#include "platform/overlay_file_system.h"
#include "platform/path.h"
#include "record/kept_store.h"

namespace tavro {

// Paths are compared as the overlay writes them: a game folder given with a separator at its end
// gives paths with a doubled one, which the overlay passes on with a single one.
KeptSetsFileSystem::KeptSetsFileSystem(FileSystem& inner, const std::u16string& setsFolder)
    : ForwardingFileSystem(inner), setsFolder_(OverlayFileSystem::Normalize(setsFolder)) {
  // The trailing separator makes starts_with match only paths below the folder, never a sibling
  // folder whose name merely begins with the same letters.
  setsFolder_ += kSeparator;
}

KeptSetsFileSystem::Set* KeptSetsFileSystem::SetOf(const std::u16string& given,
                                                   std::u16string* setFolder,
                                                   std::u16string* relative) {
  const std::u16string path = OverlayFileSystem::Normalize(given);
  if (!path.starts_with(setsFolder_)) return nullptr;
  // For the set folder itself nameEnd is npos, so substr takes the rest of the path as the name
  // and relative stays empty.
  const size_t nameEnd = path.find(kPathSeparator, setsFolder_.size());
  const std::u16string name = path.substr(setsFolder_.size(), nameEnd - setsFolder_.size());
  // The sets folder itself names no set.
  if (name.empty()) return nullptr;
  *setFolder = setsFolder_ + name;
  *relative = nameEnd == std::u16string::npos ? std::u16string() : path.substr(nameEnd + 1);
  // operator[] adds an unloaded Set on first sight; once loaded, even as damaged, it is not loaded
  // again here.
  Set& set = sets_[name];
  if (!set.loaded) Load(*setFolder, set, false);
  return &set;
}

void KeptSetsFileSystem::Load(const std::u16string& setFolder, Set& set, bool keepText) {
  // Resets everything, so a reload from Take also resets the read flags and the unread count.
  set = Set();
  set.loaded = true;
  const std::u16string path = JoinPath(setFolder, kKeptPatchFilesName);
  // A listing needs the paths only: the text is read in pieces and not held.
  KeptPatchFilesParser parser;
  const ReadResult read =
      keepText ? Inner().ReadWholeFile(path, &set.text)
               : Inner().ReadInPieces(path, [&](std::string_view piece) { parser.Feed(piece); });
  const ReadStatus status = read.status;
  if (status == ReadStatus::kCannotOpen) {
    // Not there: a set kept file by file (or none at all). There and not readable: damaged.
    std::vector<DirEntry> entries;
    Inner().ListDirectory(setFolder, &entries);
    const bool there = std::any_of(entries.begin(), entries.end(), [](const DirEntry& entry) {
      return entry.name == kKeptPatchFilesName;
    });
    // No bundle and no damage: the set has no kept files, and listings and reads fall through to
    // the disk.
    if (!there) return;
  }
  std::string error;
  if (status != ReadStatus::kOk) {
    set.damaged = true;
    set.why = u"'" + path + u"' cannot be read: " + read.failure.reason;
  } else if (keepText ? !ParseKeptPatchFiles(set.text, &set.files, &error)
                      : !parser.Finish(&set.files, &error)) {
    set.damaged = true;
    set.why = u"'" + path + u"' is not a file of this tool: " + Utf8ToUtf16(error);
  }
  set.read.assign(set.files.size(), false);
  set.unread = set.files.size();
  // Text is kept only when a read will slice it.
  if (!keepText || set.damaged || set.unread == 0) std::string().swap(set.text);
}

ptrdiff_t KeptSetsFileSystem::Find(const Set& set, const std::u16string& relative) {
  for (size_t i = 0; i < set.files.size(); ++i) {
    if (set.files[i].path == relative) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

bool KeptSetsFileSystem::SetReadable(const std::u16string& setFolder, std::u16string* why) {
  std::u16string folder, relative;
  Set* set = SetOf(setFolder, &folder, &relative);
  if (set == nullptr || !set->damaged) return true;
  *why = set->why;
  return false;
}

FileStatus KeptSetsFileSystem::ListDirectory(const std::u16string& path,
                                             std::vector<DirEntry>* entries) {
  std::u16string setFolder, relative;
  Set* set = SetOf(path, &setFolder, &relative);
  const FileStatus listed = Inner().ListDirectory(path, entries);
  if (set == nullptr) return listed;
  if (set->damaged) return FileStatus::Failed(ErrorKind::kOther, set->why);
  if (relative.empty()) {
    std::erase_if(*entries,
                  [](const DirEntry& entry) { return entry.name == kKeptPatchFilesName; });
  }
  // With relative "a", prefix is "a/", and a kept "a/b/c.txt" lists as a directory entry "b".
  const std::u16string prefix = relative.empty() ? relative : relative + std::u16string(kSeparator);
  std::set<std::u16string> names;
  for (const DirEntry& entry : *entries) names.insert(entry.name);
  bool any = false;
  for (const KeptPatchFile& file : set->files) {
    if (!file.path.starts_with(prefix)) continue;
    any = true;
    const std::u16string rest = file.path.substr(prefix.size());
    const size_t separator = rest.find(kPathSeparator);
    DirEntry entry;
    entry.name = rest.substr(0, separator);
    entry.isDirectory = separator != std::u16string::npos;
    // The names set drops duplicates, both against the disk entries and among kept files sharing a
    // folder.
    if (names.insert(entry.name).second) entries->push_back(std::move(entry));
  }
  // The inner failure stands only when no kept file lies below; otherwise the listing succeeds
  // even if the folder is not on disk.
  if (!listed && !any) return listed;
  SortEntries(entries);
  return {};
}

bool KeptSetsFileSystem::Take(const std::u16string& path, std::string* bytes, ReadResult* status) {
  std::u16string setFolder, relative;
  Set* set = SetOf(path, &setFolder, &relative);
  if (set == nullptr || relative.empty()) return false;
  // Checking against the listing first avoids loading the text for a path the set does not keep.
  if (!set->damaged && Find(*set, relative) < 0) return false;
  if (!set->damaged && set->text.empty()) Load(setFolder, *set, true);
  // Found again because the reload may have read a bundle that changed on the disk.
  const ptrdiff_t index = set->damaged ? -1 : Find(*set, relative);
  // Damaged, or gone from a one file that changed on the disk since it was listed.
  if (index < 0) {
    *status = ReadResult::Failed(
        ReadStatus::kCannotOpen,
        FileStatus::Failed(ErrorKind::kOther,
                           set->damaged ? set->why : u"not among the kept patch files any more"));
    return true;
  }
  const KeptPatchFile& file = set->files[index];
  if (!set->read[index]) {
    set->read[index] = true;
    --set->unread;
  }
  // With two kept files, the first read copies its slice; the second read moves the whole text,
  // erases the bytes before its offset and cuts the result to its size.
  if (set->unread == 0) {
    // The last one read takes the text itself: the one patch file of most sets is then never
    // copied, and a big one is held once.
    *bytes = std::move(set->text);
    bytes->erase(0, file.offset);
    bytes->resize(file.size);
    std::string().swap(set->text);
  } else {
    bytes->assign(set->text, file.offset, file.size);
  }
  *status = ReadResult();
  return true;
}

ReadResult KeptSetsFileSystem::ReadWholeFile(const std::u16string& path, std::string* bytes) {
  ReadResult status;
  // False means the path is no kept patch file, so the disk is read.
  if (Take(path, bytes, &status)) return status;
  return Inner().ReadWholeFile(path, bytes);
}

ReadResult KeptSetsFileSystem::ReadInPieces(const std::u16string& path,
                                            const std::function<void(std::string_view)>& take) {
  std::string bytes;
  ReadResult status;
  if (!Take(path, &bytes, &status)) return Inner().ReadInPieces(path, take);
  // The whole file goes to take as one piece, and only on success.
  if (status.status == ReadStatus::kOk) take(bytes);
  return status;
}

}  // namespace tavro
