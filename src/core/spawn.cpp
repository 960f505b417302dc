// Threads started by tests with zolt::test::spawn.
#include "zolt/test/spawn.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "core/test_context.hpp"
#include "platform/panic.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

namespace detail {

struct SpawnedThread {
  Thread thread;
  // Names the thread in its test's record of failures.
  std::uint64_t id = 0;
  // The test the thread works for, kept alive while the thread runs.
  std::shared_ptr<TestContext> context;
};

SpawnedThread* spawn_thread(void (*run)(void*), void (*destroy)(void*),
                            void* state) {
  struct Job {
    void (*run)(void*);
    void (*destroy)(void*);
    void* state;
    std::shared_ptr<TestContext> context;
    std::uint64_t id;
    Job(void (*r)(void*), void (*d)(void*), void* s,
        std::shared_ptr<TestContext> c, std::uint64_t i)
        : run(r), destroy(d), state(s), context(std::move(c)), id(i) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    Job(Job&& o) noexcept
        : run(o.run),
          destroy(o.destroy),
          state(o.state),
          context(std::move(o.context)),
          id(o.id) {
      o.state = nullptr;
    }
    ~Job() {
      if (state != nullptr) destroy(state);
    }
    void operator()() {
      set_current_test_context(context.get());
      try {
        run(state);
      } catch (const SkipException& s) {
        // Ends this thread; the test is ignored when its body ends.
        if (context) context->skip(s.reason());
      } catch (...) {
        set_current_test_context(nullptr);
        // pthread_exit: the thread ends as it asked, with no panic.
        if (caught_thread_end()) throw;
        if (context) {
          const PanicPayload payload =
              current_exception_payload(false, Location{});
          // The thread's report, above, has the rest.
          const auto text = payload.text();
          std::string what =
              text ? std::string(text->substr(0, text->find('\n')))
                   : std::get<PanicPayload::Other>(payload.value).type_name;
          context->add_thread_panic(
              id, "a thread started with zolt::test::spawn panicked: " +
                      std::move(what));
        }
        throw;
      }
      set_current_test_context(nullptr);
    }
  };
  static std::atomic<std::uint64_t> next_id{1};
  TestContext* current = current_test_context();
  auto* spawned = new SpawnedThread{
      Thread{}, next_id.fetch_add(1, std::memory_order_relaxed),
      current != nullptr ? current->share() : nullptr};
  auto t = Thread::spawn(
      {}, 0, Job(run, destroy, state, spawned->context, spawned->id));
  if (!t) {
    // The job, and with it the state, went down with the failed start.
    delete spawned;
    panic_here("failed to spawn thread: " + t.error().describe());
  }
  spawned->thread = std::move(t.value());
  return spawned;
}

}  // namespace detail

JoinHandle& JoinHandle::operator=(JoinHandle&& other) noexcept {
  if (this != &other) {
    wait();
    thread_ = other.thread_;
    other.thread_ = nullptr;
  }
  return *this;
}

JoinHandle::~JoinHandle() {
  // While a failure unwinds the test, the thread may be waiting for
  // something the test would have done next: it is let go instead.
  if (std::uncaught_exceptions() > 0) {
    detach();
  } else {
    wait();
  }
}

void JoinHandle::wait() noexcept {
  if (thread_ == nullptr) return;
  (void)thread_->thread.join();
  delete thread_;
  thread_ = nullptr;
}

bool JoinHandle::join() {
  if (thread_ == nullptr) panic_here("join of a thread that is not joinable");
  const bool panicked = thread_->thread.join();
  if (panicked && thread_->context) {
    thread_->context->claim_thread_panic(thread_->id);
  }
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
