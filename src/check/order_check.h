// Two warnings about which patch files a run takes and in what order: files below the patch folder
// whose names look meant for patch files but that the run passes over, and patch files whose
// numbers suggest an order the run does not follow (it compares names as text: "patch10" comes
// before "patch2").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/diagnostics.h"
#include "platform/file_system.h"

namespace tavro {

// The order a person sorts names in: as the folders list them (platform/entry_order.h), except
// that where both names have digits at the same place, the runs of digits compare as numbers
// ("patch2" before "patch10"). Names that differ in no number keep the listing's order.
bool NaturalNameLess(std::u16string_view a, std::u16string_view b);

// A warning at line 1 of every file below patchDirectory that the run does not pick
// (patchFiles, FindPatchFiles' list) though its name looks meant for a patch file.
void ReportFilesNotPicked(FileSystem& fs, const std::u16string& patchDirectory,
                          const std::vector<std::u16string>& patchFiles, Diagnostics* out);

// A patch file of the run and the game files it changes, as the findings name them.
struct OrderedPatchFile {
  std::u16string path;
  std::vector<std::u16string> gameFiles;
};
// Whether two game files of OrderedPatchFile may be one file.
using SameGameFile = std::function<bool(std::u16string_view, std::u16string_view)>;

// One warning, at line 1 of the first patch file (in the run's order, files) that the run applies
// before one that a person would put ahead of it and that changes one of its game files too.
void ReportPatchFileOrder(const std::u16string& patchDirectory,
                          const std::vector<OrderedPatchFile>& files,
                          const SameGameFile& sameGameFile, Diagnostics* out);

}  // namespace tavro
