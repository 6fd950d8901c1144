#include "base/digest.h"

// xxHash, header only and kept in third_party/xxhash: nothing to link on any platform.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tavro {

struct Digester::State {
  XXH3_state_t xxh;
};

uint64_t Digest(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

Digester::Digester() : state_(std::make_unique<State>()) { Reset(); }
Digester::~Digester() = default;

void Digester::Add(std::string_view bytes) {
  XXH3_64bits_update(&state_->xxh, bytes.data(), bytes.size());
}

uint64_t Digester::Value() const { return XXH3_64bits_digest(&state_->xxh); }

void Digester::Reset() { XXH3_64bits_reset(&state_->xxh); }

}  // namespace tavro
