#include "check/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavro {
namespace {

constexpr size_t kContext = 3;

using Lines = std::vector<std::string_view>;

// Each line with its line end; the last one may have none.
Lines SplitKeepingEnds(std::string_view bytes) {
  Lines lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t lf = bytes.find('\n', start);
    const size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

using Pairs = std::vector<std::pair<size_t, size_t>>;

// Matches lines of a[aBegin, aEnd) with lines of b[bBegin, bEnd), in order, and appends the
// pairs. Patience matching: the common ends first, then the lines found exactly once on both
// sides as anchors (the longest run of them in the same order on both), and the stretches
// between anchors the same way. Game files are mostly lines with keys of their own, so the
// anchors are plenty, and the work stays near the size of the files even for a patch that
// changes a hundred thousand lines.
void Match(const Lines& a, size_t aBegin, size_t aEnd, const Lines& b, size_t bBegin, size_t bEnd,
           Pairs& pairs) {
  while (aBegin < aEnd && bBegin < bEnd && a[aBegin] == b[bBegin]) {
    pairs.emplace_back(aBegin++, bBegin++);
  }
  size_t common = 0;
  while (aEnd - common > aBegin && bEnd - common > bBegin &&
         a[aEnd - common - 1] == b[bEnd - common - 1]) {
    ++common;
  }
  aEnd -= common;
  bEnd -= common;
  if (aBegin < aEnd && bBegin < bEnd) {
    struct Count {
      uint32_t inA = 0;
      uint32_t inB = 0;
      size_t atA = 0;
      size_t atB = 0;
    };
    std::unordered_map<std::string_view, Count> counts;
    counts.reserve(aEnd - aBegin);
    for (size_t i = aBegin; i < aEnd; ++i) {
      Count& c = counts[a[i]];
      ++c.inA;
      c.atA = i;
    }
    for (size_t j = bBegin; j < bEnd; ++j) {
      const auto found = counts.find(b[j]);
      if (found == counts.end()) continue;
      ++found->second.inB;
      found->second.atB = j;
    }
    Pairs unique;
    for (size_t i = aBegin; i < aEnd; ++i) {
      const Count& c = counts[a[i]];
      if (c.inA == 1 && c.inB == 1) unique.emplace_back(i, c.atB);
    }
    // The longest run of anchors whose b positions rise too (patience sorting).
    std::vector<size_t> tails;  // per run length, the anchor ending the best run of it
    std::vector<size_t> previous(unique.size(), SIZE_MAX);
    for (size_t k = 0; k < unique.size(); ++k) {
      const auto place = std::lower_bound(
          tails.begin(), tails.end(), unique[k].second,
          [&](size_t anchor, size_t value) { return unique[anchor].second < value; });
      if (place != tails.begin()) previous[k] = *(place - 1);
      if (place == tails.end()) {
        tails.push_back(k);
      } else {
        *place = k;
      }
    }
    Pairs anchors;
    for (size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = previous[k]) {
      anchors.push_back(unique[k]);
    }
    std::reverse(anchors.begin(), anchors.end());
    size_t i = aBegin;
    size_t j = bBegin;
    for (const auto& [ai, bj] : anchors) {
      Match(a, i, ai, b, j, bj, pairs);
      pairs.emplace_back(ai, bj);
      i = ai + 1;
      j = bj + 1;
    }
    if (!anchors.empty()) Match(a, i, aEnd, b, j, bEnd, pairs);
  }
  for (size_t k = 0; k < common; ++k) pairs.emplace_back(aEnd + k, bEnd + k);
}

void AppendLine(char mark, std::string_view line, std::string* out) {
  *out += mark;
  *out += line;
  if (line.empty() || line.back() != '\n') *out += "\n\\ No newline at end of file\n";
}

void AppendRange(size_t start, size_t count, std::string* out) {
  // An empty range names the line before it.
  *out += std::to_string(count == 0 ? start : start + 1);
  *out += ',';
  *out += std::to_string(count);
}

}  // namespace

void AppendUnifiedDiff(std::string_view oldBytes, std::string_view newBytes,
                       std::string_view oldName, std::string_view newName, std::string* out) {
  if (oldBytes == newBytes) return;
  const Lines a = SplitKeepingEnds(oldBytes);
  const Lines b = SplitKeepingEnds(newBytes);
  Pairs pairs;
  Match(a, 0, a.size(), b, 0, b.size(), pairs);
  pairs.emplace_back(a.size(), b.size());  // a last match past the ends closes the last change

  *out += "--- ";
  *out += oldName;
  *out += "\n+++ ";
  *out += newName;
  *out += '\n';

  // Changes lie between consecutive pairs that do not follow each other; a hunk takes changes
  // whose context would touch, with kContext lines around them.
  struct Change {
    size_t aBegin, aEnd, bBegin, bEnd;
  };
  std::vector<Change> changes;
  size_t i = 0;
  size_t j = 0;
  for (const auto& [ai, bj] : pairs) {
    if (ai > i || bj > j) changes.push_back({i, ai, j, bj});
    i = ai + 1;
    j = bj + 1;
  }
  size_t first = 0;
  while (first < changes.size()) {
    size_t last = first;
    while (last + 1 < changes.size() &&
           changes[last + 1].aBegin - changes[last].aEnd <= 2 * kContext) {
      ++last;
    }
    const size_t lead = std::min(kContext, changes[first].aBegin);
    const size_t aStart = changes[first].aBegin - lead;
    const size_t bStart = changes[first].bBegin - lead;
    const size_t aStop = std::min(a.size(), changes[last].aEnd + kContext);
    const size_t bStop = bStart + (aStop - aStart) + [&] {
      size_t added = 0;
      for (size_t k = first; k <= last; ++k) {
        added += changes[k].bEnd - changes[k].bBegin;
        added -= changes[k].aEnd - changes[k].aBegin;
      }
      return added;
    }();
    *out += "@@ -";
    AppendRange(aStart, aStop - aStart, out);
    *out += " +";
    AppendRange(bStart, bStop - bStart, out);
    *out += " @@\n";
    size_t at = aStart;
    for (size_t k = first; k <= last; ++k) {
      for (; at < changes[k].aBegin; ++at) AppendLine(' ', a[at], out);
      for (size_t x = changes[k].aBegin; x < changes[k].aEnd; ++x) AppendLine('-', a[x], out);
      for (size_t y = changes[k].bBegin; y < changes[k].bEnd; ++y) AppendLine('+', b[y], out);
      at = changes[k].aEnd;
    }
    for (; at < aStop; ++at) AppendLine(' ', a[at], out);
    first = last + 1;
  }
}

}  // namespace tavro
