/*
 * Keeps, words and unpacks the facts about a finished test and its description. A TestOutcome
 * holds just the id and execution time of a plain pass and puts the whole CompletedTest on the
 * heap otherwise; take() turns either form back into a CompletedTest. failure_detail() derives a
 * message and report where a test recorded no failure. The name helpers work through the variant
 * inside TestName, and TestDesc pads that name to a column.
 */
#include "zolt/test/types.hpp"

#include "core/test_result.hpp"

namespace zolt::test {

std::string_view failure_kind_name(FailureKind kind) noexcept {
  switch (kind) {
    case FailureKind::Assertion:
      return "assertion";
    case FailureKind::Exception:
      return "exception";
    case FailureKind::Crash:
      return "crash";
    case FailureKind::Exit:
      return "exit";
    case FailureKind::Timeout:
      return "timeout";
    case FailureKind::Stopped:
      return "stopped";
  }
  return "assertion";
}

namespace {

// Each condition rules out something that take() cannot rebuild from an id and a time: another
// result, captured output, a failure or entries in `retried`.
bool plain_pass(const CompletedTest& test) {
  return std::holds_alternative<TestResult::Passed>(test.result.value) &&
         test.stdout.empty() && !test.failure && test.retried.empty();
}

}  // namespace

// std::move only casts here, and nothing is moved before the delegated constructor's body, so
// plain_pass() reads an intact test whatever the order of the arguments. A description that
// differs from the default also makes the whole test be kept.
TestOutcome::TestOutcome(CompletedTest&& test)
    : TestOutcome(std::move(test), plain_pass(test) && test.desc == TestDesc{}) {}

// A plain pass loses its description here and take() returns a default one, so a caller that needs
// it must find it by id.
TestOutcome TestOutcome::without_desc(CompletedTest&& test) {
  const bool plain = plain_pass(test);
  return TestOutcome(std::move(test), plain);
}

TestOutcome::TestOutcome(CompletedTest&& test, bool plain)
    : id_(test.id), exec_time_(test.exec_time) {
  if (!plain) whole_ = std::make_unique<CompletedTest>(std::move(test));
}

CompletedTest TestOutcome::take() && {
  // Moves out of the heap copy, so a second call would yield a moved-from test.
  if (whole_) return std::move(*whole_);
  return CompletedTest{id_, TestDesc{}, TestResult{TestResult::Passed{}},
                       exec_time_, {}};
}

FailureDetail failure_detail(const CompletedTest& test) {
  if (test.failure) return *test.failure;
  FailureDetail detail;
  if (const auto* m =
          std::get_if<TestResult::FailedWithMessage>(&test.result.value)) {
    // Without a line feed find() gives npos and substr() takes the whole text; "a\nb" gives the
    // message "a" and the report "a\nb".
    detail.message = m->message.substr(0, m->message.find('\n'));
    detail.report = m->message;
  } else if (std::holds_alternative<TestResult::FailedTimeLimit>(
                 test.result.value)) {
    detail.kind = FailureKind::Timeout;
    detail.message = detail.report = "time limit exceeded";
  } else {
    // A test run in a child process that aborted: its report is in its
    // output.
    detail.message = detail.report = "failed";
  }
  return detail;
}

std::string_view TestName::as_slice() const noexcept {
  return std::visit(
      Overloaded{
          [](const Static& s) -> std::string_view { return s.text; },
          [](const Dynamic& d) -> std::string_view { return d.text; },
          [](const Aligned& a) -> std::string_view {
            return std::visit([](const auto& t) { return std::string_view(t); },
                              a.text);
          },
      },
      value);
}

NamePadding TestName::padding() const noexcept {
  if (const auto* a = std::get_if<Aligned>(&value)) return a->padding;
  return NamePadding::NoPadding;
}

TestName TestName::with_padding(NamePadding padding) const {
  return std::visit(
      Overloaded{
          [&](const Static& s) { return TestName{Aligned{s.text, padding}}; },
          [&](const Dynamic& d) { return TestName{Aligned{d.text, padding}}; },
          [&](const Aligned& a) { return TestName{Aligned{a.text, padding}}; },
      },
      value);
}

std::string TestDesc::padded_name(std::size_t column_count,
                                  NamePadding padding) const {
  std::string text(name.as_slice());
  // Sizes are in bytes. With a column_count of 8, "add" gains 5 spaces, while a name of 8 or more
  // is left uncut.
  if (padding == NamePadding::PadRight && text.size() < column_count) {
    text.append(column_count - text.size(), ' ');
  }
  return text;
}

std::optional<std::string_view> TestDesc::test_mode() const noexcept {
  // The order decides: an ignored test shows no mode, and should_panic wins over the compile
  // flags.
  if (ignore) return std::nullopt;
  if (should_panic.kind != ShouldPanic::Kind::No) return "should panic";
  if (compile_fail) return "compile fail";
  if (compile_only) return "compile";
  return std::nullopt;
}

NamePadding TestFn::padding() const noexcept {
  return is_bench() ? NamePadding::PadRight : NamePadding::NoPadding;
}

bool TestFn::is_bench() const noexcept {
  return std::holds_alternative<StaticBench>(value) ||
         std::holds_alternative<DynamicBench>(value);
}

void write_stderr_delimiter(std::vector<unsigned char>& out,
                            const TestName& name) {
  // The child's standard error must start on a line of its own even when
  // its standard output ended mid-line.
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  const std::string_view parts[] = {"---- ", name.as_slice(), " stderr ----\n"};
  for (const std::string_view part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
}

}  // namespace zolt::test
