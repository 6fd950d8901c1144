/*
 * Converts "/"-separated test paths to the platform separator, and lists the fake file system's
 * files minus those in the record folder.
 */
#include "support/test_support.h"

#include "platform/path.h"
#include "search/file_search.h"

namespace tavro::test_support {

std::u16string P(std::u16string_view slashPath) {
  std::u16string path(slashPath);
  for (char16_t& c : path) {
    if (c == u'/') c = kPathSeparator;
  }
  return path;
}

std::vector<std::u16string> FilesOutsideRecord(const FakeFileSystem& fs) {
  // A path counts as inside the record when the folder name sits between two separators anywhere
  // in it, at any depth.
  const std::u16string marker =
      std::u16string(kSeparator) + std::u16string(kRecordFolderName) + std::u16string(kSeparator);
  std::vector<std::u16string> files;
  for (const std::u16string& file : fs.AllFiles()) {
    if (file.find(marker) == std::u16string::npos) files.push_back(file);
  }
  return files;
}

}  // namespace tavro::test_support
