// The lines of the game file being patched, in file order, and the key lookups the line
// operations use. Every lookup sees the lines as the earlier operations left them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/block_storage.h"
#include "content/keyed_lines.h"

namespace tavro {

class UTF8TextFileReader;
class UTF8TextFileWriter;

// Game files run to a million lines and patches to a hundred thousand operations, so a lookup
// must cost the size of one script, not of the file:
// - The text stays as the file's own UTF-8 bytes (a line that is not well-formed UTF-8 is
//   stored as what it decodes to); lines the operations write are views of the patch's texts
//   (ShareTexts) or go to a second arena. Each line is a small node holding where its bytes
//   are.
// - The nodes form a list in file order, and each script (the lines sharing a first token) a
//   second list through its own nodes, also in file order. Every line the operations add goes
//   next to a line of its own script or at the end, so both orders stay right without
//   positions.
// - A script of more than a few lines gets an index of its lines by second token when it is
//   first searched (none for a script numbered line after line: arithmetic finds its lines).
//   Changes to the script's keys drop it, and the next lookup builds it anew.
class GameFileContent final : public KeyedLines {
 public:
  GameFileContent() = default;
  explicit GameFileContent(const std::vector<std::u16string>& lines);

  // Reads every remaining line of the reader's file and takes over the file's bytes; the reader
  // is closed afterwards. False after a read error, leaving the content empty.
  bool Read(UTF8TextFileReader& reader);
  // The bytes of the file as read, exactly as they were on disk; valid until the first change.
  std::string_view FileBytes() const { return base_; }
  // Writes every line in order, as the writer's WriteLine would.
  void WriteTo(UTF8TextFileWriter& writer) const;

  // The lines the operations write are mostly a patch line's very text. With the patch's texts
  // (in the stored form) shared here, and the text of the line about to be applied offered, a
  // line written with exactly those bytes is kept as a view of them instead of a copy. The
  // offered text lies inside the shared texts, or is empty; the content keeps the texts alive.
  void ShareTexts(std::shared_ptr<const std::string> texts) { shared_ = std::move(texts); }
  void OfferText(std::string_view stored) { offered_ = stored; }

  size_t Size() const { return size_; }
  std::vector<std::u16string> Lines() const;
  std::u16string Line(LineId line) const;
  // Empties the content and gives its memory back.
  void Clear();

  // KeyedLines
  std::vector<LineId> FindLinesWithScript(std::u16string_view script) const override;
  LineId FindLineByFirstToken(std::u16string_view key) const override;
  LineId FindLineBySequence(std::u16string_view script,
                            std::u16string_view sequence) const override;
  bool SecondToken(LineId line, std::u16string& token) const override;
  bool PlainSecondNumber(LineId line, int32_t* number) const override;
  bool LineEquals(LineId line, std::u16string_view text) const override;
  void Append(std::u16string_view text) override;
  void InsertBefore(LineId line, std::u16string_view text) override;
  void InsertAfter(LineId line, std::u16string_view text) override;
  void Replace(LineId line, std::u16string_view text) override;
  void ReplaceSecondToken(LineId line, std::u16string_view text) override;
  void Erase(LineId line) override;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // A node's bits: the line's length in bytes, and above it where the bytes are and what they
  // may hold, and where its links are. A line of kLongLine bytes or more has its length in
  // longLengths_.
  static constexpr uint32_t kInExtra = uint32_t{1} << 31;   // where is a place in extra_
  static constexpr uint32_t kInShared = uint32_t{1} << 30;  // where is an offset in shared_
  // The line may hold the form of an unpaired surrogate, which is written as U+FFFD.
  static constexpr uint32_t kMayHoldSurrogate = uint32_t{1} << 29;
  // The next line in file order is in nexts_; without it, the node after (none after the last
  // node read from the file, nor after a node added since).
  static constexpr uint32_t kNextStored = uint32_t{1} << 28;
  // The next line of the script: none, the node after, or in scriptNexts_.
  static constexpr uint32_t kScriptNextMask = uint32_t{3} << 26;
  static constexpr uint32_t kScriptNextNone = 0;
  static constexpr uint32_t kScriptNextFollows = uint32_t{1} << 26;
  static constexpr uint32_t kScriptNextStored = uint32_t{2} << 26;
  static constexpr uint32_t kLongLine = (uint32_t{1} << 26) - 1;
  static constexpr uint32_t kLinkBits = kNextStored | kScriptNextMask;

