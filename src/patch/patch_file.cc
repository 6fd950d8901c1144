/*
 * Finds patch files and reads one into a PreparedPatch: its digest, its header and its steps.
 * PatchFileText indexes the lines of the raw UTF-8 bytes and decodes a line only when asked,
 * keeping a few decoded lines in a small ring. FindHeader takes the "[FileToPatch]" header and the
 * written-on-top-of names that precede it. WalkPatchFile sorts every other line into fixes and
 * sections and stores the operation lines in PatchSteps. That store keeps all step texts in one
 * buffer, with a start offset every kStartEvery steps, and the fix and section boundaries as
 * sorted step indices found by binary search.
 */
#include "patch/patch_file.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "base/digest.h"
#include "base/side_task.h"
#include "base/utf8.h"
#include "content/number_text.h"
#include "content/stored_text.h"
#include "patch/keywords.h"
#include "patch/white_space.h"
#include "platform/path.h"
#include "search/file_search.h"
#include "text/utf8_text_file_reader.h"

namespace tavro {

std::vector<std::u16string> FindPatchFiles(FileSystem& fs, const std::u16string& patchDirectory) {
  std::vector<std::u16string> patchFiles;
  SearchFiles(fs, patchDirectory, std::u16string(kPatchFilePattern), true, &patchFiles);
  return patchFiles;
}

// True when any found file sits in a subfolder. An empty parent folder also counts, so a bare name
// with no separator is reported as below the top.
bool AnyBelowTheTop(const std::u16string& patchDirectory,
                    const std::vector<std::u16string>& patchFiles) {
  for (const std::u16string& file : patchFiles) {
    // The search joins the folder and a name, so a file at the top has the folder before its
    // last separator; anything else (a subfolder, another spelling) counts as below.
    const std::u16string_view folder = ParentFolder(file);
    if (folder.empty() || folder != patchDirectory) {
      return true;
    }
  }
  return false;
}

// Only the start offset of each line in [begin, end) is kept; no line is decoded here.
PatchFileText::PatchFileText(std::string_view text, size_t begin, size_t end)
    : text_(text), end_(end) {
  // SIZE_MAX marks a slot that holds no line yet, since no real index equals it.
  std::fill(std::begin(which_), std::end(which_), SIZE_MAX);
  starts_.reserve(
      static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                     text.begin() + static_cast<std::ptrdiff_t>(end), '\n')) +
      1);
  std::string_view line;
  // start is the offset where the line just cut began; position moves past its line break for the
  // next round.
  for (size_t position = begin, start = begin; CutLine(text, &position, end, &line);
       start = position) {
    starts_.push_back(start);
  }
}

// Index i and i + kKept share a slot, so the returned reference stays valid only until a line that
// maps to the same slot is asked for. A miss cuts the line again from its start offset and decodes
// it to UTF-16.
const std::u16string& PatchFileText::operator[](size_t index) const {
  const size_t slot = index % kKept;
  if (which_[slot] != index) {
    size_t position = starts_[index];
    std::string_view line;
    CutLine(text_, &position, end_, &line);
    decoded_[slot].clear();
    AppendUtf8ToUtf16(line, &decoded_[slot]);
    which_[slot] = index;
  }
  return decoded_[slot];
}

std::string_view PatchFileText::PlainOperationLine(size_t index) const {
  size_t position = starts_[index];
  std::string_view line;
  CutLine(text_, &position, end_, &line);
  // White space is ASCII or starts with a byte from 0xC2 on; ending in ASCII that is not white
  // space rules out white space at the end.
  const auto plain = [](unsigned char c) { return c > 0x20 && c < 0x7F; };
  // The first and last bytes must be printable ASCII other than space, so the line has nothing to
  // trim at either end. A leading '[' is excluded so that every keyword takes the decoding path.
  // Malformed UTF-8 is excluded so that only valid text is kept without decoding. An empty result
  // means the caller decodes the line.
  if (line.empty() || !plain(static_cast<unsigned char>(line.front())) || line.front() == '[' ||
      !plain(static_cast<unsigned char>(line.back())) || !IsWellFormedUtf8(line)) {
    return {};
  }
  return line;
}

namespace {

// The line as it stands when it can be taken without decoding (see PlainOperationLine).
std::string_view PlainOperationLine(const PatchFile&, size_t) { return {}; }
// For a PatchFile the overload above always returns empty, so WalkPatchFile decodes and trims each
// of its lines; only PatchFileText offers the shortcut.
std::string_view PlainOperationLine(const PatchFileText& patchFile, size_t index) {
  return patchFile.PlainOperationLine(index);
}

}  // namespace

