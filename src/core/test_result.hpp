// The outcome of one test, and the message a finished test sends back.
#ifndef ZOLT_CORE_TEST_RESULT_HPP_
#define ZOLT_CORE_TEST_RESULT_HPP_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/samples.hpp"
#include "config/time.hpp"
#include "platform/clock.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

struct TestResult {
  struct Passed {
    bool operator==(const Passed&) const = default;
  };
  struct Failed {
    bool operator==(const Failed&) const = default;
  };
  struct FailedWithMessage {
    std::string message;
    bool operator==(const FailedWithMessage&) const = default;
  };
  struct Ignored {
    bool operator==(const Ignored&) const = default;
  };
  struct Bench {
    BenchSamples samples;
    bool operator==(const Bench&) const = default;
  };
  struct FailedTimeLimit {
    bool operator==(const FailedTimeLimit&) const = default;
  };

  using Value = std::variant<Passed, Failed, FailedWithMessage, Ignored,
                             Bench, FailedTimeLimit>;
  Value value;

  // Failed, FailedWithMessage and FailedTimeLimit stop a fail-fast run.
  bool is_failure() const noexcept {
    return std::holds_alternative<Failed>(value) ||
           std::holds_alternative<FailedWithMessage>(value) ||
           std::holds_alternative<FailedTimeLimit>(value);
  }
  bool operator==(const TestResult&) const = default;
};

// How a test failed, as reports that tell failures apart show it.
enum class FailureKind : unsigned char {
  Assertion,  // a failed assertion or check, a panic, a wrong or missing
              // expected panic
  Exception,  // an exception other than a panic escaped the body
  Crash,      // a fatal signal or a sanitizer's report ended the process
  Exit,       // the test ended the process (exit, quick_exit, _Exit)
  Timeout,    // the test ran past its time limit
  Stopped,    // SIGINT or SIGTERM stopped the run while the test ran
};

// "assertion", "exception", "crash", "exit", "timeout", "stopped".
std::string_view failure_kind_name(FailureKind kind) noexcept;

struct FailureDetail {
  FailureKind kind = FailureKind::Assertion;
  // One line: the failure's first ("assertion `a == b` failed",
  // "crashed: SIGSEGV (signal 11)").
  std::string message;
  // All of it, led by the place when one is known: "file:line:col: ...".
  std::string report;
  bool operator==(const FailureDetail&) const = default;
};

// A failed attempt of a test that ran again (ZOLT_TEST_RETRIES).
struct FailedAttempt {
  FailureDetail failure;
  Duration time;
  std::vector<unsigned char> output;
  bool operator==(const FailedAttempt&) const = default;
};

struct CompletedTest {
  TestId id;
  TestDesc desc;
  TestResult result;
  // Measured for every test that ran; the console shows it only when times
  // are asked for.
  std::optional<TestExecTime> exec_time;
  std::vector<unsigned char> stdout;
  // How a failed test failed, when more is known than the result says (a
  // panic's message and place, a crash); see failure_detail.
  std::optional<FailureDetail> failure = std::nullopt;
  // The earlier attempts of a test that ran again, all failed, in order.
  std::vector<FailedAttempt> retried = {};
};

// How `test`, which failed, failed: what it carries, else what its result
// says.
FailureDetail failure_detail(const CompletedTest& test);

// A result as it crosses from a test's thread to the scheduler's: a plain
// pass, which most tests come to, in a few words that the scheduler reads
// from one cache line; any other result whole.
class TestOutcome {
 public:
  TestOutcome(CompletedTest&& test);  // NOLINT: implicit, as results are sent
  // A result made without its descriptor, which its job keeps (a test's
  // thread sends that): the descriptor need not be looked at.
  static TestOutcome without_desc(CompletedTest&& test);
  TestId id() const noexcept { return id_; }
  // The result as it was sent.
  CompletedTest take() &&;

 private:
  TestOutcome(CompletedTest&& test, bool plain);

  TestId id_;
  std::optional<TestExecTime> exec_time_;
  // Empty for a plain pass.
  std::unique_ptr<CompletedTest> whole_;
};

enum class ExecutionMode { InProcess, ChildProcess };

// Appends "---- {name} stderr ----\n" to `out`, after a line break unless
// `out` is empty or already ends with one.
void write_stderr_delimiter(std::vector<unsigned char>& out,
                            const TestName& name);

}  // namespace zolt::test

#endif  // ZOLT_CORE_TEST_RESULT_HPP_
