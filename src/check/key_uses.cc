#include "check/key_uses.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "content/split_line.h"
#include "search/file_search.h"

namespace tavro {

void KeyUses::Note(const std::u16string& patchFile, std::u16string_view gameFileName,
                   std::u16string_view gameFile, const PatchStep& step, int32_t keyTokenCount,
                   uint32_t keyColumn) {
  if (keyTokenCount != 1 && keyTokenCount != 2) return;
  if (patchFiles_.empty() || patchFiles_.back() != patchFile) {
    patchFiles_.push_back(patchFile);
    gameFileNames_.emplace_back(gameFileName);
  }
  if (fixIds_.empty() || fixIds_.back() != step.fixId) fixIds_.emplace_back(step.fixId);
  const size_t start = keyTexts_.size();
  // The file by a number of its own: a path for each of a hundred thousand lines would be long.
  if (keyFileIds_.empty() || gameFile != lastKeyFile_) {
    lastKeyFile_ = std::u16string(gameFile);
    lastKeyFileId_ = keyFileIds_.try_emplace(lastKeyFile_, keyFileIds_.size()).first->second;
  }
  keyTexts_ += NumberText(lastKeyFileId_);
  keyTexts_ += u'\0';
  const KeyTokens<char16_t> key = SplitKeyTokens(step.text);
  keyTexts_ += key.first;
  if (keyTokenCount == 2) {
    keyTexts_ += u';';
    keyTexts_ += key.second;
  }
  const std::u16string_view text = std::u16string_view(keyTexts_).substr(start);
  keyUses_.push_back({std::hash<std::u16string_view>()(text), start,
                      static_cast<uint32_t>(text.size()), static_cast<uint32_t>(fixIds_.size() - 1),
                      static_cast<uint32_t>(patchFiles_.size() - 1), step.lineNumber, keyColumn});
}

void KeyUses::ReportChangedTwice(Diagnostics* out) const {
  const std::u16string_view texts = keyTexts_;
  const auto text = [&](const KeyUse& use) { return texts.substr(use.keyStart, use.keyLength); };
  // By hash first: sorting plain pairs keeps the comparisons in one array, and the texts are
  // compared only where hashes meet.
  std::vector<std::pair<size_t, uint32_t>> order;
  order.reserve(keyUses_.size());
  for (uint32_t i = 0; i < keyUses_.size(); ++i) order.emplace_back(keyUses_[i].hash, i);
  std::sort(order.begin(), order.end());
  for (size_t first = 0; first < order.size();) {
    size_t last = first + 1;
    while (last < order.size() && order[last].first == order[first].first) ++last;
    // Where hashes meet (the same key used again, rarely another key): by key, then in order.
    const auto begin = order.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = order.begin() + static_cast<std::ptrdiff_t>(last);
    if (last - first > 1) {
      std::sort(begin, end, [&](const auto& x, const auto& y) {
        const int compared = text(keyUses_[x.second]).compare(text(keyUses_[y.second]));
        return compared != 0 ? compared < 0 : x.second < y.second;
      });
    }
    size_t earliestAt = first;
    for (size_t k = first + 1; k < last; ++k) {
      const KeyUse& earliest = keyUses_[order[earliestAt].second];
      const KeyUse& use = keyUses_[order[k].second];
      if (text(use) != text(earliest)) {
        earliestAt = k;
        continue;
      }
      if (fixIds_[use.fix] != fixIds_[earliest.fix]) {
        const std::u16string_view key = text(use).substr(text(use).find(u'\0') + 1);
        out->Add(Rule::kKeyChangedTwice, patchFiles_[use.patchFile], use.line, use.column,
                 u"the key " + Quoted(key) + u" is changed by fix " +
                     Quoted(fixIds_[earliest.fix]) + u" already (" +
                     patchFiles_[earliest.patchFile] + u":" + NumberText(earliest.line) + u")");
      }
    }
    first = last;
  }
}

void KeyUses::ReportChangedByApplied(const ReadableFileSystem& fs,
                                     const std::vector<AppliedSet>& applied,
                                     Diagnostics* out) const {
  if (applied.empty()) return;
  // Each applied key by its text, with the set and the name its header gives the game file.
  struct AppliedKey {
    size_t set;
    std::u16string_view gameFileName;
  };
  std::unordered_map<std::u16string_view, std::vector<AppliedKey>> appliedKeys;
  for (size_t set = 0; set < applied.size(); ++set) {
    for (const ChangedKey& key : applied[set].keys) {
      appliedKeys[key.key].push_back({set, key.gameFileName});
    }
  }
  const std::u16string_view texts = keyTexts_;
  // A line applied to several copies of its game file is one line of the patch.
  std::set<std::pair<uint32_t, uint32_t>> told;
  for (const KeyUse& use : keyUses_) {
    const std::u16string_view text = texts.substr(use.keyStart, use.keyLength);
    const std::u16string_view key = text.substr(text.find(u'\0') + 1);
    const auto found = appliedKeys.find(key);
    if (found == appliedKeys.end()) continue;
    const std::u16string& gameFileName = gameFileNames_[use.patchFile];
    // The later of two applied sets is the one whose line this one takes the place of.
    const auto last = std::find_if(
        found->second.rbegin(), found->second.rend(), [&](const AppliedKey& appliedKey) {
          return SameEntryName(fs, appliedKey.gameFileName, gameFileName);
        });
    if (last == found->second.rend() || !told.insert({use.patchFile, use.line}).second) continue;
    out->Add(Rule::kKeyChangedByApplied, patchFiles_[use.patchFile], use.line, use.column,
             u"the key " + Quoted(key) + u" of " + Quoted(gameFileName) +
                 u" is changed by the patch applied from " +
                 Quoted(applied[last->set].patchDirectory) +
                 u" already: the later patch wins where both change a line");
  }
}

}  // namespace tavro
