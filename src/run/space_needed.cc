/*
 * Estimates the disk room a patch run needs and refuses a run that would not fit before anything
 * is changed. SpaceNeeded adds up sizes read through the FileSystem, with a fixed allowance per
 * written file and for the run record. FitsOnDisk compares that sum with the free space of the
 * game folder's disk and logs both numbers through Megabytes. A size the file system cannot report
 * counts as zero, so such a file adds only its allowances.
 */
#include "run/space_needed.h"

#include <map>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "content/recording_names.h"
#include "search/file_search.h"

namespace tavro {
namespace {

constexpr uint64_t kCluster = 4096;
constexpr uint64_t kRecordRoom = uint64_t{1} << 20;

}  // namespace

uint64_t SpaceNeeded(FileSystem& fs, const std::u16string& patchDirectory,
                     const std::vector<PreparedPatch>& prepared) {
  uint64_t needed = kRecordRoom;
  // Each game file once, however many patch files name it, with what they may add to it.
  std::map<std::u16string, uint64_t> added;
  for (const PreparedPatch& patch : prepared) {
    const uint64_t patchSize = fs.FileSize(patch.path).value_or(0);
    // Kept with the set.
    needed += patchSize + kCluster;
    // Keyed by game file, so a file named by two patches is counted once: patches of 10 and 20
    // bytes naming the same file give added[file] = 30.
    for (const std::u16string& gameFile : patch.gameFiles) added[gameFile] += patchSize;
  }
  for (const auto& [gameFile, patchBytes] : added) {
    const uint64_t size = fs.FileSize(gameFile).value_or(0);
    // The patched version beside it, and the backup.
    needed += size + size / 16 + patchBytes + kCluster;
    needed += size + kCluster;
  }
  std::vector<std::u16string> recordings;
  SearchFiles(fs, patchDirectory, std::u16string(kAnyNewRecordingPattern), true, &recordings);
  for (const std::u16string& recording : recordings) {
    // The size and its cluster twice, once for each of the two copies.
    needed += 2 * (fs.FileSize(recording).value_or(0) + kCluster);
  }
  return needed;
}

bool FitsOnDisk(FileSystem& fs, const std::u16string& patchDirectory,
                const std::u16string& gameDirectory, const std::vector<PreparedPatch>& prepared,
                Log& log) {
  const std::optional<uint64_t> available = fs.FreeSpace(gameDirectory);
  // A disk whose free space cannot be read refuses nothing.
  if (!available) return true;
  const uint64_t needed = SpaceNeeded(fs, patchDirectory, prepared);
  // Equal to the free space still fits.
  if (needed <= *available) return true;
  log.Line(u"!! There is not enough free space on the disk of '", gameDirectory,
           u"': the patch needs about ", Megabytes(needed, true), u" MB, ",
           Megabytes(*available, false), u" MB are free.");
  log.Line(u"!! Nothing was changed. Free some space on that disk, then run the patch again.");
  return false;
}

std::u16string Megabytes(uint64_t bytes, bool roundUp) {
  constexpr uint64_t kMegabyte = uint64_t{1} << 20;
  // Tenths of a megabyte, exactly: bytes * 10 / 2^20, without overflowing for any disk.
  const uint64_t whole = bytes / kMegabyte;
  const uint64_t rest = bytes % kMegabyte;
  // rest is below 2^20, so rest * 10 stays below 2^24; whole * 10 stays in range for any 64-bit
  // byte count. For 1,572,864 bytes: whole 1, rest 524,288, tenths 10 + 5 = 15, giving "1.5".
  uint64_t tenths = whole * 10 + rest * 10 / kMegabyte;
  // For 1,048,577 bytes, tenths is 10 with a nonzero remainder, so rounding up gives 11, "1.1";
  // rounding down stays "1.0".
  if (roundUp && (rest * 10) % kMegabyte != 0) ++tenths;
  return Utf8ToUtf16(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
}

}  // namespace tavro
