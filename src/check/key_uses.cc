#include "check/key_uses.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "content/split_line.h"

namespace tavro {

void KeyUses::Note(const std::u16string& patchFile, std::u16string_view gameFile,
                   const PatchStep& step, int32_t keyTokenCount) {
  if (keyTokenCount != 1 && keyTokenCount != 2) return;
  if (patchFiles_.empty() || patchFiles_.back() != patchFile) patchFiles_.push_back(patchFile);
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
                      static_cast<uint32_t>(patchFiles_.size() - 1), step.lineNumber});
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
        out->Warning(patchFiles_[use.patchFile], use.line,
                     u"the key " + Quoted(key) + u" is changed by fix " +
                         Quoted(fixIds_[earliest.fix]) + u" already (" +
                         patchFiles_[earliest.patchFile] + u":" + NumberText(earliest.line) + u")");
      }
    }
    first = last;
  }
}

}  // namespace tavro
