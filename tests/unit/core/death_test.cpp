// Death checks judged from how their child ended. Each case runs its check
// in a body of its own (see isolated.hpp) named after the case's test, which
// is what the child, this program started anew, runs up to the check.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <zolt/test.hpp>

#include "core/test_context.hpp"
#include "isolated.hpp"

namespace zolt::test::death_tests {

using isolated::report;
using isolated::run_isolated;

struct DeathCase {
  const char* label;
  void (*statement)();
  // None: any death will do (ZOLT_CHECK_DEATH).
  std::optional<ExitExpectation> expected;
  const char* text;
  // The report's line on the child; null when the check passes.
  const char* child;
};

std::ostream& operator<<(std::ostream& os, const DeathCase& c) {
  return os << c.label;
}

void say_and_abort() {
  std::fputs("fatal: the index is 9\n", stderr);
  std::abort();
}

const DeathCase DEATH_CASES[] = {
    {"abort", [] { std::abort(); }, std::nullopt, "", nullptr},
    {"exit 7", [] { std::exit(7); }, std::nullopt, "", nullptr},
    {"exit 0", [] { std::exit(0); }, std::nullopt, "",
     " child: exited with status 0"},
    {"returns", [] {}, std::nullopt, "", " child: returned from the statement"},
    {"exit 7 as 7", [] { std::exit(7); }, 7, "", nullptr},
    {"exit 7 as 8", [] { std::exit(7); }, 8, "",
     " child: exited with status 7"},
    {"SIGTERM", [] { std::raise(SIGTERM); }, killed_by(SIGTERM), "", nullptr},
    {"SIGTERM as SIGINT", [] { std::raise(SIGTERM); }, killed_by(SIGINT), "",
     " child: was killed by SIGTERM (signal 15)"},
    {"exit 3 as a signal", [] { std::exit(3); }, killed_by(3), "",
     " child: exited with status 3"},
    {"text written", say_and_abort, std::nullopt, "index is 9", nullptr},
    {"text missing", say_and_abort, std::nullopt, "index is 8",
     " child: was killed by SIGABRT (signal 6)\n"
     "stderr: \"fatal: the index is 9\\n\""},
    {"throws", [] { throw std::logic_error("not now"); }, std::nullopt, "",
     " child: threw std::logic_error: not now"},
    {"panics", [] { zolt::test::panic("gave up"); }, std::nullopt, "",
     " child: panicked: gave up"},
    {"skips", [] { zolt::test::skip("later"); }, std::nullopt, "",
     " child: skipped: later"},
};

// A body named after the running test: its child finds that test.
TestDesc this_test() {
  TestDesc d = isolated::body_desc();
  d.name = TestName::static_name(current_test_context()->test_name());
  return d;
}

ZOLT_TEST_CASES(judges_the_child, (const DeathCase& c), DEATH_CASES) {
  const auto r = run_isolated(
      [&c] {
        if (c.expected) {
          ZOLT_CHECK_EXIT(c.statement(), *c.expected, c.text);
        } else {
          ZOLT_CHECK_DEATH(c.statement(), c.text);
        }
      },
      this_test());
  if (c.child == nullptr) {
    ZOLT_CHECK_FALSE(r.end.failed, report(r));
  } else {
    ZOLT_CHECK(r.end.failed);
    ZOLT_CHECK_NE(report(r).find(c.child), std::string::npos, report(r));
  }
}

// The head names what was expected.
ZOLT_TEST(says_what_was_expected) {
  const auto r = run_isolated(
      [] {
        ZOLT_CHECK_EXIT(std::exit(1), killed_by(SIGSEGV), "boom") << "why";
        ZOLT_CHECK_EXIT(std::exit(1), 2, "");
        ZOLT_CHECK_DEATH((void)0, "");
      },
      this_test());
  const std::string text = report(r);
  for (const char* head :
       {"assertion `std::exit(1)` is killed by SIGSEGV with \"boom\" on "
        "standard error failed: why",
        "assertion `std::exit(1)` exits with status 2 failed",
        "assertion `(void)0` dies failed"}) {
    ZOLT_CHECK_NE(text.find(head), std::string::npos, text);
  }
}

// Checks are numbered as the test meets them: the child runs the statement
// of its own, with what the test did before it.
ZOLT_TEST(runs_the_statement_of_its_check) {
  int status = 20;
  for (int i = 0; i < 3; ++i) {
    ++status;
    ZOLT_CHECK_EXIT(std::exit(status), 21 + i, "");
  }
}

}  // namespace zolt::test::death_tests
