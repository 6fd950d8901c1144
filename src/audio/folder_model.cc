#include "audio/folder_model.h"

#include "base/string_util.h"
#include "platform/path.h"
#include "search/file_search.h"

namespace tavro {

FolderModel::FolderModel(FileSystem& fs, std::u16string root)
    : fs_(fs), root_(std::move(root)), ignoreCase_(fs.NamesIgnoreCase()) {
  if (root_.empty()) return;
  std::vector<DirEntry> entries;
  if (!fs_.ListDirectory(root_, &entries)) return;
  for (const DirEntry& entry : entries) {
    if (IsPassedOver(entry.name)) continue;
    const Kind kind = entry.isDirectoryLink ? Kind::kLink
                      : entry.isDirectory   ? Kind::kFolder
                                            : Kind::kFile;
    top_[entry.name] = kind;
    ++topFolded_[Folded(entry.name)];
    if (kind == Kind::kFolder) ListBelow(root_ + std::u16string(kSeparator) + entry.name);
  }
}

void FolderModel::ListBelow(const std::u16string& directory) {
  std::vector<DirEntry> entries;
  if (!fs_.ListDirectory(directory, &entries)) return;
  for (const DirEntry& entry : entries) {
    if (IsPassedOver(entry.name)) continue;
    const std::u16string path = directory + std::u16string(kSeparator) + entry.name;
    ++deepNames_[entry.name];
    deepPaths_.push_back(path);
    if (entry.isDirectory && !entry.isDirectoryLink) ListBelow(path);
  }
}

std::u16string FolderModel::Folded(std::u16string_view name) const {
  std::u16string folded(name);
  if (ignoreCase_) {
    for (char16_t& c : folded) c = UpperAscii(c);
  }
  return folded;
}

bool FolderModel::Finds(std::u16string_view pattern) const {
  if (pattern == u"*.*") return !top_.empty() || !deepPaths_.empty();
  const bool leadingStar = !pattern.empty() && pattern.front() == u'*';
  const std::u16string_view tail = leadingStar ? pattern.substr(1) : pattern;
  // A pattern that reaches over a separator is matched against whole paths (rare); any other
  // is a test of entry names alone.
  if (tail.find(kPathSeparator) != std::u16string_view::npos) {
    for (const auto& [name, kind] : top_) {
      if (MatchesPattern(root_ + std::u16string(kSeparator) + name, pattern)) return true;
    }
    for (const std::u16string& path : deepPaths_) {
      if (MatchesPattern(path, pattern)) return true;
    }
    return false;
  }
  if (leadingStar) {
    for (const auto& [name, kind] : top_) {
      if (EndsWith(name, tail)) return true;
    }
    for (const auto& [name, count] : deepNames_) {
      if (EndsWith(name, tail)) return true;
    }
    return false;
  }
  const std::u16string name(pattern);
  return top_.count(name) != 0 || deepNames_.count(name) != 0;
}

bool FolderModel::IsFileAtTop(std::u16string_view name) const {
  const auto found = top_.find(std::u16string(name));
  return found != top_.end() && found->second == Kind::kFile;
}

bool FolderModel::TakenAtTop(std::u16string_view name) const {
  const auto found = topFolded_.find(Folded(name));
  return found != topFolded_.end() && found->second > 0;
}

void FolderModel::Add(std::u16string_view name) {
  if (top_.emplace(name, Kind::kFile).second) ++topFolded_[Folded(name)];
}

void FolderModel::Move(std::u16string_view from, std::u16string_view to) {
  Remove(from);
  Add(to);
}

void FolderModel::Remove(std::u16string_view name) {
  if (top_.erase(std::u16string(name)) != 0) --topFolded_[Folded(name)];
}

}  // namespace tavro
