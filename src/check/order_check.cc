#include "check/order_check.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "base/string_util.h"
#include "platform/entry_order.h"
#include "platform/path.h"
#include "search/file_search.h"

namespace tavro {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// How many names the warning lists of the run's order; a set of hundreds says the rest in a
// number.
constexpr size_t kNamesShown = 10;

void WalkFiles(FileSystem& fs, const std::u16string& directory,
               std::vector<std::u16string>* files) {
  std::vector<DirEntry> listing;
  if (!fs.ListDirectory(directory, &listing)) return;
  ForEachWalkedEntry(listing, RecordFolder::kSearched, [&](const DirEntry& entry, bool enter) {
    std::u16string path = JoinPath(directory, entry.name);
    if (enter) {
      WalkFiles(fs, path, files);
    } else if (!entry.isDirectory) {
      files->push_back(std::move(path));
    }
  });
}

std::u16string NotPickedText(std::u16string_view name, PatchFileNameSlip slip) {
  const std::u16string ending = Quoted(kPatchFilePattern.substr(1));
  const std::u16string picks =
      u"the run passes this file over: it picks only names ending in " + ending;
  const size_t dot = name.rfind(u'.');
  const std::u16string_view extension = dot == std::u16string_view::npos ? u"" : name.substr(dot);
  switch (slip) {
    case PatchFileNameSlip::kAddedExtension:
      return picks + u", and this one ends in " + Quoted(extension) +
             u" after it (added by an editor that hides known extensions?)";
    case PatchFileNameSlip::kCase:
      return picks + u", in lower case, on every system";
    case PatchFileNameSlip::kTrailing:
      return picks + u", and this one has blanks or dots after it";
    case PatchFileNameSlip::kMisspelt:
    case PatchFileNameSlip::kNone:
      break;
  }
  return picks + u" (" + Quoted(extension) + u" misspelt?)";
}

// Compares relative paths name by name: a folder's files stand where the folder stands among
// its neighbours, as the run's walk takes them.
bool NaturalPathLess(std::u16string_view a, std::u16string_view b) {
  while (true) {
    const size_t endA = a.find(kPathSeparator);
    const size_t endB = b.find(kPathSeparator);
    const std::u16string_view nameA = a.substr(0, endA);
    const std::u16string_view nameB = b.substr(0, endB);
    if (nameA != nameB) return NaturalNameLess(nameA, nameB);
    if (endA == std::u16string_view::npos || endB == std::u16string_view::npos) {
      return endA == std::u16string_view::npos && endB != std::u16string_view::npos;
    }
    a.remove_prefix(endA + 1);
    b.remove_prefix(endB + 1);
  }
}

}  // namespace

bool NaturalNameLess(std::u16string_view a, std::u16string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Two numbers: by value, leading zeros aside; equal values go on after their digits.
      size_t endA = i;
      size_t endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      size_t startA = i;
      size_t startB = j;
      while (startA + 1 < endA && a[startA] == u'0') ++startA;
      while (startB + 1 < endB && b[startB] == u'0') ++startB;
      const std::u16string_view numberA = a.substr(startA, endA - startA);
      const std::u16string_view numberB = b.substr(startB, endB - startB);
      if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
      if (numberA != numberB) return numberA < numberB;
      i = endA;
      j = endB;
      continue;
    }
    const char16_t x = UpperAscii(a[i]);
    const char16_t y = UpperAscii(b[j]);
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size() && i == a.size();
  // The same but for leading zeros or case: as the folders list them.
  return EntryNameLess(a, b);
}

void ReportFilesNotPicked(FileSystem& fs, const std::u16string& patchDirectory,
                          const std::vector<std::u16string>& patchFiles, Diagnostics* out) {
  std::vector<std::u16string> files;
  WalkFiles(fs, patchDirectory, &files);
  const std::set<std::u16string> picked(patchFiles.begin(), patchFiles.end());
  for (const std::u16string& file : files) {
    const std::u16string_view name = FileName(file);
    const PatchFileNameSlip slip = PatchFileNameSlipOf(name);
    if (slip == PatchFileNameSlip::kNone || picked.count(file) != 0) continue;
    out->Add(Rule::kPatchFileNotPicked, file, 1, NotPickedText(name, slip));
  }
}

void ReportPatchFileOrder(const std::u16string& patchDirectory,
                          const std::vector<OrderedPatchFile>& files,
                          const SameGameFile& sameGameFile, Diagnostics* out) {
  std::vector<std::u16string> names;
  for (const OrderedPatchFile& file : files) {
    names.push_back(RelativePath(patchDirectory, file.path));
  }
  std::vector<size_t> natural(files.size());
  std::iota(natural.begin(), natural.end(), size_t{0});
  std::stable_sort(natural.begin(), natural.end(),
                   [&](size_t x, size_t y) { return NaturalPathLess(names[x], names[y]); });
  std::vector<size_t> rank(files.size());
  for (size_t place = 0; place < natural.size(); ++place) rank[natural[place]] = place;

  // A set has tens of patch files, seldom hundreds: every pair is looked at.
  for (size_t first = 0; first < files.size(); ++first) {
    for (size_t later = first + 1; later < files.size(); ++later) {
      if (rank[later] > rank[first]) continue;
      std::u16string_view shared;
      for (const std::u16string& a : files[first].gameFiles) {
        for (const std::u16string& b : files[later].gameFiles) {
          if (shared.empty() && sameGameFile(a, b)) shared = b;
        }
      }
      if (shared.empty()) continue;
      std::u16string order;
      for (size_t k = 0; k < names.size() && k < kNamesShown; ++k) {
        if (k > 0) order += u", ";
        order += Quoted(names[k]);
      }
      if (names.size() > kNamesShown) order += u", … (" + NumberText(names.size()) + u" in all)";
      out->Add(Rule::kPatchFileOrder, files[first].path, 1,
               u"the run applies the patch files in plain name order, numbers compared digit by "
               u"digit: this file before " +
                   Quoted(names[later]) + u", which changes " + Quoted(shared) +
                   u" too (the run's order: " + order + u")");
      return;
    }
  }
}

}  // namespace tavro
