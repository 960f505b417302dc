#include "platform/thread.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/panic.hpp"

namespace zolt::test {

namespace {

struct ThreadIdentity {
  std::string name;
  bool named = false;
};

ThreadIdentity& identity() {
  thread_local ThreadIdentity id;
  return id;
}

std::mutex& hooks_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<SpawnHook>& hooks() {
  static auto* h = new std::vector<SpawnHook>;
  return *h;
}

std::atomic<std::size_t> live_threads{0};

}  // namespace

struct Thread::State {
  pthread_t handle{};
  std::string name;
  UniqueFunction<void()> body;
  std::vector<std::function<void()>> on_start;
  bool panicked = false;  // written by the thread before it ends
};

namespace {

void* thread_main(void* arg) {
  // The thread owns one reference to its state until it ends.
  std::unique_ptr<std::shared_ptr<Thread::State>> owner(
      static_cast<std::shared_ptr<Thread::State>*>(arg));
  Thread::State& st = **owner;
  if (!st.name.empty()) {
    identity().name = st.name;
    identity().named = true;
    // The kernel keeps 15 bytes of a name.
    ::pthread_setname_np(::pthread_self(), st.name.substr(0, 15).c_str());
  }
  try {
    for (auto& f : st.on_start) f();
    st.on_start.clear();
    auto body = std::move(st.body);
    body();
  } catch (...) {
    (void)current_exception_payload(true, Location{"<unknown>", 0, 0});
    st.panicked = true;
  }
  live_threads.fetch_sub(1, std::memory_order_acq_rel);
  return nullptr;
}

}  // namespace

IoResult<Thread> Thread::spawn(std::string name, std::size_t stack_size,
                               UniqueFunction<void()> body) {
  auto state = std::make_shared<State>();
  state->name = std::move(name);
  state->body = std::move(body);
  {
    std::lock_guard lock(hooks_mutex());
    for (const SpawnHook& h : hooks()) state->on_start.push_back(h());
  }
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  if (stack_size != 0) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
    std::size_t size = (stack_size + p - 1) / p * p;
    const auto min_size = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    if (size < min_size) size = min_size;
    ::pthread_attr_setstacksize(&attr, size);
  }
  auto* arg = new std::shared_ptr<State>(state);
  live_threads.fetch_add(1, std::memory_order_acq_rel);
  const int err = ::pthread_create(&state->handle, &attr, thread_main, arg);
  ::pthread_attr_destroy(&attr);
  if (err != 0) {
    live_threads.fetch_sub(1, std::memory_order_acq_rel);
    delete arg;
    return Err{IoError::from_errno(err)};
  }
  return Thread(std::move(state));
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() { detach(); }

bool Thread::join() {
  if (!state_) return false;
  ::pthread_join(state_->handle, nullptr);
  const bool panicked = state_->panicked;
  state_.reset();
  return panicked;
}

void Thread::detach() noexcept {
  if (!state_) return;
  ::pthread_detach(state_->handle);
  state_.reset();
}

std::string_view current_thread_name() noexcept {
  const ThreadIdentity& id = identity();
  return id.named ? std::string_view(id.name) : std::string_view("<unnamed>");
}

std::uint64_t current_thread_id() noexcept {
  return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

void set_main_thread() noexcept {
  identity().name = "main";
  identity().named = true;
}

void add_spawn_hook(SpawnHook hook) {
  std::lock_guard lock(hooks_mutex());
  hooks().push_back(std::move(hook));
}

std::size_t live_test_threads() noexcept {
  return live_threads.load(std::memory_order_acquire);
}

}  // namespace zolt::test
