/*
 * Ties panics, new threads and sanitizer reports to the test they belong to. The panic hook wraps
 * the handler in place and hands each panic on to it, first writing out captured output where the
 * process is about to abort. The spawn hook carries a test's capture to the threads it starts, and
 * SanitizerBlame follows the run's events to know which tests are running.
 */
#include "driver/hooks.hpp"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/capture.hpp"
#include "platform/crash.hpp"
#include "platform/io.hpp"
#include "platform/panic.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

void install_panic_hook(bool in_worker) {
  PanicHandler successor = take_panic_handler();
  set_panic_handler([successor = std::move(successor), in_worker,
                     owner = ::getpid()](const PanicInfo& info) {
    if (info.can_unwind || in_worker || ::getpid() != owner) {
      successor(info);
      return;
    }
    // Neither lock is released here, so other threads that take them stay silent until the abort.
    stderr_lock().lock();
    stdout_lock().lock();
    // Removing the capture also lets the report below go to the real stream.
    if (CaptureHandle capture = set_output_capture(nullptr)) {
      std::lock_guard lock(capture->mutex());
      const auto& bytes = capture->bytes_locked();
      // Text still buffered by stdio must go out before the direct write to the descriptor.
      std::fflush(stdout);
      (void)fd_write_all(STDOUT_FILENO,
                         std::string_view(
                             reinterpret_cast<const char*>(bytes.data()),
                             bytes.size()));
    }
    successor(info);
  });
}

void register_spawn_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    add_spawn_hook([]() -> std::function<void()> {
      // Taken on the starting thread; the function returned installs it on the new one.
      CaptureHandle capture = current_output_capture();
      // A new thread starts without a capture: nothing to do then.
      if (!capture) return {};
      return [capture = std::move(capture)] { set_output_capture(capture); };
    });
  });
}

}  // namespace zolt::test

namespace zolt::test {

void SanitizerBlame::on_event(TestEvent& event) {
  if (auto* w = std::get_if<TestEvent::Wait>(&event.value)) {
    running_.push_back(w->id);
  } else if (auto* c = std::get_if<TestEvent::Completed>(&event.value)) {
    CompletedTest& test = c->test;
    std::erase(running_, test.id);
    // The report is taken even if the test already failed, whose own result is then kept.
    if (take_sanitizer_report(static_cast<std::uint32_t>(test.id.value)) &&
        !test.result.is_failure()) {
      test.result = TestResult{TestResult::FailedWithMessage{
          "sanitizer error (its report is on standard error)"}};
    }
  } else {
    return;
  }
  // With tests 3 and 5 running nobody is named; once 5 completes, 3 is.
  set_sole_running_test(running_.size() == 1
                            ? static_cast<std::uint32_t>(running_[0].value)
                            : NO_TEST);
}

}  // namespace zolt::test
