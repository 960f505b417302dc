/*
 * Keeps captured output and sanitizer reports tied to the right test. The panic hook wraps the
 * handler it finds and ends each of its paths by calling it. The spawn hook carries the starting
 * thread's capture over to the new thread. SanitizerBlame::on_event follows Wait and Completed
 * events, turns a result that is no failure into one when a report is pending for its test, and
 * passes on which test runs alone.
 */
#include "driver/hooks.hpp"

#include <unistd.h>

#include <algorithm>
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
    stderr_lock().lock();
    stdout_lock().lock();
    if (CaptureHandle capture = set_output_capture(nullptr)) {
      std::lock_guard lock(capture->mutex());
      const auto& bytes = capture->bytes_locked();
      // What stdio still buffers goes out first, so that the captured bytes, written straight to
      // the descriptor, land after it.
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
  // Without reports to blame, nothing to follow.
  if (!sanitizer_reports_possible()) return;
  if (auto* w = std::get_if<TestEvent::Wait>(&event.value)) {
    const std::size_t id = w->id.value;
    if (id >= running_.size()) running_.resize(std::max(id + 1, 2 * running_.size()));
    // A second Wait for the same id must not count: xor-ing the id in twice would cancel it out of
    // ids_.
    if (running_[id]) return;
    running_[id] = true;
    ++count_;
    ids_ ^= id;
  } else if (auto* c = std::get_if<TestEvent::Completed>(&event.value)) {
    CompletedTest& test = c->test;
    const std::size_t id = test.id.value;
    if (id < running_.size() && running_[id]) {
      running_[id] = false;
      --count_;
      // With tests 5 and 9 running, ids_ is 12; when 9 completes, 12 xor 9 leaves 5, the one still
      // running.
      ids_ ^= id;
    }
    if (take_sanitizer_report(static_cast<std::uint32_t>(id)) &&
        !test.result.is_failure()) {
      test.result = TestResult{TestResult::FailedWithMessage{
          "sanitizer error (its report is on standard error)"}};
    }
  } else {
    return;
  }
  const std::uint32_t sole =
      count_ == 1 ? static_cast<std::uint32_t>(ids_) : NO_TEST;
  // sole_ starts empty, so the first event to get here passes a value on even when that is
  // NO_TEST.
  if (sole != sole_) {
    sole_ = sole;
    set_sole_running_test(sole);
  }
}

}  // namespace zolt::test
