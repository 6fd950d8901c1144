// Storage that grows a block at a time. Growing never copies what is stored, which for a
// million-line file would briefly need twice its memory, and never moves it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace tavro {

// A sequence of T in blocks of 2^kShift elements.
template <typename T, unsigned kShift>
class BlockVector {
 public:
  BlockVector() = default;
  BlockVector(BlockVector&&) = default;
  BlockVector& operator=(BlockVector&&) = default;
  BlockVector(const BlockVector& other) : size_(other.size_) {
    for (const auto& block : other.blocks_) {
      blocks_.push_back(std::make_unique<T[]>(kMask + 1));
      std::copy(block.get(), block.get() + kMask + 1, blocks_.back().get());
    }
  }
  BlockVector& operator=(const BlockVector& other) {
    if (this != &other) *this = BlockVector(other);
    return *this;
  }

  size_t Size() const { return size_; }
  T& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
  const T& operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }

  void PushBack(const T& value) {
    if ((size_ & kMask) == 0 && (size_ >> kShift) == blocks_.size()) {
      blocks_.push_back(std::make_unique<T[]>(kMask + 1));
    }
    (*this)[size_++] = value;
  }
  void PopBack() { --size_; }

 private:
  static constexpr size_t kMask = (size_t{1} << kShift) - 1;
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

// Bytes appended in blocks; a piece never straddles two blocks and keeps its place. A place is
// (block << 32) | offset.
class ByteBlocks {
 public:
  ByteBlocks() = default;
  ByteBlocks(ByteBlocks&&) = default;
  ByteBlocks& operator=(ByteBlocks&&) = default;
  ByteBlocks(const ByteBlocks& other) {
    for (const Block& block : other.blocks_) {
      blocks_.push_back({std::unique_ptr<char[]>(new char[block.size]), block.size, block.used});
      std::memcpy(blocks_.back().bytes.get(), block.bytes.get(), block.used);
    }
  }
  ByteBlocks& operator=(const ByteBlocks& other) {
    if (this != &other) *this = ByteBlocks(other);
    return *this;
  }

  uint64_t Append(std::string_view bytes) {
    if (blocks_.empty() || blocks_.back().used + bytes.size() > blocks_.back().size) {
      const size_t size = std::max(kBlockSize, bytes.size());
      blocks_.push_back({std::unique_ptr<char[]>(new char[size]), size, 0});
    }
    Block& block = blocks_.back();
    const uint64_t place = (uint64_t{blocks_.size() - 1} << 32) | block.used;
    if (!bytes.empty()) std::memcpy(block.bytes.get() + block.used, bytes.data(), bytes.size());
    block.used += bytes.size();
    return place;
  }

  char* At(uint64_t place) { return blocks_[place >> 32].bytes.get() + (place & 0xFFFFFFFF); }
  const char* At(uint64_t place) const {
    return blocks_[place >> 32].bytes.get() + (place & 0xFFFFFFFF);
  }

 private:
  static constexpr size_t kBlockSize = size_t{1} << 20;
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
    size_t used;
  };
  std::vector<Block> blocks_;
};

}  // namespace tavro
