// A fast 64-bit digest of bytes, to tell whether a file still holds what the tool left in it.
// Not a defence against anyone who wants to fool it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace tavro {

uint64_t Digest(std::string_view bytes);

// The digest of bytes that arrive piece by piece: the same as Digest of all of them at once.
class Digester {
 public:
  Digester();
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  void Add(std::string_view bytes);
  uint64_t Value() const;
  void Reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavro
