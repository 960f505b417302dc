// The process-wide hooks that keep a test's captured output intact while
// tests run.
#ifndef ZOLT_DRIVER_HOOKS_HPP_
#define ZOLT_DRIVER_HOOKS_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/event.hpp"
#include "platform/crash.hpp"

namespace zolt::test {

// Installs the panic hook in front of the current panic handler. A panic
// that cannot unwind is about to abort the process: in a process that
// reports its tests itself, what the test printed so far is written out
// first and no other thread may write after it; in a worker, the report
// stays in the test's capture, where the report of the coming abort finds
// it. The hook acts only in the process that installed it: a child a test
// forked reports its own panics as the default handler does.
void install_panic_hook(bool in_worker);

// Threads a test starts write into the test's capture buffer. Registered
// once for the process.
void register_spawn_hook();

// A sanitizer report made on one of the test's threads that did not end the
// process (ThreadSanitizer's data races) fails the test. The events of the
// run pass through here, so that a report made on a thread of no test (a
// plain std::thread) is the test's that was running alone then.
class SanitizerBlame {
 public:
  void on_event(TestEvent& event);

 private:
  // The tests between their Wait and their Completed, by id: how many, and
  // all their ids xor-ed together, which is the id when there is one.
  std::vector<bool> running_;
  std::size_t count_ = 0;
  std::size_t ids_ = 0;
  // What set_sole_running_test was told last.
  std::optional<std::uint32_t> sole_;
};

}  // namespace zolt::test

#endif  // ZOLT_DRIVER_HOOKS_HPP_
