// A Console for tests that keeps every byte written and counts the waits for a key.
#pragma once

#include <string>

#include "platform/console.h"

namespace tavro {

class FakeConsole : public Console {
 public:
  void Write(std::string_view bytes) override { output_ += bytes; }
  void Flush() override {}
  // Marks the wait in the output so tests can see where it happened.
  void WaitForKey() override {
    ++waits_;
    output_ += "<key>";
  }

  const std::string& Output() const { return output_; }
  int Waits() const { return waits_; }

 private:
  std::string output_;
  int waits_ = 0;
};

}  // namespace tavro
