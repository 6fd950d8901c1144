#include "record/set_versions.h"

#include <map>
#include <set>

#include "base/digest.h"
#include "base/utf8.h"
#include "content/recording_names.h"
#include "content/split_line.h"
#include "patch/patch_file.h"
#include "platform/path.h"
#include "record/kept_store.h"
#include "search/file_search.h"

namespace tavro {
namespace {

std::u16string Below(const std::u16string& folder, const std::u16string& path) {
  return path.substr(folder.size() + kSeparator.size());
}

// A Patcher that only reads: it writes nothing, not even to the console.
class ReadOnlyConsole : public Console {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
  void WaitForKey() override {}
};

}  // namespace

uint64_t PatchSetDigest(FileSystem& fs, const std::u16string& patchDirectory,
                        const std::vector<PreparedPatch>& prepared) {
  Digester digester;
  const auto addNumber = [&](uint64_t value) {
    digester.Add(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  };
  for (const PreparedPatch& patch : prepared) {
    digester.Add(Utf16ToUtf8(Below(patchDirectory, patch.path)));
    addNumber(patch.digest);
  }
  std::vector<std::u16string> recordings;
  SearchFiles(fs, patchDirectory, std::u16string(kAnyNewRecordingPattern), true, &recordings);
  std::string bytes;
  for (const std::u16string& recording : recordings) {
    digester.Add(Utf16ToUtf8(Below(patchDirectory, recording)));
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
    std::set<std::u16string> ids;
  };
  std::map<std::u16string, Fixes> ours;
  for (const PreparedPatch& patch : prepared) {
    Fixes& fixes = ours[Below(patchDirectory, patch.path)];
    fixes.gameFile = patch.header.gameFileName;
    fixes.ids.insert(patch.steps.FixIds().begin(), patch.steps.FixIds().end());
  }
  const KeptStore kept(fs, gameDirectory);
  ReadOnlyConsole console;
  Log log(console);
  for (auto set = applied.rbegin(); set != applied.rend(); ++set) {
    if (set->kept == 0 || !set->Applied()) continue;
    const std::u16string folder = kept.SetFolder(set->kept);
    for (const std::u16string& patchFile : FindPatchFiles(fs, folder)) {
      const auto match = ours.find(Below(folder, patchFile));
      if (match == ours.end()) continue;
      PreparedPatch theirs;
      Patcher reader(gameDirectory, fs, log, [] { return false; });
      if (!reader.Prepare(patchFile, &theirs) ||
          !SameEntryName(fs, theirs.header.gameFileName, match->second.gameFile)) {
        continue;
      }
      for (const std::u16string& id : theirs.steps.FixIds()) {
        if (match->second.ids.count(id) != 0) return &*set;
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
  ReadOnlyConsole console;
  Log log(console);
  for (const std::u16string& patchFile : FindPatchFiles(fs, kept.SetFolder(set.kept))) {
    PreparedPatch patch;
    Patcher reader(gameDirectory, fs, log, [] { return false; });
    reader.Prepare(patchFile, &patch);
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
