// Threads with a name and a stack size, whose join tells whether the thread
// ended by a panic, and the hooks that run when a thread is created.
#ifndef ZOLT_PLATFORM_THREAD_HPP_
#define ZOLT_PLATFORM_THREAD_HPP_

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace zolt::test {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Detaches a thread that was not joined.
  ~Thread();

  // Starts `body` on a new thread named `name`. When the system's thread
  // limit is reached the error's code is EAGAIN. The body lives in the
  // thread's own record: starting a thread costs one allocation.
  template <class F>
  static IoResult<Thread> spawn(std::string name, std::size_t stack_size,
                                F&& body) {
    using Body = std::decay_t<F>;
    struct Owned final : State {
      explicit Owned(F&& f) : body(std::forward<F>(f)) {}
      void run() override { body(); }
      Body body;
    };
    return start(new Owned(std::forward<F>(body)), std::move(name),
                 stack_size);
  }

  bool joinable() const noexcept { return state_ != nullptr; }
  // Waits for the thread; true when it ended by a panic (an exception that
  // escaped its body, reported like a panic).
  bool join();
  void detach() noexcept;

  // Shared by the handle and the running thread; the last to let go frees it.
  struct State {
    virtual ~State() = default;
    virtual void run() = 0;

    std::atomic<int> refs{2};
    pthread_t handle{};
    std::string name;
    std::uint32_t test_tag = 0;  // inherited from the starting thread
    std::vector<std::function<void()>> on_start;
    bool panicked = false;  // written by the thread before it ends
  };

 private:
  static IoResult<Thread> start(State* state, std::string name,
                                std::size_t stack_size);
  explicit Thread(State* s) : state_(s) {}
  State* state_ = nullptr;
};

// The name of the calling thread: "main", a spawned thread's name, or
// "<unnamed>".
std::string_view current_thread_name() noexcept;
// The kernel's identifier of the calling thread.
std::uint64_t current_thread_id() noexcept;
// Marks the calling thread as the main thread.
void set_main_thread() noexcept;
// Whether the calling thread was started through Thread.
bool started_by_thread() noexcept;

// A spawn hook runs in the creating thread and returns what to run in the
// new thread before its body, or nothing. Hooks stay registered for the
// process.
using SpawnHook = std::function<std::function<void()>()>;
void add_spawn_hook(SpawnHook hook);

// Number of threads started by the harness for tests that are still running.
std::size_t live_test_threads() noexcept;

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_THREAD_HPP_
