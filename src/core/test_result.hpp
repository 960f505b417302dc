// The outcome of one test, and the message a finished test sends back.
#ifndef ZOLT_CORE_TEST_RESULT_HPP_
#define ZOLT_CORE_TEST_RESULT_HPP_

#include <optional>
#include <string>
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

struct CompletedTest {
  TestId id;
  TestDesc desc;
  TestResult result;
  std::optional<TestExecTime> exec_time;
  std::vector<unsigned char> stdout;
};

enum class ExecutionMode { InProcess, ChildProcess };

// Appends "---- {name} stderr ----\n" to `out`, after a line break unless
// `out` is empty or already ends with one.
void write_stderr_delimiter(std::vector<unsigned char>& out,
                            const TestName& name);

}  // namespace zolt::test

#endif  // ZOLT_CORE_TEST_RESULT_HPP_
