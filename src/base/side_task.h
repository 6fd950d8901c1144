// Runs one piece of work on a second thread while the caller goes on with another, for the few
// steps of a run on big files where two independent pieces of work can go side by side.
#pragma once

#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace tavro {

// Starts task at once on its own thread; Wait() (or the destructor) returns when it is done.
// Where no thread can be started, the task runs right away on the caller's thread instead.
// The task must not throw, and nothing it touches may be used by the caller before Wait().
class SideTask {
 public:
  explicit SideTask(std::function<void()> task) {
    try {
      thread_ = std::thread(std::move(task));
    } catch (const std::system_error&) {
      // task is left untouched when the thread cannot be made.
      task();
    }
  }
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;
  ~SideTask() { Wait(); }

  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace tavro
