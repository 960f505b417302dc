#include "core/one_test.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "bench/bench.hpp"
#include "core/fixture.hpp"
#include "core/run_test.hpp"
#include "platform/capture.hpp"
#include "platform/io.hpp"
#include "platform/os.hpp"
#include "platform/panic.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

namespace {

// The markers of a child, each "<parent pid> <test name>"; a death check's
// "<parent pid> <check number> <test name>".
constexpr const char* ALONE_ENV = "__ZOLT_TEST_ALONE";
constexpr const char* DEATH_ENV = "__ZOLT_TEST_DEATH";

// What the parent's environment holds for it alone: the markers, and those
// of a test run in a child process (its child would take them as its own).
std::vector<std::string> not_inherited() {
  return {ALONE_ENV, DEATH_ENV, "__ZOLT_TEST_INVOKE",
          "__ZOLT_TEST_BENCH_BENCHMARKS"};
}

std::optional<std::uint32_t> death_check;

// Reads a decimal number and the space after it off the front of `text`.
template <class T>
bool take_number(std::string_view& text, T& n) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + space, n);
  if (ec != std::errc() || end != text.data() + space) return false;
  text.remove_prefix(space + 1);
  return true;
}

// The child ends with its parent, and does not start once it is gone.
void follow_parent(pid_t parent) {
  end_with_parent();
  if (::getppid() != parent) std::_Exit(1);
}

// Runs the test's body on the calling thread, as a test thread does: checks
// collected, a skip and a panic caught. A benchmark runs once.
BodyEnd run_body_here(TestDescAndFn& test, TestContext& context) {
  return run_body(
      [&test] {
        std::visit(Overloaded{
                       [](TestFn::StaticTest& t) { t.fn(); },
                       [](TestFn::DynamicTest& t) { t.fn(); },
                       [](TestFn::StaticBenchAsTest& b) { run_once(b.fn); },
                       [](TestFn::DynamicBenchAsTest& b) { run_once(b.fn); },
                       [](TestFn::StaticBench& b) { run_once(b.fn); },
                       [](TestFn::DynamicBench& b) { run_once(b.fn); },
                   },
                   test.function.value);
      },
      test.desc, context);
}

// The run alone tells its parent, on CHILD_NOTE_FD: a letter for the result
// (P passed, I ignored, F failed, M failed with a message of its own), one
// for whether a failure on a thread of no test came (1 or 0), then three
// texts, each led by its length in decimal and a newline: the failure's
// message (the reason of an ignored test, the message of M), its report,
// and the captured output.
void put_text(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += '\n';
  out += text;
}

bool get_text(std::string_view& in, std::string_view& text) {
  const std::size_t nl = in.find('\n');
  if (nl == std::string_view::npos) return false;
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(in.data(), in.data() + nl, n);
  if (ec != std::errc() || end != in.data() + nl || n > in.size() - nl - 1) {
    return false;
  }
  text = in.substr(nl + 1, n);
  in.remove_prefix(nl + 1 + n);
  return true;
}

[[noreturn]] void run_alone_child(TestDescAndFn& test) {
  // The report of a run alone stands for the test's: it shows what a run
  // among the others shows. The body runs on a thread named after the test,
  // and the note on backtraces, which the parent shows, is not repeated.
  suppress_backtrace_note();
  const auto capture = std::make_shared<CaptureBuffer>();
  auto context = std::make_shared<TestContext>();
  context->set_owner(context);
  std::optional<BodyEnd> ended;
  const auto run = [&] {
    (void)set_output_capture(capture);
    ended = run_body_here(test, *context);
    (void)set_output_capture(nullptr);
  };
  if (auto thread = Thread::spawn(std::string(test.desc.name.as_slice()),
                                  test_stack_size(), run)) {
    (void)thread.value().join();
  } else {
    run();
  }
  if (!ended) std::_Exit(1);
  const BodyEnd& end = *ended;
  const TestResult r = judge_body(test.desc, end, std::nullopt, std::nullopt);
  tear_down_shared();
  std::cout.flush();
  std::fflush(nullptr);
  std::string note;
  std::string_view message;
  std::string_view report;
  if (std::holds_alternative<TestResult::Passed>(r.value)) {
    note = "P";
  } else if (std::holds_alternative<TestResult::Ignored>(r.value)) {
    note = "I";
    message = end.skip_reason.value_or("");
  } else if (const auto* m =
                 std::get_if<TestResult::FailedWithMessage>(&r.value)) {
    note = "M";
    message = m->message;
  } else {
    note = "F";
    if (end.failure) {
      message = end.failure->message;
      report = end.failure->report;
    }
  }
  note += foreign_failure_owned() ? '1' : '0';
  put_text(note, message);
  put_text(note, report);
  const std::vector<unsigned char> bytes = capture->copy();
  put_text(note, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                  bytes.size()));
  (void)fd_write_all(CHILD_NOTE_FD, note);
  std::_Exit(0);
}

