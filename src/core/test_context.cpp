#include "core/test_context.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <deque>

#include "core/run_test.hpp"
#include "platform/backtrace.hpp"
#include "platform/panic.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

namespace {

thread_local TestContext* current_context = nullptr;
// The test whose body runs on this thread (not one the test started).
thread_local TestContext* body_context = nullptr;
// The last panic reported on this thread while it ran a body: the one that
// ends the body, when one does.
thread_local std::optional<FailureDetail> body_panic;

// A failure's first line, and all of it after its place.
FailureDetail located_failure(FailureKind kind, const Location& where,
                              std::string_view text) {
  FailureDetail detail;
  detail.kind = kind;
  detail.message = std::string(text.substr(0, text.find('\n')));
  detail.report = location_text(where);
  if (!detail.report.empty()) detail.report += ": ";
  detail.report += text;
  return detail;
}

// A panic that ends a body after it recorded failed checks joins them, so
// that the test has one report with every failure in the order they came.
bool collect_after_failures(const PanicInfo& info) {
  TestContext* const context = current_context;
  if (context == nullptr || context != body_context) return false;
  body_panic = located_failure(FailureKind::Assertion, info.location,
                               info.message);
  std::string text(info.message);
  if (const BacktraceStyle style = backtrace_style();
      info.backtrace && style != BacktraceStyle::Off) {
    text += '\n';
    text += capture_backtrace(style);
    text.pop_back();
  }
  return context->add_failure_after_others(info.location, std::move(text));
}

// One report for everything a test recorded: a single failed check reads as
// its own panic would; several are listed, each with its place.
std::string failures_text(const std::vector<TestContext::Failure>& failures) {
  if (failures.size() == 1) return failures.front().text;
  bool all_checks = true;
  for (const auto& f : failures) all_checks = all_checks && f.where && !f.fatal;
  std::string text = std::to_string(failures.size()) +
                     (all_checks ? " checks failed" : " failures");
  for (const auto& f : failures) {
    text += '\n';
    if (f.where) text += location_text(*f.where) + ": ";
    text += f.text;
  }
  return text;
}

}  // namespace

void TestContext::add_failure(Location where, std::string text) {
  std::lock_guard lock(mutex_);
  failures_.push_back(Failure{where, std::move(text), 0});
}

bool TestContext::add_failure_after_others(Location where, std::string text) {
  std::lock_guard lock(mutex_);
  if (failures_.empty()) return false;
  failures_.push_back(Failure{where, std::move(text), 0, true});
  return true;
}

void TestContext::add_thread_panic(std::uint64_t thread, std::string text) {
  std::lock_guard lock(mutex_);
  failures_.push_back(Failure{std::nullopt, std::move(text), thread});
}

void TestContext::claim_thread_panic(std::uint64_t thread) {
  std::lock_guard lock(mutex_);
  std::erase_if(failures_, [thread](const Failure& f) {
    return f.thread == thread && !f.where;
  });
}

void TestContext::skip(std::string reason) {
  std::lock_guard lock(mutex_);
  if (!skip_) skip_ = std::move(reason);
}

std::vector<TestContext::Failure> TestContext::take_failures() {
  std::lock_guard lock(mutex_);
  return std::exchange(failures_, {});
}

std::optional<std::string> TestContext::take_skip() {
  std::lock_guard lock(mutex_);
  return std::exchange(skip_, std::nullopt);
}

TestContext* current_test_context() noexcept { return current_context; }

TestContext* set_current_test_context(TestContext* context) noexcept {
  return std::exchange(current_context, context);
}

std::string_view keep_text(std::string text) {
  static auto* mutex = new std::mutex;
  static auto* kept = new std::deque<std::string>;
  std::lock_guard lock(*mutex);
  return kept->emplace_back(std::move(text));
}

ZOLT_CATCHES_FORCED_UNWIND BodyEnd run_body_impl(void (*call)(void*),
                                                 void* body,
                                                 const TestDesc& desc,
                                                 TestContext& context) {
  // Made only to report: a test thread that reports nothing allocates
  // nothing.
  std::string path;
  const auto declared = [&desc, &path] {
    path = desc.source_path;
    return Location{path.c_str(), static_cast<unsigned>(desc.start_line),
                    static_cast<unsigned>(desc.start_col)};
  };
  static const bool collecting =
      (set_panic_collector(collect_after_failures), true);
  (void)collecting;
  BodyEnd end;
  std::optional<std::string> skip;
  TestContext* const outer = set_current_test_context(&context);
  TestContext* const outer_body = std::exchange(body_context, &context);
  body_panic.reset();
  try {
    call(body);
  } catch (const SkipException& s) {
    skip = s.reason();
  } catch (abi::__forced_unwind&) {
    // The body ends its thread (pthread_exit, a cancellation): no panic,
    // and the unwinding must reach the thread's start.
    body_context = outer_body;
    set_current_test_context(outer);
    throw;
  } catch (const PanicException&) {
    end.panic = current_exception_payload(true, declared());
    end.failure = std::exchange(body_panic, std::nullopt);
  } catch (...) {
    // An exception other than a panic has not been reported yet: report it
    // into the test's output so the user sees what escaped.
    end.panic = current_exception_payload(true, declared());
    end.failure = std::exchange(body_panic, std::nullopt);
    if (end.failure) end.failure->kind = FailureKind::Exception;
  }
  body_context = outer_body;
  set_current_test_context(outer);
  if (!skip && !end.panic) skip = context.take_skip();
  const std::vector<TestContext::Failure> failures = context.take_failures();
  if (!failures.empty()) {
    const auto located = std::find_if(
        failures.begin(), failures.end(),
        [](const TestContext::Failure& f) { return f.where.has_value(); });
    const Location at =
        located != failures.end() ? *located->where : declared();
    const std::string text = failures_text(failures);
    // Each check carries its own backtrace; the stack here is the harness's.
    PanicInfo info{text, at, true, 0};
    info.backtrace = false;
    call_panic_handler(info);
    end.failed = true;
    end.failure = located_failure(FailureKind::Assertion, at, text);
  } else if (skip) {
    end.skip_reason = keep_text(std::move(*skip));
  }
  return end;
}

TestResult judge_body(const TestDesc& desc, const BodyEnd& end,
                      const std::optional<TestTimeOptions>& time_opts,
                      const std::optional<TestExecTime>& exec_time) {
  if (end.failed) return TestResult{TestResult::Failed{}};
  if (end.skip_reason) return TestResult{TestResult::Ignored{}};
  return calc_result(desc, end.panic, time_opts, exec_time);
}

}  // namespace zolt::test
