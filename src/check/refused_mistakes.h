// The mistakes a patch set must not have for the player's run to apply it: the findings of every
// rule whose PlayerRun is kRefused (check/diagnostics.h), mistakes that would make the run change
// other lines than the author meant. The run looks for them in each patch file as its Patcher
// reads it (PatchFileInspector), with the checker's own analyses of that file, and refuses a set
// that has any before it changes anything: the checker's error and the run's refusal come from
// one rule each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/diagnostics.h"
#include "check/game_file_keys_check.h"
#include "patch/patcher.h"
#include "platform/file_system.h"

namespace tavro {

class RefusedMistakes final : public PatchFileInspector {
 public:
  // Reads the game files a patch file with a key size of 1 names through fs: each copy once,
  // however many patch files name it.
  explicit RefusedMistakes(FileSystem& fs) : fs_(fs), found_(PlayerRun::kRefused) {}

  void Inspect(const PreparedPatch& prepared, std::string_view bytes, size_t begin,
               size_t end) override;

  // Every mistake found so far, by patch file in the order they were read, and by line.
  std::vector<const Diagnostic*> Found() const { return found_.Unique(); }

 private:
  FileSystem& fs_;
  Diagnostics found_;
  SharedFirstFields gameFiles_;
};

// A mistake as the player's console tells it, on one line: "<patch file>:<line>: <text>
// [<rule>]".
std::u16string RefusalText(const Diagnostic& mistake);

}  // namespace tavro
