// The warning for a line whose key an earlier line of the patch set renumbered: an Insert of a key
// in use moves the script's lines from its number up one, a Remove moves those after it down
// one, and a later line (of the same patch file or a later one) that names one of the moved
// numbers then finds another line than the one its number named before the set.
//
// Each script that a line renumbered keeps its numbering as a sequence of places: runs of the
// numbers it had before the set, and the lines the set put in. An Insert or a Remove splits it
// once and marks what follows as moved by that line, so a set of a hundred thousand lines costs
// about as many steps of a balanced tree, however long its scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/diagnostics.h"
#include "content/line_operations.h"

namespace tavro {

class RenumberingCheck {
 public:
  // An Insert, Replace or Remove line of a two-field key, about to be applied to gameFile (the
  // copy in hand, below the game folder): a warning at keyColumn when its number finds a line
  // an earlier line of the set moved. An Insert goes after the line numbered one below its key,
  // so that line counts; one the set put in itself is taken as the block the author writes.
  void Check(const std::u16string& patchFile, uint32_t lineNumber, std::u16string_view gameFile,
             PatchOperation operation, std::u16string_view line, uint32_t keyColumn,
             Diagnostics* out);

  // The line was applied to gameFile: an Insert or Remove that renumbered its script
  // (LineNotes::renumbered), or an Insert or Append that gave a free number a line.
  void Applied(const std::u16string& patchFile, uint32_t lineNumber, std::u16string_view gameFile,
               PatchOperation operation, std::u16string_view line, bool renumbered);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // A run of places: numbers first, first + 1, ... as they were before the set, or (first ==
  // kAdded) one line the set put in. A node of a tree whose in-order walk is the script's
  // numbering; mover is the line that last moved the run, movedBy the same given to the whole
  // subtree and not yet handed down.
  static constexpr int64_t kAdded = INT64_MIN;
  struct Node {
    int64_t first;
    int64_t length;
    int64_t size = 0;  // of the subtree
    uint32_t priority;
    uint32_t left = kNone;
    uint32_t right = kNone;
    uint32_t mover = kNone;
    uint32_t movedBy = kNone;
  };
  // The line that moved places.
  struct Mover {
    uint32_t patchFile;  // in patchFiles_
    uint32_t lineNumber;
    PatchOperation operation;
  };

  uint32_t NewNode(int64_t first, int64_t length);
  void HandDown(uint32_t node);
  void Update(uint32_t node);
  void Mark(uint32_t node, uint32_t mover);
  // The subtree's first count places, and the rest.
  void Split(uint32_t node, int64_t count, uint32_t* left, uint32_t* right);
  uint32_t Merge(uint32_t left, uint32_t right);
  // The place numbered number: the number it had before the set (kAdded for a line the set put
  // in) and the line that last moved it.
  struct Place {
    int64_t before;
    uint32_t mover;
  };
  Place At(uint32_t root, int64_t number);
  // The tree of the script in gameFile; null when no line renumbered it and add is not set.
  uint32_t* RootOf(std::u16string_view gameFile, std::u16string_view script, bool add);

  std::vector<Node> nodes_;
  uint32_t seed_ = 0x9E3779B9u;
  std::vector<Mover> movers_;
  std::vector<std::u16string> patchFiles_;
  // By the copy of the game file and the script, NUL between them.
  std::unordered_map<std::u16string, uint32_t> roots_;
  std::u16string key_;
};

}  // namespace tavro
