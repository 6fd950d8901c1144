// Small helpers shared by the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "platform/fake_file_system.h"

namespace tavro::test_support {

// UTF-16 literal to UTF-8, for comparing console output (UTF-8 on POSIX).
inline std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// A path below a test root, built with the platform's separator from "/"-separated parts.
std::u16string P(std::u16string_view slashPath);

// Every file of the in-memory tree but those of the record of runs, which the tool keeps at the
// top of the game folder.
std::vector<std::u16string> FilesOutsideRecord(const FakeFileSystem& fs);

// Seeded choices for the randomized tests, the same on every run.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(engine_); }
  bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::mt19937 engine_;
};

}  // namespace tavro::test_support
