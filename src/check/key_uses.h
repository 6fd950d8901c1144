// The keys a patch set changes, gathered line by line over all its patch files, and the warnings
// for a key of a game file that a second fix changes too (the later fix undoes the earlier one's
// line, which is rarely what its author meant) and for a key that a set applied to the game
// changed already (the set applied last wins there, whichever its author meant to win).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/diagnostics.h"
#include "patch/patch_file.h"
#include "platform/file_system.h"
#include "record/set_versions.h"

namespace tavro {

class KeyUses {
 public:
  // The operation line step of patchFile, whose header names gameFileName, changes its key in
  // gameFile: the copy the line was applied to, or the header's name without a game folder.
  // Nothing with a key size other than 1 or 2, with which no key is known. keyColumn: where the
  // key starts on its line, where the warnings point.
  void Note(const std::u16string& patchFile, std::u16string_view gameFileName,
            std::u16string_view gameFile, const PatchStep& step, int32_t keyTokenCount,
            uint32_t keyColumn);

  // A warning at every use of a key by a fix other than the first fix that changed it.
  void ReportChangedTwice(Diagnostics* out) const;

  // The keys a set applied to the game changed, and the folder it was applied from.
  struct AppliedSet {
    std::u16string patchDirectory;
    std::vector<ChangedKey> keys;
  };
  // A warning at every line that changes a key an applied set changed in the game file its
  // header names too (the two names compared as the tool compares entry names), naming the last
  // such set: applied is oldest first.
  void ReportChangedByApplied(const ReadableFileSystem& fs, const std::vector<AppliedSet>& applied,
                              Diagnostics* out) const;

 private:
  // A line that changes a key. A big patch changes a hundred thousand keys, so the uses are
  // kept as plain records over one text buffer and compared once, sorted, at the end.
  struct KeyUse {
    size_t hash;
    size_t keyStart;  // in keyTexts_: the game file's number, a NUL and the key
    uint32_t keyLength;
    uint32_t fix;        // in fixIds_
    uint32_t patchFile;  // in patchFiles_
    uint32_t line;
    uint32_t column;
  };
  std::vector<KeyUse> keyUses_;
  std::u16string keyTexts_;
  std::vector<std::u16string> fixIds_;
  std::vector<std::u16string> patchFiles_;
  std::vector<std::u16string> gameFileNames_;  // by patch file: the name its header gives
  std::unordered_map<std::u16string, size_t> keyFileIds_;  // the game files lines changed
  std::u16string lastKeyFile_;
  size_t lastKeyFileId_ = 0;
};

}  // namespace tavro
