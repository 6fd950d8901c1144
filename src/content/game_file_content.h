// The lines of the game file being patched, in file order, and the key lookups the line
// operations use. Every lookup sees the lines as the earlier operations left them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/block_storage.h"
#include "content/keyed_lines.h"

namespace tavro {

class UTF8TextFileReader;
class UTF8TextFileWriter;

// Game files run to a million lines and patches to a hundred thousand operations, so a lookup
// must cost the size of one script, not of the file:
// - The text stays as the file's own UTF-8 bytes (a line that is not well-formed UTF-8 is
//   stored as what it decodes to); lines the operations write go to a second arena. Each line
//   is a small node holding where its bytes are.
// - The nodes form a list in file order, and each script (the lines sharing a first token) a
//   second list through its own nodes, also in file order. Every line the operations add goes
//   next to a line of its own script or at the end, so both orders stay right without
//   positions.
// - A script of more than a few lines gets an index of its lines by second token when it is
//   first searched. Changes to the script's keys drop it, and the next lookup builds it anew.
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
  bool LineEquals(LineId line, std::u16string_view text) const override;
  void Append(std::u16string_view text) override;
  void InsertBefore(LineId line, std::u16string_view text) override;
  void InsertAfter(LineId line, std::u16string_view text) override;
  void Replace(LineId line, std::u16string_view text) override;
  void ReplaceSecondToken(LineId line, std::u16string_view text) override;
  void Erase(LineId line) override;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Where a line's bytes are: an offset in base_, or with kInExtra a place in extra_.
  static constexpr uint64_t kInExtra = uint64_t{1} << 63;
  // The line may hold the form of an unpaired surrogate, which is written as U+FFFD.
  static constexpr uint64_t kMayHoldSurrogate = uint64_t{1} << 62;
  static constexpr uint64_t kOffsetMask = kMayHoldSurrogate - 1;

  struct Node {
    uint64_t where = 0;
    uint32_t length = 0;
    uint32_t script = kNone;  // kNone for a line without tokens
    uint32_t prev = kNone;
    uint32_t next = kNone;
    uint32_t scriptPrev = kNone;
    uint32_t scriptNext = kNone;
    // The second token as a number (SequenceKey), 0 when the line has fewer than two tokens:
    // lookups and changes compare keys without reading the line.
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

  std::string_view Bytes(const Node& node) const;
  std::string_view Bytes(uint32_t node) const { return Bytes(nodes_[node]); }
  uint32_t NodeId(LineId line) const { return static_cast<uint32_t>(line); }
  // Whether the node's second token is token, whose key is key.
  bool HoldsSequence(uint32_t node, uint32_t key, std::string_view token) const;

  uint32_t FindScript(std::string_view key, uint32_t hash) const;
  uint32_t FindOrAddScript(std::string_view key);
  void GrowScriptTable();

  // Builds the scripts and both lists once the nodes of a fresh content are in place.
  void LinkLoadedNodes();
  // Undoes LinkLoadedNodes, keeping where each line's bytes are.
  void UnlinkLoadedNodes();
  void StoreIllFormedLinesDecoded();
  // Appends a line to extra_, followed by CR LF (not part of the line); returns its place.
  uint64_t AppendLine(std::string& line);
  // Gives a node the text in scratch_ (appended to extra_), with its script and key.
  void SetTextFromScratch(Node& node, bool mayHoldSurrogate);
  uint32_t NewNodeFromScratch(bool mayHoldSurrogate);
  void LinkAfter(uint32_t node, uint32_t prev);
  void LinkBefore(uint32_t node, uint32_t next);
  void Unlink(uint32_t node);
  void ChainAfter(uint32_t node, uint32_t prev);
  void ChainBefore(uint32_t node, uint32_t next);
  // Puts the node into its script's list by the file order: after the nearest line before it
  // that belongs to the same script.
  void ChainByPosition(uint32_t node);
  void Unchain(uint32_t node);

  const SequenceIndex* IndexOf(uint32_t script) const;
  // The slot of index holding the first line with token (key), or the free slot where it would
  // go.
  size_t FindSlot(const SequenceIndex& index, uint32_t key, std::string_view token) const;
  // The first line holding token (key), or kNone.
  uint32_t FindInIndex(const SequenceIndex& index, uint32_t key, std::string_view token) const;
  // Adds a line that comes after every line indexed so far; false when the index is too full.
  bool AddToIndex(SequenceIndex& index, uint32_t node) const;
  void DropIndex(uint32_t script);
  void IndexAppended(uint32_t node);
  void IndexErased(uint32_t node);

  std::string base_;  // the file's bytes
  ByteBlocks extra_;  // text written since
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
  mutable std::string query_;
  mutable std::string query2_;
  std::string scratch_;
};

}  // namespace tavro
