#include "platform/thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "platform/capture.hpp"
#include "platform/crash.hpp"
#include "platform/os.hpp"
#include "platform/panic.hpp"

namespace zolt::test {

namespace {

// The calling thread's name. A spawned thread's name lives in its State,
// which the thread holds until it has cleared this.
struct ThreadIdentity {
  std::string_view name;
  bool named = false;
  // What the kernel was last told, to tell it only what changes.
  char kernel_name[16] = {};
};

ThreadIdentity& identity() {
  thread_local ThreadIdentity id;
  return id;
}

// Set on the threads started through Thread, for their lifetime.
thread_local bool started_here = false;

std::mutex& hooks_mutex() {
  // Allocated once and not destroyed, so it stays usable while the process is shutting down.
  static auto* m = new std::mutex;
  return *m;
}

std::vector<SpawnHook>& hooks() {
  static auto* h = new std::vector<SpawnHook>;
  return *h;
}

std::atomic<std::size_t> live_threads{0};

void release(Thread::State* st) noexcept {
  // The acquire-release order lets whichever side deletes the State see the other side's last
  // writes to it.
  if (st->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete st;
}

std::size_t page_size() {
  static const std::size_t size = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
  }();
  return size;
}

void run_thread(Thread::State* st);

void* thread_main(void* arg) {
  auto* st = static_cast<Thread::State*>(arg);
  // Signals are handled on a stack of their own: a stack overflow is
  // reported too.
  {
    const AltSignalStack alt_stack;
    run_thread(st);
  }
  // The State may already be freed here, as run_thread gave up the thread's reference.
  return nullptr;
}

// What the thread lets go of when it ends.
void end_thread(Thread::State* st) noexcept {
  identity() = ThreadIdentity{};
  // A capture the thread inherited or set is let go with the thread.
  (void)set_output_capture(nullptr);
  set_test_tag(NO_TEST);
  live_threads.fetch_sub(1, std::memory_order_acq_rel);
  release(st);
}

void run_thread(Thread::State* st) {
  started_here = true;
  set_test_tag(st->test_tag);
  if (!st->name.empty()) set_current_thread_name(st->name);
  try {
    for (auto& f : st->on_start) f();
    st->on_start.clear();
    st->run();
  } catch (...) {
    if (caught_thread_end()) {
      // pthread_exit or a cancellation: the thread ends, as it asked, and
      // the unwinding must go on to the system's frames.
      end_thread(st);
      throw;
    }
    (void)current_exception_payload(true, Location{"<unknown>", 0, 0});
    st->panicked = true;
  }
  end_thread(st);
}

}  // namespace

IoResult<Thread> Thread::start(State* state, std::string name,
                               std::size_t stack_size) {
  state->name = std::move(name);
  state->test_tag = current_test_tag();
  {
    // The lock is held while the hooks run, so a hook must not add a hook or start a thread
    // itself.
    std::lock_guard lock(hooks_mutex());
    for (const SpawnHook& h : hooks()) {
      if (auto f = h()) state->on_start.push_back(std::move(f));
    }
  }
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  if (stack_size != 0) {
    const std::size_t p = page_size();
    // Rounds up to whole pages: with 4096-byte pages, 10000 becomes 3 * 4096 = 12288. A size of 0
    // leaves the system's default.
    std::size_t size = (stack_size + p - 1) / p * p;
    const auto min_size = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    if (size < min_size) size = min_size;
    ::pthread_attr_setstacksize(&attr, size);
  }
  // Counted before creation, since a short thread may reach its own decrement before
  // pthread_create returns here.
  live_threads.fetch_add(1, std::memory_order_acq_rel);
  pthread_t handle{};
  const int err = ::pthread_create(&handle, &attr, thread_main, state);
  ::pthread_attr_destroy(&attr);
  if (err != 0) {
    live_threads.fetch_sub(1, std::memory_order_acq_rel);
    // No thread took its reference, so the State is deleted directly, whatever its count.
    delete state;
    return Err{IoError::from_errno(err)};
  }
  // Even if the thread has already finished, the handle's reference keeps the State alive for this
  // write.
  state->handle = handle;
  return Thread(state);
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

Thread::~Thread() { detach(); }

bool Thread::join() {
  // An empty handle reports no panic; this includes a second join, because the first one clears
  // state_.
  if (state_ == nullptr) return false;
  ::pthread_join(state_->handle, nullptr);
  // Read without a lock: pthread_join has made the thread's writes visible.
  const bool panicked = state_->panicked;
  release(std::exchange(state_, nullptr));
  return panicked;
}

void Thread::detach() noexcept {
  if (state_ == nullptr) return;
  ::pthread_detach(state_->handle);
  release(std::exchange(state_, nullptr));
}

std::string_view current_thread_name() noexcept {
  // The view points into the thread's State, so it must not be kept past the thread's end.
  const ThreadIdentity& id = identity();
  return id.named ? id.name : std::string_view("<unnamed>");
}

void set_current_thread_name(std::string_view name) noexcept {
  ThreadIdentity& id = identity();
  id.name = name;
  id.named = true;
  // Tests named alike often share the 15 bytes the kernel keeps, and
  // telling the kernel costs a system call.
  char kernel_name[16] = {};
  const std::size_t n = std::min<std::size_t>(name.size(), 15);
  std::memcpy(kernel_name, name.data(), n);
  if (std::memcmp(kernel_name, id.kernel_name, sizeof kernel_name) == 0) return;
  std::memcpy(id.kernel_name, kernel_name, sizeof kernel_name);
  set_thread_name(kernel_name);
}

std::uint64_t current_thread_id() noexcept {
  return system_thread_id();
}

void set_main_thread() noexcept {
  identity().name = "main";
  identity().named = true;
}

bool started_by_thread() noexcept { return started_here; }

void add_spawn_hook(SpawnHook hook) {
  std::lock_guard lock(hooks_mutex());
  hooks().push_back(std::move(hook));
}

std::size_t live_test_threads() noexcept {
  return live_threads.load(std::memory_order_acquire);
}

void WaitWord::store(int value) noexcept {
  word_.store(value, std::memory_order_seq_cst);
  wake();
}

bool WaitWord::compare_exchange(int& expected, int desired) noexcept {
  if (!word_.compare_exchange_strong(expected, desired,
                                     std::memory_order_seq_cst)) {
    return false;
  }
  wake();
  return true;
}

void WaitWord::wake() noexcept {
  // Either the waiter counted itself before this reads the count, and is
  // woken, or it reads the new word before it sleeps.
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  wake_word_waiter(word_);
}

void yield_processor() noexcept { ::sched_yield(); }

int WaitWord::wait_while(int value, Duration spin) noexcept {
  int now = value;
  if (spin_until(
          [&] { return (now = word_.load(std::memory_order_acquire)) != value; },
          spin)) {
    return now;
  }
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  while ((now = word_.load(std::memory_order_seq_cst)) == value) {
    // Returns at once when the word changed meanwhile.
    wait_on_word(word_, value);
  }
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
  return now;
}

ThreadSettings ThreadSettings::of_current_thread() noexcept {
  ThreadSettings s;
  s.errno_ = errno;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &s.mask_);
  s.locale_ = ::uselocale(nullptr);
  ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &s.cancel_state_);
  ::pthread_setcancelstate(s.cancel_state_, nullptr);
  ::pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &s.cancel_type_);
  ::pthread_setcanceltype(s.cancel_type_, nullptr);
  ::sigaltstack(nullptr, &s.alt_stack_);
  errno = s.errno_;
  return s;
}

bool ThreadSettings::restore() const noexcept {
  // Cancellation first: nothing below may be cut short by a request the
  // work left pending.
  int old = 0;
  bool ok = ::pthread_setcanceltype(cancel_type_, &old) == 0;
  ok = ::pthread_setcancelstate(cancel_state_, &old) == 0 && ok;
  ok = ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr) == 0 && ok;
  ::uselocale(locale_);
  // Set again whatever it is now: the work may have replaced it, turned
  // it off or unmapped it.
  stack_t alt = alt_stack_;
  alt.ss_flags &= ~SS_ONSTACK;
  ok = ::sigaltstack(&alt, nullptr) == 0 && ok;
  errno = errno_;
  return ok;
}

}  // namespace zolt::test
