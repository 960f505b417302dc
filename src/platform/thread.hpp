// Threads with a name and a stack size, whose join tells whether the thread
// ended by a panic, and the hooks that run when a thread is created.
#ifndef ZOLT_PLATFORM_THREAD_HPP_
#define ZOLT_PLATFORM_THREAD_HPP_

#include <locale.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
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

// Whether a thread can end itself (pthread_exit, a cancellation) through
// C++ frames. Not with libc++abi on glibc: Debian's libc++abi reads the
// frames with LLVM's unwinder while glibc ends a thread through libgcc's,
// and the personality routine given the other unwinder's context crashes.
#if defined(_LIBCPP_VERSION) && defined(__GLIBC__)
inline constexpr bool THREAD_END_UNWINDS = false;
#else
inline constexpr bool THREAD_END_UNWINDS = true;
#endif

// Whether what a catch (...) handler holds is its thread ending
// (pthread_exit, a cancellation) rather than an exception. Both C++
// libraries hand out no exception_ptr for an unwinding they did not start,
// and neither library has a type for this one that both can catch. The
// handler must let such an unwinding go on: rethrow it.
inline bool caught_thread_end() noexcept {
  return std::current_exception() == nullptr;
}

// The name of the calling thread: "main", a spawned thread's name, or
// "<unnamed>".
std::string_view current_thread_name() noexcept;
// Names the calling thread `name`: the name current_thread_name() returns
// and panic reports print, and as much of it as the kernel keeps (15
// bytes). `name` must stay as it is until the thread is named again or
// ends.
void set_current_thread_name(std::string_view name) noexcept;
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

// Spins until `ready()` is true, for up to `spin`; says whether it is.
template <class F>
bool spin_until(F&& ready, Duration spin) noexcept;

// Gives the calling thread's processor to any other thread that is ready to
// run; returns at once when none is.
void yield_processor() noexcept;

// How long a thread that waits for another looks before it sleeps, and
// whether it gives its processor to any other thread ready to run between
// its looks: where no processor is to spare, a look must not keep the
// thread it waits for from running.
struct Spin {
  Duration time{};
  bool yields = false;
};

// As spin_until, as `spin` says.
template <class F>
bool spin_until(F&& ready, Spin spin) noexcept;

// A word that one thread waits on for others to change. The waiter spins
// for a moment before it sleeps, and a change wakes a sleeper only when
// there is one: a change that comes soon costs no system call on either
// side.
class WaitWord {
 public:
  explicit WaitWord(int value = 0) noexcept : word_(value) {}
  WaitWord(const WaitWord&) = delete;
  WaitWord& operator=(const WaitWord&) = delete;

  int load() const noexcept { return word_.load(std::memory_order_acquire); }
  // Sets the word and wakes its waiter.
  void store(int value) noexcept;
  // Sets it to `desired` when it is `expected`, waking its waiter; else
  // `expected` becomes what it is.
  bool compare_exchange(int& expected, int desired) noexcept;
  // Returns what the word is once it is not `value`: spins for up to
  // `spin`, then sleeps.
  int wait_while(int value, Duration spin) noexcept;

 private:
  void wake() noexcept;
  std::atomic<int> word_;
  std::atomic<int> sleepers_{0};
};

// A moment's pause of a spinning thread (the processor's hint).
inline void spin_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

template <class F>
bool spin_until(F&& ready, Spin spin) noexcept {
  if (ready()) return true;
  const std::optional<Instant> until = Instant::now().checked_add(spin.time);
  if (!until) return false;
  do {
    for (int i = 0; i < 32; ++i) {
      spin_pause();
      if (ready()) return true;
    }
    if (spin.yields) yield_processor();
  } while (Instant::now() < *until);
  return false;
}

template <class F>
bool spin_until(F&& ready, Duration spin) noexcept {
  return spin_until(ready, Spin{spin, false});
}

// What a thread that runs one piece of work after another puts back after
// each, as a new thread would have it: the signal mask, errno, the thread's
// locale (uselocale), its cancellation state and type, and its alternate
// signal stack.
class ThreadSettings {
 public:
  // The calling thread's settings now.
  static ThreadSettings of_current_thread() noexcept;
  // Gives the calling thread these settings again. False when it cannot
  // have them (it runs on its alternate signal stack, or the system
  // refuses): the thread is not fit for more work.
  bool restore() const noexcept;

 private:
  sigset_t mask_{};
  locale_t locale_ = nullptr;
  int cancel_state_ = 0;
  int cancel_type_ = 0;
  stack_t alt_stack_{};
  int errno_ = 0;
};

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_THREAD_HPP_
