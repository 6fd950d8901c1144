#include "search/tree_model.h"

#include <algorithm>
#include <utility>

#include "base/string_util.h"
#include "platform/entry_order.h"
#include "platform/path.h"
#include "search/entry_names.h"

namespace tavro {
namespace {

// A name as SameEntryName compares it on a file system that ignores case: two names are one
// exactly when these are equal.
std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = UpperAscii(c);
  return folded;
}

}  // namespace

TreeModel::TreeModel(FileSystem& fs, std::u16string root, RecordFolder recordFolder,
                     NameRule nameRule)
    : fs_(fs),
      recordFolder_(recordFolder),
      ignoreCase_(nameRule == NameRule::kAsFileSystem && fs.NamesIgnoreCase()) {
  NewFolder(kNone, std::move(root));
  ListWhatIsDue();
}

uint32_t TreeModel::NewFolder(uint32_t entry, std::u16string path) {
  const auto index = static_cast<uint32_t>(folders_.size());
  folders_.push_back({std::move(path), entry, Listing::kDue, {}});
  folderByPath_.insert_or_assign(folders_.back().path, index);
  ++due_;
  return index;
}

void TreeModel::MarkDue(uint32_t folder) {
  Listing& listing = folders_[folder].listing;
  if (listing != Listing::kListed && listing != Listing::kFailed) return;
  listing = Listing::kDue;
  ++due_;
}

void TreeModel::Invalidate() {
  for (uint32_t folder = 0; folder < folders_.size(); ++folder) MarkDue(folder);
}

void TreeModel::ListWhatIsDue() {
  if (due_ > 0) ListDueBelow(kRoot);
}

void TreeModel::ListDueBelow(uint32_t folder) {
  if (due_ == 0) return;
  if (folders_[folder].listing == Listing::kDue) {
    List(folder);
    return;
  }
  // The folders below, in the order the walk goes below them.
  std::vector<uint32_t> below;
  for (uint32_t child : folders_[folder].children) {
    if (entries_[child].live && entries_[child].folder != kNone) below.push_back(child);
  }
  std::sort(below.begin(), below.end(), [this](uint32_t a, uint32_t b) {
    return EntryNameLess(entries_[a].name, entries_[b].name);
  });
  for (uint32_t child : below) ListDueBelow(entries_[child].folder);
}

void TreeModel::List(uint32_t folder) {
  Folder& listed = folders_[folder];
  --due_;
  // What was known of the folder goes, but a folder below it that the new listing gives again
  // keeps what is known below it: a search would walk the listings it took there again.
  std::unordered_map<std::u16string_view, uint32_t> known;
  std::vector<uint32_t> old;
  old.swap(listed.children);
  for (uint32_t entry : old) {
    if (!entries_[entry].live) continue;
    if (entries_[entry].kind == Kind::kFolder) {
      known.emplace(entries_[entry].name, entry);
    } else {
      Retire(entry);
    }
  }
  std::vector<DirEntry> listing;
  // An empty path would be the file system's root.
  const bool ok = !listed.path.empty() && fs_.ListDirectory(listed.path, &listing);
  listed.listing = ok ? Listing::kListed : Listing::kFailed;
  // Root's listing is most of the tree where it is big (an audio folder); below it the maps grow
  // as they will, since a reserve for every folder would rehash them every time.
  if (folder == kRoot) {
    names_.reserve(listing.size());
    topByFold_.reserve(listing.size());
  }
  const RecordFolder recordFolder = folder == kRoot ? recordFolder_ : RecordFolder::kSearched;
  ForEachWalkedEntry(listing, recordFolder, [&](DirEntry& dirEntry, bool enter) {
    if (enter) {
      const auto same = known.find(dirEntry.name);
      if (same != known.end()) {
        const uint32_t kept = same->second;
        known.erase(same);
        listed.children.push_back(kept);
        ListDueBelow(entries_[kept].folder);
        return;
      }
    }
    const Kind kind = enter                      ? Kind::kFolder
                      : dirEntry.isDirectoryLink ? Kind::kFolderLink
                                                 : Kind::kFile;
    const uint32_t entry = AddEntry(folder, std::move(dirEntry.name), kind);
    if (!enter) return;
    entries_[entry].folder = NewFolder(entry, JoinPath(listed.path, entries_[entry].name));
    List(entries_[entry].folder);
  });
  for (const auto& [name, entry] : known) Retire(entry);
}