// The header is a line equal to the keyword without trimming. Only the lines before it are
// searched for the written-on-top-of prefix, and each non-empty trimmed name is kept, in order.
// The scan stops at the first header line.
template <typename Lines>
PatchHeader FindHeader(const Lines& patchFile) {
  PatchHeader header;
  for (size_t i = 0; i < patchFile.size(); ++i) {
    if (patchFile[i] != kHeaderKeyword) {
      const std::u16string_view line = Trim(patchFile[i]);
      if (line.starts_with(kWrittenOnTopOf)) {
        const std::u16string_view name = Trim(line.substr(kWrittenOnTopOf.size()));
        if (!name.empty()) header.writtenOnTopOf.emplace_back(name);
      }
      continue;
    }
    // Both lines after the header are required; without them the file has no usable header.
    if (i + 2 < patchFile.size()) {
      // The game file name is taken untrimmed. When fewer than two lines follow the header, the
      // name stays empty, and ReadPatchFile treats that as a file with no usable header.
      header.gameFileName = patchFile[i + 1];
      header.keyTokenCount = ReadNumber(patchFile[i + 2]);
    }
    break;
  }
  return header;
}

// Splits on '@', and runs of '@' never produce empty parts. For "@@id@desc@" it skips to index 2,
// takes "id" up to the '@' at 4, skips to 5, takes "desc" up to 9, skips to 10, which is the end,
// and gives {"id", "desc"}.
std::vector<std::u16string> SplitFixTitle(const std::u16string& title) {
  std::vector<std::u16string> parts;
  size_t i = 0;
  while (i < title.size()) {
    while (i < title.size() && title[i] == u'@') ++i;
    if (i == title.size()) break;
    const size_t end = title.find(u'@', i);
    const size_t stop = end == std::u16string::npos ? title.size() : end;
    parts.emplace_back(title, i, stop - i);
    i = stop;
  }
  return parts;
}

// The returned step's text views the mutable text_, so the next call to At overwrites it.
PatchStep PatchSteps::At(size_t index) const {
  text_.clear();
  AppendWideText(StoredText(index), &text_);
  bool startsFix = false;
  const uint32_t fix = FixOf(index, &startsFix);
  const std::u16string_view fixId =
      fix == kNoFix ? std::u16string_view() : std::u16string_view(fixIds_[fix]);
  return PatchStep{startsFix ? PatchStep::Kind::kFixStart : PatchStep::Kind::kOperationLine, fixId,
                   text_, OperationOf(index), steps_[index].lineNumber};
}

// Index k * kStartEvery + r starts at starts_[k] plus the text lengths of the r steps before it in
// its block.
size_t PatchSteps::TextStart(size_t index) const {
  size_t start = starts_[index / kStartEvery];
  for (size_t i = index - index % kStartEvery; i < index; ++i) start += steps_[i].textLength;
  return start;
}

// fixStarts_ is sorted because each entry is the step count when it is added. The fix is the last
// start at or before index. Before the first fix, kNoFix is returned and *starts is left as the
// caller set it.
uint32_t PatchSteps::FixOf(size_t index, bool* starts) const {
  const auto after = std::upper_bound(fixStarts_.begin(), fixStarts_.end(), index);
  if (after == fixStarts_.begin()) return kNoFix;
  *starts = *(after - 1) == index;
  return static_cast<uint32_t>(after - fixStarts_.begin() - 1);
}

// Each section's first step index is given as that step's patch-file line number.
std::vector<std::pair<uint32_t, PatchOperation>> PatchSteps::SectionStarts() const {
  std::vector<std::pair<uint32_t, PatchOperation>> starts;
  starts.reserve(sections_.size());
  for (const auto& [index, operation] : sections_) {
    starts.emplace_back(steps_[index].lineNumber, operation);
  }
  return starts;
}

// The operation of the last section starting at or before index; kNone before the first.
PatchOperation PatchSteps::OperationOf(size_t index) const {
  const auto after =
      std::upper_bound(sections_.begin(), sections_.end(), index,
                       [](size_t i, const std::pair<uint32_t, PatchOperation>& section) {
                         return i < section.first;
                       });
  return after == sections_.begin() ? PatchOperation::kNone : (after - 1)->second;
}

// A section entry is added only when the operation differs from the previous step's, so a run of
// steps under one operation shares an entry, and kNone steps before any section add none. The
// step's text offset is sampled before its text is appended, which is why EndStep must follow.
void PatchSteps::StartStep(PatchOperation operation) {
  const uint32_t index = static_cast<uint32_t>(steps_.size());
  if (operation != (sections_.empty() ? PatchOperation::kNone : sections_.back().second)) {
    sections_.emplace_back(index, operation);
  }
  if (index % kStartEvery == 0) starts_.push_back(texts_->size());
}

// The step's text length is whatever was appended to texts_ since StartStep.
void PatchSteps::EndStep(size_t textStart, uint32_t lineNumber) {
  steps_.push_back({static_cast<uint32_t>(texts_->size() - textStart), lineNumber});
}

// The fix start's index is the one the step is about to get, and the step's stored text is the
// fix's description.
void PatchSteps::AddFixStart(std::u16string_view fixId, std::u16string_view description,
                             PatchOperation operation, uint32_t lineNumber) {
  fixIds_.emplace_back(fixId);
  fixStarts_.push_back(static_cast<uint32_t>(steps_.size()));
  // Past its fix's start, the step is kept as an operation line is.
  AddOperationLine(description, operation, lineNumber);
}