  // A million lines each: 12 bytes. A file's lines mostly follow one another, and a script's
  // lines one another too: those links are the node after, and only the others are stored
  // (nexts_, scriptNexts_, prevs_). The link back in a script's order is found from the line
  // before in the file or by a walk from the script's first line (the changes that need it
  // renumber the script anyway), and the script from the line's first token.
  struct Node {
    uint32_t where = 0;  // an offset in base_, or a place as the bits say
    uint32_t bits = 0;
    // The second token's key (SequenceKey), 0 when the line has fewer than two tokens: lookups
    // and changes compare keys without reading the line.
    uint32_t sequenceKey = 0;
  };

  struct Script {
    size_t keyOffset = 0;  // the first token, in keys_
    uint32_t keyLength = 0;
    uint32_t hash = 0;
    uint32_t head = kNone;
    uint32_t tail = kNone;
    uint32_t count = 0;
    // Its entry in indexes_, or kNone while it has none; the lookups build indexes as needed.
    mutable uint32_t index = kNone;
  };

  // The lines of one script with two tokens or more, by second token: for each token the
  // first line holding it. A script whose lines are nodes one after another, numbered one after
  // another (as game files mostly are, and as patches that only replace lines leave them), is
  // dense: its line is found by arithmetic, without slots. Otherwise open addressing; a slot is
  // the node + 1 (the key is read off the node), and 0 is a free slot.
  struct SequenceIndex {
    uint32_t firstWithTwoTokens = kNone;
    uint32_t used = 0;  // dense: the lines from firstWithTwoTokens on
    bool dense = false;
    uint32_t firstKey = 0;  // dense: the key of firstWithTwoTokens; the next line's is one more
    std::vector<uint32_t> slots;
  };

  std::string_view Bytes(uint32_t n) const {
    const Node& node = nodes_[n];
    const char* data = (node.bits & kInExtra)    ? extra_.At(node.where)
                       : (node.bits & kInShared) ? shared_->data() + node.where
                                                 : base_.data() + node.where;
    return std::string_view(data, Length(n));
  }
  char* MutableBytes(uint32_t node);
  size_t Length(uint32_t n) const {
    const uint32_t length = nodes_[n].bits & kLongLine;
    return length == kLongLine ? longLengths_.at(n) : length;
  }
  // Gives the node its bytes: where, with the place flags of bits (kInExtra, kInShared,
  // kMayHoldSurrogate), and length.
  void Place(uint32_t node, uint32_t where, uint32_t flags, size_t length);
  uint32_t NodeId(LineId line) const { return static_cast<uint32_t>(line); }
  // Whether the node's second token is token, whose key is key.
  bool HoldsSequence(uint32_t node, uint32_t key, std::string_view token) const;
  // The lines next to the node in file order and in its script's, and changing them.
  uint32_t Next(uint32_t node) const {
    if (nodes_[node].bits & kNextStored) return nexts_.Get(node);
    return node + 1 < loaded_ ? node + 1 : kNone;
  }
  void SetNext(uint32_t node, uint32_t next);
  uint32_t ScriptNext(uint32_t node) const {
    switch (nodes_[node].bits & kScriptNextMask) {
      case kScriptNextFollows:
        return node + 1;
      case kScriptNextStored:
        return scriptNexts_.Get(node);
      default:
        return kNone;
    }
  }
  void SetScriptNext(uint32_t node, uint32_t next);
  uint32_t Prev(uint32_t node) const;
  void SetPrev(uint32_t node, uint32_t prev);
  // The line before the node in script's order: the line before in file order, or found by a
  // walk from the script's first line. The node must be in the file's order.
  uint32_t ScriptPrev(uint32_t node, uint32_t script) const;
  // The script of the node's line, of a first token; kNone for a line without tokens.
  uint32_t ScriptOf(uint32_t node) const;
  uint32_t ScriptOfKey(std::string_view first) const;