uint32_t TreeModel::AddEntry(uint32_t folder, std::u16string name, Kind kind) {
  const auto index = static_cast<uint32_t>(entries_.size());
  entries_.push_back({std::move(name), folder, kNone, kNone, kNone, kind, true});
  Entry& entry = entries_.back();
  NameInfo& info = names_[entry.name];
  entry.nextSameName = info.first;
  info.first = index;
  ++info.live;
  ++live_;
  if (ignoreCase_) ++liveByFold_[Folded(entry.name)];
  folders_[folder].children.push_back(index);
  if (folder == kRoot) {
    info.top = index;
    const auto [fold, added] = topByFold_.try_emplace(FoldedHash(entry.name), index);
    if (!added) {
      entry.nextSameFold = fold->second;
      fold->second = index;
    }
    if (!IsAscii(entry.name)) topNonAscii_.push_back(index);
  }
  return index;
}

void TreeModel::Retire(uint32_t index) {
  Entry& entry = entries_[index];
  if (!entry.live) return;
  entry.live = false;
  --live_;
  NameInfo& info = names_.find(entry.name)->second;
  --info.live;
  if (info.top == index) info.top = kNone;
  if (ignoreCase_) {
    const auto fold = liveByFold_.find(Folded(entry.name));
    if (--fold->second == 0) liveByFold_.erase(fold);
  }
  if (entry.folder == kNone) return;
  Folder& folder = folders_[entry.folder];
  if (folder.listing == Listing::kDue) --due_;
  folder.listing = Listing::kGone;
  const auto byPath = folderByPath_.find(folder.path);
  if (byPath != folderByPath_.end() && byPath->second == entry.folder) folderByPath_.erase(byPath);
  for (uint32_t child : folder.children) Retire(child);
}

uint32_t TreeModel::FolderOf(const std::u16string& directory) const {
  const auto found = folderByPath_.find(directory);
  return found == folderByPath_.end() ? kNone : found->second;
}

uint32_t TreeModel::TopEntry(std::u16string_view name) const {
  const auto found = names_.find(name);
  return found == names_.end() ? kNone : found->second.top;
}

uint32_t TreeModel::TopEntryByRule(std::u16string_view name) const {
  const uint32_t exact = TopEntry(name);
  if (exact != kNone || !ignoreCase_) return exact;
  const auto fold = topByFold_.find(FoldedHash(name));
  if (fold == topByFold_.end()) return kNone;
  for (uint32_t entry = fold->second; entry != kNone; entry = entries_[entry].nextSameFold) {
    if (entries_[entry].live && SameEntryName(fs_, entries_[entry].name, name)) return entry;
  }
  return kNone;
}

std::u16string TreeModel::PathOf(uint32_t entry) const {
  return JoinPath(folders_[entries_[entry].parent].path, entries_[entry].name);
}

template <typename Visit>
void TreeModel::ForEachPassingName(const NameTest& test, Visit visit) const {
  if (test.kind == NameTest::Kind::kEquals) {
    const auto found = names_.find(test.text);
    if (found != names_.end() && found->second.live > 0) visit(found->second);
    return;
  }
  for (const auto& [name, info] : names_) {
    if (info.live > 0 && (test.kind == NameTest::Kind::kEvery || EndsWith(name, test.text)) &&
        !visit(info)) {
      return;
    }
  }
}