[[noreturn]] void run_death_child(TestDescAndFn& test, std::uint32_t check) {
  death_check = check;
  auto context = std::make_shared<TestContext>();
  context->set_owner(context);
  (void)run_body_here(test, *context);
  // The body ended before its check came: its statement never ran.
  std::cout.flush();
  std::fflush(nullptr);
  (void)fd_write_all(CHILD_NOTE_FD, "unreached");
  std::_Exit(0);
}

}  // namespace

bool one_test_child() noexcept {
  return std::getenv(ALONE_ENV) != nullptr || std::getenv(DEATH_ENV) != nullptr;
}

void run_one_test_child(std::vector<TestDescAndFn>& tests) {
  const char* alone = std::getenv(ALONE_ENV);
  const char* death = std::getenv(DEATH_ENV);
  if (alone == nullptr && death == nullptr) return;
  const std::string marker = alone != nullptr ? alone : death;
  ::unsetenv(ALONE_ENV);
  ::unsetenv(DEATH_ENV);
  // The note is this process's alone, not its own children's.
  ::fcntl(CHILD_NOTE_FD, F_SETFD, FD_CLOEXEC);
  std::string_view rest = marker;
  pid_t parent = 0;
  std::uint32_t check = 0;
  if (!take_number(rest, parent) ||
      (alone == nullptr && !take_number(rest, check))) {
    write_stderr("error: a malformed request to run one test: " + marker +
                 "\n");
    std::_Exit(1);
  }
  follow_parent(parent);
  for (TestDescAndFn& t : tests) {
    if (t.desc.name.as_slice() != rest) continue;
    if (alone != nullptr) run_alone_child(t);
    run_death_child(t, check);
  }
  (void)fd_write_all(CHILD_NOTE_FD, "no such test");
  std::_Exit(1);
}

std::optional<AloneRun> run_alone(std::string_view name) {
  auto child = run_self(
      {{ALONE_ENV, std::to_string(::getpid()) + ' ' + std::string(name)}},
      not_inherited(), false);
  if (!child) return std::nullopt;
  std::string_view note = child.value().note;
  if (note.size() < 2) return std::nullopt;
  AloneRun run;
  const char kind = note[0];
  run.met_foreign_failure = note[1] == '1';
  note.remove_prefix(2);
  std::string_view message;
  std::string_view report;
  std::string_view output;
  if (!get_text(note, message) || !get_text(note, report) ||
      !get_text(note, output)) {
    return std::nullopt;
  }
  run.output.assign(output.begin(), output.end());
  switch (kind) {
    case 'P':
      run.result.value = TestResult::Passed{};
      break;
    case 'I':
      run.result.value = TestResult::Ignored{};
      break;
    case 'F':
      run.result.value = TestResult::Failed{};
      run.failure = FailureDetail{FailureKind::Assertion, std::string(message),
                                  std::string(report)};
      break;
    case 'M':
      run.result.value = TestResult::FailedWithMessage{std::string(message)};
      break;
    default:
      return std::nullopt;
  }
  return run;
}

void run_again_alone(std::string_view name, Suspicion& suspicion,
                     TestResult& result, std::optional<FailureDetail>& failure,
                     std::vector<unsigned char>& output) {
  std::optional<AloneRun> alone = run_alone(name);
  const bool met = alone && alone->met_foreign_failure;
  suspicion.settle(met);
  if (!met) return;
  result = std::move(alone->result);
  failure = std::move(alone->failure);
  output = std::move(alone->output);
}

IoResult<ChildOutput> run_for_death_check(std::string_view name,
                                          std::uint32_t index) {
  // The statement may end the process through exit(), whose leak check
  // would find what the test had made so far: that is not the test's leak.
  std::string asan = "detect_leaks=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) {
    asan = std::string(given) + ':' + asan;
  }
  return run_self({{DEATH_ENV, std::to_string(::getpid()) + ' ' +
                                   std::to_string(index) + ' ' +
                                   std::string(name)},
                   {"ASAN_OPTIONS", asan}},
                  not_inherited(), true);
}

std::optional<std::uint32_t> death_check_to_run() noexcept {
  return death_check;
}

}  // namespace zolt::test
