// Starting threads from a test whose output stays with the test.
//
// What a test prints is captured per thread. A thread started with
// zolt::test::spawn writes into the capture of the thread that started it,
// so its output is reported with the test. An exception escaping the
// thread's function is reported as a panic of that thread (into the same
// capture) and ends the thread; join() then returns false.
//
//   auto worker = zolt::test::spawn([](int n) { std::cout << n << '\n'; }, 7);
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

// Owns a thread started by spawn(). Dropping a handle that was not joined
// detaches the thread.
class JoinHandle {
 public:
  JoinHandle() noexcept = default;
  explicit JoinHandle(detail::SpawnedThread* t) noexcept : thread_(t) {}
  JoinHandle(JoinHandle&& other) noexcept : thread_(other.thread_) {
    other.thread_ = nullptr;
  }
  JoinHandle& operator=(JoinHandle&& other) noexcept;
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;
  ~JoinHandle();

  bool joinable() const noexcept { return thread_ != nullptr; }
  // Waits for the thread; true when its function returned normally, false
  // when it ended by a panic or an exception.
  bool join();
  void detach() noexcept;

 private:
  detail::SpawnedThread* thread_ = nullptr;
};

// Starts f(args...) on a new thread that inherits the caller's output
// capture. Arguments are copied (decayed), as std::thread does.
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