template <typename Visit>
void TreeModel::ForEachPassing(const NameTest& test, Visit visit) const {
  ForEachPassingName(test, [&](const NameInfo& info) {
    for (uint32_t entry = info.first; entry != kNone; entry = entries_[entry].nextSameName) {
      if (entries_[entry].live && !visit(entry)) return false;
    }
    return true;
  });
}

bool TreeModel::Finds(std::u16string_view pattern) {
  ListWhatIsDue();
  const NameTest test = NameTestOf(pattern);
  if (test.kind == NameTest::Kind::kEvery) return live_ > 0;
  if (ignoreCase_ && test.kind == NameTest::Kind::kEquals && !test.pathToo) {
    return liveByFold_.count(Folded(test.text)) != 0;
  }
  bool found = false;
  if (!test.pathToo) {
    // The name decides: a name with a live entry is enough, whichever entry it is.
    ForEachPassingName(test, [&](const NameInfo&) {
      found = true;
      return false;
    });
    return found;
  }
  ForEachPassing(test, [&](uint32_t entry) {
    found = MatchesPattern(PathOf(entry), pattern);
    return !found;
  });
  return found;
}

bool TreeModel::WalkedBefore(uint32_t a, uint32_t b) const {
  // A search gives a folder's entries in listing order, and a folder after everything below
  // it: what tells two entries apart is where their ways down from the root part.
  if (a == b) return false;
  const auto up = [this](uint32_t entry) { return folders_[entries_[entry].parent].entry; };
  const auto depth = [&](uint32_t entry) {
    size_t levels = 0;
    for (; entry != kNone; entry = up(entry)) ++levels;
    return levels;
  };
  size_t depthA = depth(a);
  size_t depthB = depth(b);
  uint32_t x = a;
  uint32_t y = b;
  for (; depthA > depthB; --depthA) x = up(x);
  if (x == b) return true;  // b is a folder a lies below
  for (; depthB > depthA; --depthB) y = up(y);
  if (y == a) return false;
  while (up(x) != up(y)) {
    x = up(x);
    y = up(y);
  }
  return EntryNameLess(entries_[x].name, entries_[y].name);
}

void TreeModel::Search(std::u16string_view pattern, std::vector<std::u16string>* results) {
  ListWhatIsDue();
  const NameTest test = NameTestOf(pattern);
  std::vector<uint32_t> fits;
  ForEachPassing(test, [&](uint32_t entry) {
    if (!test.pathToo || MatchesPattern(PathOf(entry), pattern)) fits.push_back(entry);
    return true;
  });
  std::sort(fits.begin(), fits.end(),
            [this](uint32_t a, uint32_t b) { return WalkedBefore(a, b); });
  for (uint32_t entry : fits) results->push_back(PathOf(entry));
}

bool TreeModel::IsFileAtTop(std::u16string_view name) const {
  const uint32_t entry = TopEntryByRule(name);
  return entry != kNone && entries_[entry].kind == Kind::kFile;
}

std::u16string_view TreeModel::NameAtTop(std::u16string_view name) const {
  const uint32_t entry = TopEntryByRule(name);
  return entry == kNone ? std::u16string_view() : std::u16string_view(entries_[entry].name);
}

bool TreeModel::TakenAtTop(std::u16string_view name) const {
  const auto fold = topByFold_.find(FoldedHash(name));
  if (fold == topByFold_.end()) return false;
  for (uint32_t entry = fold->second; entry != kNone; entry = entries_[entry].nextSameFold) {
    if (entries_[entry].live && SameEntryName(fs_, entries_[entry].name, name)) return true;
  }
  return false;
}