void PatchSteps::AddOperationLine(std::u16string_view line, PatchOperation operation,
                                  uint32_t lineNumber) {
  StartStep(operation);
  const size_t start = texts_->size();
  AppendStoredText(line, texts_.get());
  EndStep(start, lineNumber);
}

// The bytes are appended as they are, without AppendStoredText's conversion; used for lines that
// PlainOperationLine passed.
void PatchSteps::AddStoredOperationLine(std::string_view stored, PatchOperation operation,
                                        uint32_t lineNumber) {
  StartStep(operation);
  const size_t start = texts_->size();
  texts_->append(stored);
  EndStep(start, lineNumber);
}

// Lines before the first section keyword are skipped, plain or not. The first error stops the
// walk, and its line number is that of the "[Fix]" line.
template <typename Lines>
bool WalkPatchFile(const Lines& patchFile, PatchSteps* steps, PatchFileError* error) {
  PatchOperation kind = PatchOperation::kNone;
  size_t i = 0;
  const auto lineNumber = [&i] { return static_cast<uint32_t>(i + 1); };
  while (i < patchFile.size()) {
    // Most lines are operation lines that need no decoding: their bytes are their text.
    if (const std::string_view plain = PlainOperationLine(patchFile, i); !plain.empty()) {
      if (kind != PatchOperation::kNone) steps->AddStoredOperationLine(plain, kind, lineNumber());
      ++i;
      continue;
    }
    const std::u16string_view trimmed = Trim(patchFile[i]);
    const PatchKeyword* const keyword = FindKeyword(trimmed);
    if (keyword == nullptr) {
      if (!trimmed.empty() && kind != PatchOperation::kNone) {
        steps->AddOperationLine(trimmed, kind, lineNumber());
      }
      ++i;
      continue;
    }
    switch (keyword->meaning) {
      case PatchKeyword::Meaning::kHeader:
        // Skips the header and the two lines after it, the game file name and key count, so they
        // never become operation lines.
        i += 3;
        break;
      case PatchKeyword::Meaning::kFix: {
        if (i + 1 >= patchFile.size()) {
          *error = {PatchFileError::Kind::kFixWithoutTitle, lineNumber()};
          return false;
        }
        const std::vector<std::u16string> parts = SplitFixTitle(patchFile[i + 1]);
        if (parts.size() < 2) {
          *error = {PatchFileError::Kind::kTitleWithoutId, lineNumber()};
          return false;
        }
        // The fix start takes the section currently open, which is kNone before any section; the
        // title line is skipped along with the keyword.
        steps->AddFixStart(parts[0], parts[1], kind, lineNumber());
        i += 2;
        break;
      }
      case PatchKeyword::Meaning::kSection:
        kind = keyword->operation;
        ++i;
        break;
    }
  }
  return true;
}

// Returns false only when the file cannot be opened or has no game file name. A malformed file
// returns true, with wellFormed and fileError saying so.
bool ReadPatchFile(UTF8TextFileReader& reader, const std::u16string& path, PreparedPatch* patch,
                   const std::function<void()>& alongside) {
  *patch = PreparedPatch();
  patch->path = path;
  patch->opened = reader.Open(path);
  if (!patch->opened) return false;
  // The digest covers all of the raw bytes, including any before the unread range.
  patch->digest = Digest(reader.RawBytes());
  // A read error leaves no lines, which is reported as a file without a header.
  const PatchFileText lines(reader.RawBytes(), reader.UnreadBegin(),
                            reader.ReadFailed() ? reader.UnreadBegin() : reader.UnreadEnd());
  patch->header = FindHeader(lines);
  if (patch->header.gameFileName.empty()) return false;
  // The whole file is checked before any game file is changed, so a malformed patch file
  // changes nothing; a big one is walked while the caller goes on.
  patch->steps.Reserve(lines.size(), reader.RawBytes().size());
  const auto walk = [&] {
    patch->wellFormed = WalkPatchFile(lines, &patch->steps, &patch->fileError);
  };
  std::optional<SideTask> walking;
  // The SideTask runs the walk while alongside runs. walking goes out of scope at the return,
  // after alongside.
  if (lines.size() >= kWalkAsideFromLines) {
    walking.emplace(walk);
  } else {
    walk();
  }
  if (alongside) alongside();
  return true;
}

// FindHeader and WalkPatchFile are defined in this file, so they are instantiated here for both
// line sources.
template PatchHeader FindHeader(const PatchFile&);
template PatchHeader FindHeader(const PatchFileText&);
template bool WalkPatchFile(const PatchFile&, PatchSteps*, PatchFileError*);
template bool WalkPatchFile(const PatchFileText&, PatchSteps*, PatchFileError*);

}  // namespace tavro
