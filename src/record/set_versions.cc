#include "record/set_versions.h"

#include <cstring>
#include <map>
#include <set>

#include "base/digest.h"
#include "base/utf8.h"
#include "content/recording_names.h"
#include "content/split_line.h"
#include "patch/patch_file.h"
#include "platform/path.h"
#include "record/kept_sets_file_system.h"
#include "record/kept_store.h"
#include "search/file_search.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {
namespace {

// Whether the patch file at path names gameFile in its header and has a fix whose ID is among
// ids. A new version keeps its fixes' IDs, so the first fix mostly answers: the file is walked
// in growing pieces from its start (each walk stops where its piece ends) rather than whole, up
// to the whole file when no fix matches. The walk looks two lines ahead, so a fix that starts
// within the last lines of a piece is left to the next, longer one.
bool SharesAFix(UTF8TextFileReader& reader, const std::u16string& path,
                const std::u16string& gameFile, const std::set<std::u16string>& ids,
                FileSystem& fs) {
  if (!reader.Open(path)) return false;
  const std::string& bytes = reader.RawBytes();
  const size_t begin = reader.UnreadBegin();
  // A read error leaves no lines, which is a file without a header.
  const size_t end = reader.ReadFailed() ? begin : reader.UnreadEnd();
  const PatchHeader header = FindHeader(PatchFileText(bytes, begin, end));
  if (header.gameFileName.empty() || !SameEntryName(fs, header.gameFileName, gameFile)) {
    reader.Close();
    return false;
  }
  constexpr size_t kLookAhead = 2;
  size_t pieceEnd = begin;
  size_t pieceLines = 0;
  for (size_t wanted = 256;; wanted *= 4) {
    while (pieceLines < wanted && pieceEnd < end) {
      const void* lineEnd = std::memchr(bytes.data() + pieceEnd, '\n', end - pieceEnd);
      pieceEnd = lineEnd == nullptr
                     ? end
                     : static_cast<size_t>(static_cast<const char*>(lineEnd) - bytes.data()) + 1;
      ++pieceLines;
    }
    const bool whole = pieceEnd == end;
    PatchSteps steps;
    PatchFileError error{};
    WalkPatchFile(PatchFileText(bytes, begin, pieceEnd), &steps, &error);
    for (size_t i = 0; i < steps.Size(); ++i) {
      const PatchStep step = steps.At(i);
      if (step.kind != PatchStep::Kind::kFixStart) continue;
      if (!whole && step.lineNumber + kLookAhead > pieceLines) break;
      if (ids.count(std::u16string(step.fixId)) != 0) {
        reader.Close();
        return true;
      }
    }
    if (whole) break;
  }
  reader.Close();
  return false;
}

}  // namespace

uint64_t PatchSetDigest(FileSystem& fs, const std::u16string& patchDirectory,
                        const std::vector<PreparedPatch>& prepared) {
  Digester digester;
  const auto addNumber = [&](uint64_t value) {
    digester.Add(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  };
  for (const PreparedPatch& patch : prepared) {
    digester.Add(Utf16ToUtf8(RelativePath(patchDirectory, patch.path)));
    addNumber(patch.digest);
  }
  std::vector<std::u16string> recordings;
  SearchFiles(fs, patchDirectory, std::u16string(kAnyNewRecordingPattern), true, &recordings);
  std::string bytes;
  for (const std::u16string& recording : recordings) {
    digester.Add(Utf16ToUtf8(RelativePath(patchDirectory, recording)));
    fs.ReadWholeFile(recording, &bytes);
    addNumber(Digest(bytes));
  }
  return digester.Value();
}

const AppliedPatchSet* OlderVersionOf(FileSystem& fs, const std::u16string& gameDirectory,
                                      const std::u16string& patchDirectory,
                                      const std::vector<PreparedPatch>& prepared,
                                      const std::vector<AppliedPatchSet>& applied) {
  struct Fixes {
    std::u16string gameFile;
    bool gameFileFound = false;
    std::set<std::u16string> ids;
  };
  std::map<std::u16string, Fixes> ours;
  for (const PreparedPatch& patch : prepared) {
    Fixes& fixes = ours[RelativePath(patchDirectory, patch.path)];
    fixes.gameFile = patch.header.gameFileName;
    fixes.gameFileFound = !patch.gameFiles.empty();
    fixes.ids.insert(patch.steps.FixIds().begin(), patch.steps.FixIds().end());
  }
  const KeptStore kept(fs, gameDirectory);
  for (auto set = applied.rbegin(); set != applied.rend(); ++set) {
    if (set->kept == 0 || !set->Applied()) continue;
    // One set's patch files at a time: what is not read of a set is not held past it.
    KeptSetsFileSystem sets(fs, kept.SetsFolder());
    UTF8TextFileReader reader(sets);
    const std::u16string folder = kept.SetFolder(set->kept);
    for (const std::u16string& patchFile : FindPatchFiles(sets, folder)) {
      const auto match = ours.find(RelativePath(folder, patchFile));
      // Their game file is the one ours names, so it is found where ours is: a patch file whose
      // game file is nowhere could not be applied and is no version of anything.
      if (match == ours.end() || !match->second.gameFileFound) continue;
      if (SharesAFix(reader, patchFile, match->second.gameFile, match->second.ids, sets)) {
        return &*set;
      }
    }
  }
  return nullptr;
}

std::vector<ChangedKey> KeysChangedBy(FileSystem& fs, const std::u16string& gameDirectory,
                                      const AppliedPatchSet& set) {
  std::vector<ChangedKey> keys;
  if (set.kept == 0) return keys;
  const KeptStore kept(fs, gameDirectory);
  KeptSetsFileSystem sets(fs, kept.SetsFolder());
  UTF8TextFileReader reader(sets);
  for (const std::u16string& patchFile : FindPatchFiles(sets, kept.SetFolder(set.kept))) {
    PreparedPatch patch;
    ReadPatchFile(reader, patchFile, &patch);
    reader.Close();
    const int32_t keyTokenCount = patch.header.keyTokenCount;
    if (keyTokenCount != 1 && keyTokenCount != 2) continue;
    for (size_t i = 0; i < patch.steps.Size(); ++i) {
      const PatchStep step = patch.steps.At(i);
      if (step.kind != PatchStep::Kind::kOperationLine) continue;
      const KeyTokens<char16_t> tokens = SplitKeyTokens(step.text);
      std::u16string key(tokens.first);
      if (keyTokenCount == 2) {
        key += u';';
        key += tokens.second;
      }
      keys.push_back({patch.header.gameFileName, std::move(key)});
    }
  }
  return keys;
}

}  // namespace tavro
