// Threads started by tests with zolt::test::spawn.
#include "zolt/test/spawn.hpp"

#include "platform/panic.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

namespace detail {
struct SpawnedThread {
  Thread thread;
};

SpawnedThread* spawn_thread(void (*run)(void*), void (*destroy)(void*),
                            void* state) {
  struct Job {
    void (*run)(void*);
    void (*destroy)(void*);
    void* state;
    Job(void (*r)(void*), void (*d)(void*), void* s)
        : run(r), destroy(d), state(s) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    Job(Job&& o) noexcept : run(o.run), destroy(o.destroy), state(o.state) {
      o.state = nullptr;
    }
    ~Job() {
      if (state != nullptr) destroy(state);
    }
    void operator()() { run(state); }
  };
  auto t = Thread::spawn({}, 0, Job(run, destroy, state));
  if (!t) {
    // The job, and with it the state, went down with the failed start.
    panic_here("failed to spawn thread: " + t.error().describe());
  }
  return new SpawnedThread{std::move(t.value())};
}
}  // namespace detail

JoinHandle& JoinHandle::operator=(JoinHandle&& other) noexcept {
  if (this != &other) {
    detach();
    thread_ = other.thread_;
    other.thread_ = nullptr;
  }
  return *this;
}

JoinHandle::~JoinHandle() { detach(); }

bool JoinHandle::join() {
  if (thread_ == nullptr) panic_here("join of a thread that is not joinable");
  const bool panicked = thread_->thread.join();
  delete thread_;
  thread_ = nullptr;
  return !panicked;
}

void JoinHandle::detach() noexcept {
  if (thread_ == nullptr) return;
  thread_->thread.detach();
  delete thread_;
  thread_ = nullptr;
}

}  // namespace zolt::test
