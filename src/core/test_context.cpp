#include "core/test_context.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <string_view>

#include "core/run_test.hpp"
#include "core/value_text.hpp"
#include "platform/backtrace.hpp"
#include "platform/panic.hpp"
#include "platform/thread.hpp"
#include "zolt/test/section.hpp"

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

// A panic's text as a report of several failures shows it: the message and,
// when backtraces are on, where it came from.
std::string panic_text(const PanicInfo& info) {
  std::string text(info.message);
  if (const BacktraceStyle style = backtrace_style();
      info.backtrace && style != BacktraceStyle::Off) {
    text += '\n';
    text += capture_backtrace(style);
    text.pop_back();
  }
  return text;
}

// "\n  in section: ..." goes after the failure's own lines, before the
// backtrace it may end with.
std::string with_sections(std::string text, const std::string& path) {
  if (path.empty()) return text;
  std::size_t at = text.size();
  if (backtrace_style() != BacktraceStyle::Off) {
    at = std::min(at, text.rfind("\nstack backtrace:\n"));
  }
  text.insert(at, "\n  in section: " + path);
  return text;
}

// A panic that ends a body after it recorded failed checks joins them, so
// that the test has one report with every failure in the order they came.
// In a body with sections, a panic ends only its run: it is held to join the
// report when the body is done (or, in a test that expects it, reported
// now, naming the run's sections).
bool collect_after_failures(const PanicInfo& info) {
  TestContext* const context = current_context;
  if (context == nullptr || context != body_context) return false;
  body_panic = located_failure(FailureKind::Assertion, info.location,
                               info.message);
  if (context->holds_panics()) {
    context->hold_panic(info.location, panic_text(info));
    return true;
  }
  if (context->add_failure_after_others(info.location, panic_text(info))) {
    return true;
  }
  const SectionTree* const sections = context->sections();
  if (sections == nullptr) return false;
  const std::string path = sections->pass_path();
  if (path.empty()) return false;
  const std::string message =
      std::string(info.message) + "\n  in section: " + path;
  PanicInfo named = info;
  named.message = message;
  call_panic_handler(named);
  return true;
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

void TestContext::add_locked(Failure failure) {
  if (!sections_) {
    failures_.push_back(std::move(failure));
    return;
  }
  failure.pass = sections_->passes();
  failure.text = with_sections(std::move(failure.text), sections_->pass_path());
  // A failure before or after the sections of a body repeats in each run:
  // it is reported once.
  const auto same = [&failure](const Failure& f) {
    return f.pass != failure.pass && f.where && failure.where &&
           f.where->line == failure.where->line &&
           f.where->column == failure.where->column && f.text == failure.text;
  };
  if (std::none_of(failures_.begin(), failures_.end(), same)) {
    failures_.push_back(std::move(failure));
  }
}

void TestContext::add_failure(Location where, std::string text) {
  std::lock_guard lock(mutex_);
  add_locked(Failure{where, std::move(text), 0});
}

bool TestContext::add_failure_after_others(Location where, std::string text) {
  std::lock_guard lock(mutex_);
  if (failures_.empty()) return false;
  add_locked(Failure{where, std::move(text), 0, true});
  return true;
}

void TestContext::add_thread_panic(std::uint64_t thread, std::string text) {
  std::lock_guard lock(mutex_);
  add_locked(Failure{std::nullopt, std::move(text), thread});
}

void TestContext::add_test_failure(Location where, std::string text) {
  std::lock_guard lock(mutex_);
  failures_.push_back(Failure{where, std::move(text), 0, true});
}

SectionTree& TestContext::make_sections() {
  if (!sections_) {
    auto tree = std::make_unique<SectionTree>();
    tree->begin_pass();
    std::lock_guard lock(mutex_);
    sections_ = std::move(tree);
  }
  return *sections_;
}

void TestContext::begin_pass() {
  held_.clear();
  sections_->begin_pass();
}

void TestContext::hold_panic(Location where, std::string text) {
  held_.push_back(Failure{where, std::move(text), 0, true});
}

void TestContext::add_held_panics(Location where, std::string fallback) {
  std::vector<Failure> held = std::exchange(held_, {});
  if (held.empty()) held.push_back(Failure{where, std::move(fallback), 0, true});
  std::lock_guard lock(mutex_);
  for (Failure& f : held) add_locked(std::move(f));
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

TestContext::Taken TestContext::take_all(bool with_skip) {
  std::lock_guard lock(mutex_);
  Taken taken{std::exchange(failures_, {}), std::nullopt};
  if (with_skip) taken.skip = std::exchange(skip_, std::nullopt);
  return taken;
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

namespace {

// What one run of a body with sections comes to, added to the test's
// record: its panic, its skip, and in a test that expects a panic, whether
// it panicked as expected.
void end_pass(const TestDesc& desc, TestContext& context, Location declared,
              std::optional<PanicPayload>& panic,
              std::optional<FailureDetail>& failure,
              std::optional<std::string>& pass_skip, BodyEnd& end,
              std::optional<std::string>& skip) {
  const SectionTree& sections = *context.sections();
  if (!pass_skip && !panic) pass_skip = context.take_skip();
  if (pass_skip) {
    const std::string path = sections.pass_path();
    if (!skip) {
      skip = path.empty() ? std::move(*pass_skip)
                          : *pass_skip + " (in section: " + path + ")";
    }
    return;
  }
  if (!context.expects_panic()) {
    if (panic) {
      const auto text = panic->text();
      context.add_held_panics(
          declared, text ? std::string(*text)
                         : std::get<PanicPayload::Other>(panic->value).type_name);
    }
    return;
  }
  // A run that entered no section only looked for the sections after a
  // failure: it is no path of its own.
  if (!sections.pass_entered()) return;
  if (!panic) {
    context.add_failure(declared, "test did not panic as expected");
    return;
  }
  const TestResult judged = calc_result(desc, panic, std::nullopt, std::nullopt);
  if (const auto* m = std::get_if<TestResult::FailedWithMessage>(&judged.value)) {
    context.add_failure(declared, m->message);
  } else {
    end.panic = std::move(panic);
    end.failure = std::move(failure);
  }
}

}  // namespace

BodyEnd run_body_impl(void (*call)(void*), void* body, const TestDesc& desc,
                      TestContext& context) {
  // Made only to report: a test thread that reports nothing allocates
  // nothing.
  std::string path;
  const auto declared = [&desc, &path] {
    if (path.empty()) path = desc.source_path;
    return Location{path.c_str(), static_cast<unsigned>(desc.start_line),
                    static_cast<unsigned>(desc.start_col)};
  };
  static const bool collecting =
      (set_panic_collector(collect_after_failures), true);
  (void)collecting;
  BodyEnd end;
  std::optional<std::string> skip;
  context.set_expects_panic(desc.should_panic.kind != ShouldPanic::Kind::No);
  context.set_test_name(desc.name.as_slice());
  // Threads of no test fail for this test while it runs (see foreign.hpp).
  std::optional<RunningBody> running(std::in_place, context,
                                     desc.name.as_slice());
  TestContext* const outer = set_current_test_context(&context);
  TestContext* const outer_body = std::exchange(body_context, &context);
  // One run, or one per path when the body meets sections (the first run
  // begins when it meets the first).
  for (;;) {
    std::optional<PanicPayload> panic;
    std::optional<FailureDetail> failure;
    std::optional<std::string> pass_skip;
    body_panic.reset();
    try {
      call(body);
    } catch (const SkipException& s) {
      pass_skip = s.reason();
    } catch (const PanicException&) {
      panic = current_exception_payload(true, declared());
      failure = std::exchange(body_panic, std::nullopt);
    } catch (...) {
      if (caught_thread_end()) {
        // The body ends its thread (pthread_exit, a cancellation): no
        // panic, and the unwinding must reach the thread's start.
        body_context = outer_body;
        set_current_test_context(outer);
        throw;
      }
      // An exception other than a panic has not been reported yet: report it
      // into the test's output so the user sees what escaped.
      panic = current_exception_payload(true, declared());
      failure = std::exchange(body_panic, std::nullopt);
      if (failure) failure->kind = FailureKind::Exception;
    }
    SectionTree* const sections = context.sections();
    if (sections == nullptr) {
      end.panic = std::move(panic);
      end.failure = std::move(failure);
      skip = std::move(pass_skip);
      break;
    }
    const bool unwound = panic.has_value() || pass_skip.has_value();
    end_pass(desc, context, declared(), panic, failure, pass_skip, end, skip);
    if (sections->end_pass(unwound)) {
      context.begin_pass();
      continue;
    }
    for (const std::string& p : sections->unreached()) {
      context.add_test_failure(
          declared(), "section " + p +
                          " never ran: no later run of the body reached it");
    }
    break;
  }
  running.reset();
  end.suspicion = take_suspicion(context);
  body_context = outer_body;
  set_current_test_context(outer);
  TestContext::Taken taken = context.take_all(!skip && !end.panic);
  if (taken.skip) skip = std::move(taken.skip);
  const std::vector<TestContext::Failure> failures = std::move(taken.failures);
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

namespace detail {

Section::Section(Location where, TextRef name)
    : tree_(nullptr), exceptions_(std::uncaught_exceptions()) {
  const std::string_view text(name.data() != nullptr ? name.data() : "",
                              name.size());
  TestContext* const context = current_context;
  if (context == nullptr || context != body_context) {
    panic_at("ZOLT_SECTION(" + quote_value(text) +
                 ") outside the thread that runs a test's body: sections "
                 "belong to that thread",
             where);
  }
  SectionTree& tree = context->make_sections();
  if (tree.enter(text, where)) tree_ = &tree;
}

Section::~Section() {
  if (tree_ != nullptr) tree_->leave(std::uncaught_exceptions() > exceptions_);
}

}  // namespace detail

TestResult judge_body(const TestDesc& desc, const BodyEnd& end,
                      const std::optional<TestTimeOptions>& time_opts,
                      const std::optional<TestExecTime>& exec_time) {
  if (end.failed) return TestResult{TestResult::Failed{}};
  if (end.skip_reason) return TestResult{TestResult::Ignored{}};
  return calc_result(desc, end.panic, time_opts, exec_time);
}

}  // namespace zolt::test
