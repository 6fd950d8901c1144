// Storage that grows a block at a time. Growing never copies what is stored, which for a
// million-line file would briefly need twice its memory, and never moves it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavro {

// A sequence of T in blocks of 2^kShift elements. A block's elements come into being as they
// are pushed: a run over many small game files would otherwise set up a whole block (64 Ki
// nodes, 2.6 MB) for each file of a few lines.
template <typename T, unsigned kShift>
class BlockVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "elements are copied as bytes and never destroyed");

 public:
  BlockVector() = default;
  BlockVector(BlockVector&&) = default;
  BlockVector& operator=(BlockVector&&) = default;
  BlockVector(const BlockVector& other) : size_(other.size_) {
    for (size_t b = 0; b < other.blocks_.size(); ++b) {
      blocks_.push_back(NewBlock());
      const size_t first = b << kShift;
      const size_t count = other.size_ > first ? std::min(kMask + 1, other.size_ - first) : 0;
      if (count > 0) std::memcpy(blocks_.back().get(), other.blocks_[b].get(), count * sizeof(T));
    }
  }
  BlockVector& operator=(const BlockVector& other) {
    if (this != &other) *this = BlockVector(other);
    return *this;
  }

  size_t Size() const { return size_; }
  T& operator[](size_t i) { return blocks_[i >> kShift].get()[i & kMask]; }
  const T& operator[](size_t i) const { return blocks_[i >> kShift].get()[i & kMask]; }

  void PushBack(const T& value) {
    if ((size_ & kMask) == 0 && (size_ >> kShift) == blocks_.size()) {
      blocks_.push_back(NewBlock());
    }
    new (&blocks_[size_ >> kShift].get()[size_ & kMask]) T(value);
    ++size_;
  }
  void PopBack() { --size_; }

 private:
  static constexpr size_t kMask = (size_t{1} << kShift) - 1;
  struct Release {
    void operator()(T* block) const { std::allocator<T>().deallocate(block, kMask + 1); }
  };
  using Block = std::unique_ptr<T, Release>;
  static Block NewBlock() { return Block(std::allocator<T>().allocate(kMask + 1)); }

  std::vector<Block> blocks_;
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

// Bytes appended in blocks, each piece at a place of 32 bits: pieces start at multiples of 8
// bytes of one address space of 1 MiB blocks, so 32 GiB fit (a piece longer than a block
// takes blocks enough for itself). A piece keeps its place and never straddles two
// allocations.
class PlacedBytes {
 public:
  PlacedBytes() = default;
  PlacedBytes(PlacedBytes&&) = default;
  PlacedBytes& operator=(PlacedBytes&&) = default;
  PlacedBytes(const PlacedBytes&) = delete;
  PlacedBytes& operator=(const PlacedBytes&) = delete;

  // Throws std::bad_alloc past 32 GiB, as any allocation would on the machines this runs on.
  uint32_t Append(std::string_view bytes) {
    if (used_ + bytes.size() > slots_.size() * kBlockSize || slots_.empty()) {
      const size_t blocks = std::max<size_t>(1, (bytes.size() + kBlockSize - 1) / kBlockSize);
      if (slots_.size() + blocks > kMaxBlocks) throw std::bad_alloc();
      allocations_.push_back(std::unique_ptr<char[]>(new char[blocks * kBlockSize]));
      used_ = slots_.size() * kBlockSize;
      for (size_t b = 0; b < blocks; ++b)
        slots_.push_back(allocations_.back().get() + b * kBlockSize);
    }
    const uint64_t offset = used_;
    if (!bytes.empty()) std::memcpy(Locate(offset), bytes.data(), bytes.size());
    used_ = (offset + bytes.size() + kAlign - 1) & ~uint64_t{kAlign - 1};
    return static_cast<uint32_t>(offset / kAlign);
  }

  char* At(uint32_t place) { return Locate(uint64_t{place} * kAlign); }
  const char* At(uint32_t place) const {
    const uint64_t offset = uint64_t{place} * kAlign;
    return slots_[offset / kBlockSize] + offset % kBlockSize;
  }

 private:
  static constexpr size_t kBlockSize = size_t{1} << 20;
  static constexpr size_t kAlign = 8;
  static constexpr size_t kMaxBlocks = (uint64_t{1} << 32) * kAlign / kBlockSize;
  char* Locate(uint64_t offset) { return slots_[offset / kBlockSize] + offset % kBlockSize; }

  std::vector<std::unique_ptr<char[]>> allocations_;
  std::vector<char*> slots_;  // the start of each block of the address space
  uint64_t used_ = 0;         // the next free byte of the address space
};

// A number for some of a sequence's elements, in blocks made when one of theirs is first set:
// most elements never need one. Only numbers set are read back.
class SparseNumbers {
 public:
  uint32_t Get(size_t i) const { return blocks_[i >> kShift][i & kMask]; }
  void Set(size_t i, uint32_t value) {
    const size_t block = i >> kShift;
    if (block >= blocks_.size()) blocks_.resize(block + 1);
    if (!blocks_[block]) blocks_[block].reset(new uint32_t[kMask + 1]);
    blocks_[block][i & kMask] = value;
  }
  void Clear() { blocks_.clear(); }

 private:
  static constexpr unsigned kShift = 12;
  static constexpr size_t kMask = (size_t{1} << kShift) - 1;
  std::vector<std::unique_ptr<uint32_t[]>> blocks_;
};

}  // namespace tavro