bool TreeModel::MayExistAtTop(std::u16string_view name) const {
  // Beyond ASCII a file system may also take differently composed characters for the same, of
  // another length: such a name is never judged.
  if (folders_[kRoot].listing != Listing::kListed || !IsPlainName(name) || !IsAscii(name)) {
    return true;
  }
  const auto fold = topByFold_.find(FoldedHash(name));
  if (fold != topByFold_.end()) {
    for (uint32_t entry = fold->second; entry != kNone; entry = entries_[entry].nextSameFold) {
      if (entries_[entry].live && MayBeSameName(entries_[entry].name, name)) return true;
    }
  }
  for (uint32_t entry : topNonAscii_) {
    if (entries_[entry].live && MayBeSameName(entries_[entry].name, name)) return true;
  }
  return false;
}

bool TreeModel::Holds(const std::u16string& directory, std::u16string_view name) const {
  const uint32_t folder = FolderOf(directory);
  if (folder == kNone || folders_[folder].listing != Listing::kListed) return false;
  const bool ignoreCase = fs_.NamesIgnoreCase();
  for (uint32_t entry : folders_[folder].children) {
    const Entry& held = entries_[entry];
    if (held.live && (held.name == name || (ignoreCase && MayBeSameName(held.name, name)))) {
      return true;
    }
  }
  return false;
}

bool TreeModel::HoldsFile(const std::u16string& directory, std::u16string_view name) const {
  const uint32_t folder = FolderOf(directory);
  if (folder == kNone || folders_[folder].listing != Listing::kListed) return false;
  for (uint32_t entry : folders_[folder].children) {
    const Entry& held = entries_[entry];
    if (held.live && held.kind == Kind::kFile &&
        (held.name == name || (ignoreCase_ && SameEntryName(fs_, held.name, name)))) {
      return true;
    }
  }
  return false;
}

void TreeModel::PlayAdd(std::u16string_view name) {
  if (TopEntryByRule(name) == kNone) AddEntry(kRoot, std::u16string(name), Kind::kFile);
}

void TreeModel::PlayMove(std::u16string_view from, std::u16string_view to) {
  PlayDelete(from);
  PlayAdd(to);
}

void TreeModel::PlayDelete(std::u16string_view name) {
  const uint32_t entry = TopEntryByRule(name);
  if (entry != kNone) Retire(entry);
}

void TreeModel::FileCreated(const std::u16string& directory, std::u16string_view name) {
  const uint32_t folder = FolderOf(directory);
  // A folder that could not be listed shows no entries to a search, new ones included; one
  // due to be listed will show the file then.
  if (folder == kNone || folders_[folder].listing != Listing::kListed ||
      IsPassedOver(name, folder == kRoot ? recordFolder_ : RecordFolder::kSearched)) {
    return;
  }
  bool sameButForCase = false;
  for (uint32_t entry : folders_[folder].children) {
    const Entry& held = entries_[entry];
    if (!held.live) continue;
    if (held.name == name) return;
    sameButForCase = sameButForCase || MayBeSameName(held.name, name);
  }
  // A file system that ignores case may have given the new file the name of an entry that
  // differs in case only: such a folder is listed anew.
  if (sameButForCase) {
    MarkDue(folder);
  } else {
    AddEntry(folder, std::u16string(name), Kind::kFile);
  }
}

void TreeModel::Moved(std::u16string_view from, std::u16string_view to) {
  if (folders_[kRoot].listing == Listing::kDue) return;
  const uint32_t source = TopEntry(from);
  // Only a plain file moved between plain names is followed; anything else is listed anew.
  if (!IsPlainName(from) || !IsPlainName(to) || source == kNone ||
      entries_[source].kind != Kind::kFile || TopEntry(to) != kNone) {
    Invalidate();
    return;
  }
  Retire(source);
  AddEntry(kRoot, std::u16string(to), Kind::kFile);
}

void TreeModel::Deleted(std::u16string_view name) {
  if (folders_[kRoot].listing == Listing::kDue) return;
  const uint32_t entry = TopEntry(name);
  if (!IsPlainName(name) || entry == kNone || entries_[entry].kind != Kind::kFile) {
    Invalidate();
    return;
  }
  Retire(entry);
}

}  // namespace tavro
