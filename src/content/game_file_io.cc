// Reading a game file into the content (a big one's UTF-8 checked on a second thread while the
// lines are cut and linked) and writing the content out.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "base/side_task.h"
#include "base/utf8.h"
#include "content/content_keys.h"
#include "content/game_file_content.h"
#include "content/split_line.h"
#include "content/stored_text.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {

using namespace content_keys;

bool GameFileContent::Read(UTF8TextFileReader& reader) {
  Clear();
  if (reader.ReadFailed()) {
    reader.Close();
    return false;
  }
  const size_t begin = reader.UnreadBegin();
  const size_t end = reader.UnreadEnd();
  base_ = reader.TakeRawBytes();

  // Lines are cut at ASCII bytes, so when the text they come from is well-formed UTF-8, so is
  // each of them: one check of the whole text mostly decides for all. The check costs as much
  // as cutting the text into lines and linking them, so it runs beside that, assuming the
  // common outcome; ill-formed text is linked again afterwards.
  const std::string_view text = std::string_view(base_).substr(begin, end - begin);
  bool wellFormed = true;
  // Starting a thread costs more than checking a small file, and a run over many small game
  // files would pay it for each: those are checked here, before the cutting.
  constexpr size_t kCheckBesideFrom = size_t{1} << 20;
  std::optional<SideTask> check;
  if (text.size() >= kCheckBesideFrom) {
    check.emplace([text, &wellFormed] { wellFormed = IsWellFormedUtf8(text); });
  } else {
    wellFormed = IsWellFormedUtf8(text);
  }
  const auto checked = [&check] {
    if (check) check->Wait();
  };

  // A node holds where its line starts in 32 bits: a file of 4 GiB or more is not read, and
  // no game file comes near it.
  if (base_.size() > UINT32_MAX) {
    checked();
    Clear();
    return false;
  }
  size_t position = begin;
  std::string_view line;
  while (CutLine(base_, &position, end, &line)) {
    nodes_.PushBack(Node{});
    Place(static_cast<uint32_t>(nodes_.Size() - 1),
          static_cast<uint32_t>(line.data() - base_.data()), 0, line.size());
  }
  LinkLoadedNodes();
  checked();
  if (!wellFormed) {
    UnlinkLoadedNodes();
    StoreIllFormedLinesDecoded();
    LinkLoadedNodes();
  }
  return true;
}

void GameFileContent::UnlinkLoadedNodes() {
  for (size_t i = 0; i < nodes_.Size(); ++i) {
    const Node& node = nodes_[i];
    nodes_[i] = Node{node.where, node.bits & ~kLinkBits};
  }
  nexts_.Clear();
  scriptNexts_.Clear();
  keys_.clear();
  scripts_.clear();
  lastScript_ = kNone;
  scriptSlots_.clear();
}

void GameFileContent::StoreIllFormedLinesDecoded() {
  // The reader decodes ill-formed UTF-8 with replacement characters: such a line is kept as
  // what it decodes to, so that keys compare and the line is written as before.
  for (uint32_t i = 0; i < nodes_.Size(); ++i) {
    const std::string_view bytes = Bytes(i);
    if (IsWellFormedUtf8(bytes)) continue;
    scratch_.clear();
    AppendStoredText(Utf8ToUtf16(bytes), &scratch_);
    Place(i, AppendLine(scratch_), kInExtra, scratch_.size());
  }
}

void GameFileContent::LinkLoadedNodes() {
  size_ = nodes_.Size();
  loaded_ = static_cast<uint32_t>(size_);
  if (size_ == 0) return;
  head_ = 0;
  tail_ = static_cast<uint32_t>(size_ - 1);
  // Neighbouring lines mostly belong to the same script, so the last script found is tried
  // first.
  uint32_t lastScript = kNone;
  std::string_view lastKey;
  for (uint32_t i = 0; i < size_; ++i) {
    Node& node = nodes_[i];
    const KeyTokens<char> key = SplitKeyTokens(Bytes(i));
    if (key.count == 0) continue;
    node.sequenceKey = SequenceKey(key);
    if (lastScript == kNone || key.first != lastKey) {
      lastScript = FindOrAddScript(key.first);
      lastKey = key.first;
    }
    Script& script = scripts_[lastScript];
    if (script.tail == kNone) {
      script.head = i;
    } else {
      SetScriptNext(script.tail, i);
    }
    script.tail = i;
    ++script.count;
  }
}

void GameFileContent::WriteTo(UTF8TextFileWriter& writer) const {
  // Lines still where the file had them, one after another with CR LF between them, go out as
  // one block of the file's bytes, with the CR LF after the last of them when the file has it
  // there. Lines written since carry a CR LF after them.
  constexpr std::string_view kLineEnd = "\r\n";
  const std::string_view base = base_;
  size_t runStart = 0;
  size_t runEnd = 0;
  bool inRun = false;
  auto flushRun = [&] {
    if (!inRun) return;
    if (base.substr(runEnd, kLineEnd.size()) == kLineEnd) {
      writer.WriteBytes(base.substr(runStart, runEnd + kLineEnd.size() - runStart));
    } else {
      writer.WriteBytes(base.substr(runStart, runEnd - runStart));
      writer.WriteBytes(kLineEnd);
    }
    inRun = false;
  };
  std::string converted;
  for (uint32_t n = head_; n != kNone; n = Next(n)) {
    const Node& node = nodes_[n];
    if ((node.bits & (kInExtra | kInShared | kMayHoldSurrogate)) == 0) {
      const size_t offset = node.where;
      if (inRun && offset == runEnd + kLineEnd.size() &&
          base.substr(runEnd, kLineEnd.size()) == kLineEnd) {
        runEnd = offset + Length(n);
        continue;
      }
      flushRun();
      runStart = offset;
      runEnd = offset + Length(n);
      inRun = true;
      continue;
    }
    flushRun();
    if (node.bits & kMayHoldSurrogate) {
      converted.clear();
      AppendWrittenForm(Bytes(n), &converted);
      converted += kLineEnd;
      writer.WriteBytes(converted);
    } else if (node.bits & kInShared) {
      writer.WriteBytes(Bytes(n));
      writer.WriteBytes(kLineEnd);
    } else {
      writer.WriteBytes(std::string_view(Bytes(n).data(), Length(n) + kLineEnd.size()));
    }
  }
  flushRun();
}

}  // namespace tavro
