// Starting threads from a test: their output and their failures stay with
// the test.
//
// What a test prints is captured per thread. A thread started with
// zolt::test::spawn writes into the capture of the thread that started it,
// and its checks (ZOLT_CHECK...) count for the test. A panic that ends the
// thread (a failed ZOLT_ASSERT, or an exception escaping the function) is
// reported into the same capture and fails the test, unless join() hands it
// to the caller by returning false. A handle dropped without join() waits
// for its thread, so a failure on it is never lost (unless the test is
// already failing: a handle dropped while a panic unwinds lets its thread
// go, since it may wait for what the test would have done next).
//
//   auto worker = zolt::test::spawn([](int n) { ZOLT_CHECK_GT(n, 0); }, 7);
//   ZOLT_ASSERT(worker.join());
#ifndef ZOLT_TEST_SPAWN_HPP_
#define ZOLT_TEST_SPAWN_HPP_

#include <type_traits>

namespace zolt::test {

namespace detail {
struct SpawnedThread;
// Starts a thread that calls run(state) and then destroy(state).
SpawnedThread* spawn_thread(void (*run)(void*), void (*destroy)(void*),
                            void* state);
}  // namespace detail

// Owns a thread started by spawn().
class [[nodiscard]] JoinHandle {
 public:
  JoinHandle() noexcept = default;
  explicit JoinHandle(detail::SpawnedThread* t) noexcept : thread_(t) {}
  JoinHandle(JoinHandle&& other) noexcept : thread_(other.thread_) {
    other.thread_ = nullptr;
  }
  // Waits for the thread this handle owned.
  JoinHandle& operator=(JoinHandle&& other) noexcept;
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;
  // Waits for a thread that was neither joined nor detached; a panic that
  // ended it then fails the test. While a panic unwinds, detaches instead.
  ~JoinHandle();

  bool joinable() const noexcept { return thread_ != nullptr; }
  // Waits for the thread; true when its function returned normally. False
  // when it ended by a panic: the failure is then the caller's to judge,
  // and no longer fails the test by itself.
  [[nodiscard]] bool join();
  // Lets the thread run on unobserved: a failure it meets after its test
  // has ended is reported nowhere.
  void detach() noexcept;

 private:
  void wait() noexcept;

  detail::SpawnedThread* thread_ = nullptr;
};

// Starts f(args...) on a new thread that inherits the caller's output
// capture and test. Arguments are copied (decayed), as std::thread does.
template <class F, class... Args>
JoinHandle spawn(F&& f, Args&&... args) {
  auto job = [fn = std::decay_t<F>(static_cast<F&&>(f)),
              ... as = std::decay_t<Args>(static_cast<Args&&>(args))]() mutable {
    fn(static_cast<std::decay_t<Args>&&>(as)...);
  };
  using Job = decltype(job);
  auto* state = new Job(static_cast<Job&&>(job));
  return JoinHandle(detail::spawn_thread(
      [](void* s) { (*static_cast<Job*>(s))(); },
      [](void* s) { delete static_cast<Job*>(s); }, state));
}

}  // namespace zolt::test

#endif  // ZOLT_TEST_SPAWN_HPP_
