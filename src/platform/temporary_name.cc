#include "platform/temporary_name.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

namespace tavro {
namespace {

constexpr std::u16string_view kPrefix = u".tavro-";
constexpr std::u16string_view kSuffix = u".tmp";
constexpr size_t kDigits = 8;

// FNV-1a over the name's code units: stable across runs and builds, which a settling run needs.
uint32_t NameNumber(std::u16string_view name) {
  uint32_t hash = 2166136261u;
  for (const char16_t unit : name) {
    hash = (hash ^ (unit & 0xFFu)) * 16777619u;
    hash = (hash ^ (unit >> 8)) * 16777619u;
  }
  return hash;
}

}  // namespace

std::u16string TemporaryFileName(std::u16string_view targetName, int attempt) {
  // Each attempt steps through the numbers by an odd constant, so 100 attempts give 100 names.
  const uint32_t number = NameNumber(targetName) + static_cast<uint32_t>(attempt) * 0x9E3779B9u;
  std::u16string name(kPrefix);
  for (size_t shift = (kDigits - 1) * 4;; shift -= 4) {
    name += u"0123456789abcdef"[(number >> shift) & 0xFu];
    if (shift == 0) break;
  }
  name += kSuffix;
  return name;
}

bool IsTemporaryFileName(std::u16string_view name) {
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  const std::u16string_view digits = name.substr(kPrefix.size(), kDigits);
  return std::all_of(digits.begin(), digits.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
  });
}

std::u16string TemporaryPathBeside(std::u16string_view target, int attempt) {
  const size_t separator = target.find_last_of(u"/\\");
  const size_t nameStart = separator == std::u16string_view::npos ? 0 : separator + 1;
  std::u16string path(target.substr(0, nameStart));
  path += TemporaryFileName(target.substr(nameStart), attempt);
  return path;
}

bool RemoveTemporaryFilesBeside(FileSystem& fs, const std::vector<std::u16string>& targets,
                                std::u16string* notRemoved, std::u16string* reason) {
  // The folder, with the separator that ends it, -> the temporary names of its targets.
  std::map<std::u16string, std::set<std::u16string>> folders;
  for (const std::u16string& target : targets) {
    const size_t separator = target.find_last_of(u"/\\");
    if (separator == std::u16string::npos) continue;
    std::set<std::u16string>& names = folders[target.substr(0, separator + 1)];
    const std::u16string_view name = std::u16string_view(target).substr(separator + 1);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      names.insert(TemporaryFileName(name, attempt));
    }
  }
  bool allRemoved = true;
  std::vector<DirEntry> entries;
  for (const auto& [folder, names] : folders) {
    if (!fs.ListDirectory(folder.substr(0, folder.size() - 1), &entries)) continue;
    for (const DirEntry& entry : entries) {
      if (entry.isDirectory || names.count(entry.name) == 0) continue;
      const FileStatus deleted = fs.DeleteFile(folder + entry.name);
      if (deleted) continue;
      if (allRemoved && notRemoved != nullptr) *notRemoved = folder + entry.name;
      if (allRemoved && reason != nullptr) *reason = deleted.reason;
      allRemoved = false;
    }
  }
  return allRemoved;
}

}  // namespace tavro
