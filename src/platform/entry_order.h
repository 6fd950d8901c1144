// The order in which a directory's entries are delivered, the same on every platform: by UTF-16
// code units with ASCII a-z taken as A-Z, ties broken by the raw code units (as NTFS lists them).
#pragma once

#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavro {

bool EntryNameLess(std::u16string_view a, std::u16string_view b);
void SortEntries(std::vector<DirEntry>* entries);

}  // namespace tavro