  uint32_t FindScript(std::string_view key, uint32_t hash) const;
  uint32_t FindOrAddScript(std::string_view key);
  void GrowScriptTable();

  // Builds the scripts and both lists once the nodes of a fresh content are in place.
  void LinkLoadedNodes();
  // Undoes LinkLoadedNodes, keeping where each line's bytes are.
  void UnlinkLoadedNodes();
  void StoreIllFormedLinesDecoded();
  // Appends a line to extra_, followed by CR LF (not part of the line); returns its place.
  uint32_t AppendLine(std::string& line);
  // Gives a node the text in scratch_ (appended to extra_, or found in shared_) and its key;
  // returns the text's script (added when new).
  uint32_t SetTextFromScratch(uint32_t node, bool mayHoldSurrogate);
  uint32_t NewNodeFromScratch(bool mayHoldSurrogate, uint32_t* script);
  void LinkAfter(uint32_t node, uint32_t prev);
  void LinkBefore(uint32_t node, uint32_t next);
  void Unlink(uint32_t node);
  // The script lists: node goes into or leaves the list of script, its line's.
  void ChainAfter(uint32_t node, uint32_t prev, uint32_t script);
  void ChainBefore(uint32_t node, uint32_t next, uint32_t script);
  // Puts the node into its script's list by the file order: after the nearest line before it
  // that belongs to the same script.
  void ChainByPosition(uint32_t node, uint32_t script);
  void Unchain(uint32_t node, uint32_t script);

  const SequenceIndex* IndexOf(uint32_t script) const;
  // The slot of index holding the first line with token (key), or the free slot where it would
  // go.
  size_t FindSlot(const SequenceIndex& index, uint32_t key, std::string_view token) const;
  // The first line holding token (key), or kNone.
  uint32_t FindInIndex(const SequenceIndex& index, uint32_t key, std::string_view token) const;
  // Adds a line that comes after every line indexed so far; false when the index is too full.
  bool AddToIndex(SequenceIndex& index, uint32_t node) const;
  void DropIndex(uint32_t script);
  void IndexAppended(uint32_t node, uint32_t script);
  void IndexErased(uint32_t node, uint32_t script);

  std::string base_;   // the file's bytes
  PlacedBytes extra_;  // text written since
  std::unordered_map<uint32_t, size_t> longLengths_;
  std::shared_ptr<const std::string> shared_;  // see ShareTexts
  std::string_view offered_;
  // Nodes up to here came from the file: the line before each is the node before, unless
  // prevs_ says otherwise. Every later node has its line before in prevs_.
  uint32_t loaded_ = 0;
  std::unordered_map<uint32_t, uint32_t> prevs_;
  SparseNumbers nexts_;
  SparseNumbers scriptNexts_;
  std::string keys_;  // the scripts' first tokens
  BlockVector<Node, 16> nodes_;
  uint32_t head_ = kNone;
  uint32_t tail_ = kNone;
  size_t size_ = 0;
  std::vector<Script> scripts_;
  std::vector<uint32_t> scriptSlots_;  // script numbers, linear probing; kNone is free

  // Built by the lookups as needed: the content does not change by it.
  mutable std::vector<SequenceIndex> indexes_;
  mutable std::vector<uint32_t> freeIndexes_;
  mutable uint32_t lastScript_ = kNone;  // see ScriptOfKey
  mutable std::string query_;
  mutable std::string query2_;
  std::string scratch_;
};

}  // namespace tavro
