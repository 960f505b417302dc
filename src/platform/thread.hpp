// Threads with a name and a stack size, whose join tells whether the thread
// ended by a panic, and the hooks that run when a thread is created.
#ifndef ZOLT_PLATFORM_THREAD_HPP_
#define ZOLT_PLATFORM_THREAD_HPP_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Detaches a thread that was not joined.
  ~Thread();

  // Starts `body` on a new thread named `name`. When the system's thread
  // limit is reached the error's code is EAGAIN.
  static IoResult<Thread> spawn(std::string name, std::size_t stack_size,
                                UniqueFunction<void()> body);

  bool joinable() const noexcept { return state_ != nullptr; }
  // Waits for the thread; true when it ended by a panic (an exception that
  // escaped its body, reported like a panic).
  bool join();
  void detach() noexcept;

  struct State;

 private:
  explicit Thread(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// The name of the calling thread: "main", a spawned thread's name, or
// "<unnamed>".
std::string_view current_thread_name() noexcept;
// The kernel's identifier of the calling thread.
std::uint64_t current_thread_id() noexcept;
// Marks the calling thread as the main thread.
void set_main_thread() noexcept;

// A spawn hook runs in the creating thread and returns what to run in the
// new thread before its body. Hooks stay registered for the process.
using SpawnHook = std::function<std::function<void()>()>;
void add_spawn_hook(SpawnHook hook);

// Number of threads started by the harness for tests that are still running.
std::size_t live_test_threads() noexcept;

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_THREAD_HPP_
