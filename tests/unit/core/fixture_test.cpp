// Fixtures, tests named by text, and objects the tests of a process share.
// The fixtures' tests that fail on purpose are ignored in the suite: the
// tests below run their functions apart and read what they reported.
#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <zolt/test.hpp>

#include "core/registry.hpp"
#include "core/run_test.hpp"
#include "isolated.hpp"
#include "platform/thread.hpp"
#include "zolt/test/main.hpp"

namespace zolt::test::fixture_tests {

using isolated::report;
using isolated::run_isolated;

// What set-up, bodies and tear-down did, in order.
thread_local std::string log;

void note(std::string_view what) {
  if (!log.empty()) log += ", ";
  log += what;
}

struct Base {
  Base() { note("base up"); }
  ~Base() { note("base down"); }
  int base_value = 1;
};

struct Db : Base {
  Db() { note("db up"); }
  ~Db() { note("db down"); }
  std::vector<int> rows;
  int count() const { return static_cast<int>(rows.size()); }
};

namespace db {
ZOLT_TEST_F(Db, starts_empty) {
  ZOLT_ASSERT_EQ(count(), 0);
  ZOLT_CHECK_EQ(base_value, 1);
  rows.push_back(1);
}
ZOLT_TEST_F(Db, each_test_has_a_fixture_of_its_own) {
  ZOLT_ASSERT(rows.empty());
}
// A fixture with the name of another test elsewhere is no clash.
ZOLT_TEST_F(Base, starts_empty) { ZOLT_ASSERT_EQ(base_value, 1); }
}  // namespace db

ZOLT_TEST_CASE("parses a --flag") {}
namespace net {
ZOLT_TEST_CASE("parses a --flag", zolt::test::ignore("by text")) {}
}  // namespace net

const TestDescAndFn* find_test(std::string_view name) {
  for (const TestDescAndFn* t : registered_tests()) {
    if (t->desc.name.as_slice() == name) return t;
  }
  return nullptr;
}

constexpr std::string_view SCOPE = "zolt::test::fixture_tests::";

// Runs a registered test's function apart, as the harness would.
isolated::Isolated run_registered(std::string_view name) {
  const TestDescAndFn* t = find_test(std::string(SCOPE) + std::string(name));
  if (t == nullptr) panic("no test " + std::string(name));
  const auto* fn = std::get_if<TestFn::StaticTest>(&t->function.value);
  if (fn == nullptr) panic("not a plain test: " + std::string(name));
  log.clear();
  return run_isolated([fn] { fn->fn(); }, t->desc);
}

ZOLT_TEST(tests_are_named_by_fixture_or_text_within_their_namespace) {
  struct Case {
    const char* name;
    std::size_t line;
  };
  const Case cases[] = {
      {"db::Db::starts_empty", 47},
      {"db::Db::each_test_has_a_fixture_of_its_own", 52},
      {"db::Base::starts_empty", 56},
      {"parses a --flag", 59},
      {"net::parses a --flag", 61},
  };
  for (const Case& c : cases) {
    const TestDescAndFn* t = find_test(std::string(SCOPE) + c.name);
    ZOLT_ASSERT(t != nullptr, c.name);
    ZOLT_CHECK_EQ(t->desc.start_line, c.line, c.name);
    ZOLT_CHECK_EQ(t->desc.start_col, 1u, c.name);
  }
  const TestDescAndFn* t = find_test(std::string(SCOPE) + "net::parses a --flag");
  ZOLT_CHECK(t->desc.ignore);
  ZOLT_CHECK_EQ(t->desc.end_col,
                std::string_view("ZOLT_TEST_CASE(\"parses a --flag\", "
                                 "zolt::test::ignore(\"by text\"))")
                    .size());
}

ZOLT_TEST(set_up_and_tear_down_surround_each_body) {
  auto r = run_registered("db::Db::starts_empty");
  ZOLT_CHECK_EQ(report(r), "");
  ZOLT_CHECK_EQ(log, "base up, db up, db down, base down");
}

// Fixtures that fail on purpose, each in one place.
struct FailsInSetUp {
  struct Member {
    ~Member() { note("member down"); }
  } member;
  FailsInSetUp() { ZOLT_ASSERT_EQ(1, 2, "set-up"); }
  ~FailsInSetUp() { note("never: the fixture was not made"); }
};
ZOLT_TEST_F(FailsInSetUp, body, zolt::test::ignore("run apart")) {
  note("never: the body");
}

struct ChecksInTearDown {
  ~ChecksInTearDown() { ZOLT_CHECK(false, "tear-down"); }
};
ZOLT_TEST_F(ChecksInTearDown, body, zolt::test::ignore("run apart")) {
  ZOLT_CHECK(false, "body");
}

struct AssertsInTearDown {
  ~AssertsInTearDown() noexcept(false) {
    note("tear-down");
    ZOLT_ASSERT(false, "tear-down");
  }
};
ZOLT_TEST_F(AssertsInTearDown, passes, zolt::test::ignore("run apart")) {}
ZOLT_TEST_F(AssertsInTearDown, panics, zolt::test::ignore("run apart")) {
  panic("body");
}

struct WithSections {
  WithSections() { note("up"); }
  ~WithSections() { note("down"); }
};
ZOLT_TEST_F(WithSections, runs, zolt::test::ignore("run apart")) {
  ZOLT_SECTION("a") {
    note("a");
    ZOLT_ASSERT(false, "in a");
  }
  ZOLT_SECTION("b") { note("b"); }
}

struct ChecksInSetUp {
  ChecksInSetUp() { ZOLT_CHECK(false, "set-up"); }
};
ZOLT_TEST_F(ChecksInSetUp, body, zolt::test::ignore("run apart")) {
  note("body");
}

// `text` with "(TID)" for the thread ids of panic reports.
std::string without_thread_ids(std::string text) {
  for (std::size_t at = text.find("' ("); at != std::string::npos;
       at = text.find("' (", at + 1)) {
    const std::size_t end = text.find(')', at);
    if (end != std::string::npos) text.replace(at + 3, end - at - 3, "TID");
  }
  return text;
}

ZOLT_TEST(failures_in_set_up_and_tear_down_count_for_the_test) {
  struct Case {
    const char* test;
    // What ran, in order.
    std::string_view log;
    std::string report;
  };
  const Case cases[] = {
      // A fatal failure in set-up skips the body; what was made is undone.
      {"FailsInSetUp::body", "member down",
       "assertion `1 == 2` failed: set-up\n  left: 1\n right: 2"},
      {"ChecksInTearDown::body", "",
       "2 checks failed\n"
       "tests/unit/core/fixture_test.cpp:131:3: assertion failed: false: "
       "body\n"
       "tests/unit/core/fixture_test.cpp:128:25: assertion failed: false: "
       "tear-down"},
      // A destructor that may throw fails the test with an assertion.
      {"AssertsInTearDown::passes", "tear-down",
       "assertion failed: false: tear-down"},
      // Tear-down runs after a failed body, which stays the failure; the
      // tear-down's own failure is reported after it.
      {"AssertsInTearDown::panics", "tear-down",
       "body\n\nthread '" + std::string(current_thread_name()) +
           "' (TID) panicked at tests/unit/core/fixture_test.cpp:137:5:\n"
           "assertion failed: false: tear-down"},
      // A failed check in set-up lets the body run.
      {"ChecksInSetUp::body", "body",
       "assertion failed: false: set-up"},
      // Each run of the body has a fixture of its own.
      {"WithSections::runs", "up, a, down, up, b, down",
       "assertion failed: false: in a\n  in section: \"a\""},
  };
  for (const Case& c : cases) {
    const auto r = run_registered(c.test);
    ZOLT_CHECK(r.end.failed || r.end.panic, c.test);
    ZOLT_CHECK_EQ(log, c.log, c.test);
    ZOLT_CHECK_EQ(without_thread_ids(report(r)), c.report, c.test);
  }
}

// A table of cases: the fixture's constructor receives the case when it
// takes one.
struct Row {
  int n;
  const char* text;
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.n;
}
const Row ROWS[] = {{1, "one"}, {2, "two"}};

struct FromRow {
  explicit FromRow(const Row& r) : seen(r.n * 10) {}
  int seen;
};
ZOLT_TEST_F_CASES(FromRow, takes_the_case, (const Row& r), ROWS) {
  ZOLT_CHECK_EQ(seen, r.n * 10);
}
ZOLT_TEST_F_CASES(Db, default_made, (const Row& r), ROWS) {
  ZOLT_CHECK(rows.empty());
  ZOLT_CHECK_GT(r.n, 0);
}

// A list of types: the fixture is a template, made for each.
template <class T>
struct Stack {
  Stack() { items.push_back(T{}); }
  std::vector<T> items;
};
ZOLT_TEST_F_TYPES(Stack, starts_with_one, T, int, std::string) {
  ZOLT_CHECK_EQ(this->items.size(), 1u);
  ZOLT_CHECK(this->items.front() == T{});
}
ZOLT_TEST_F_TYPES(Stack, ignored, T, (long, char), zolt::test::ignore("slow")) {
}

ZOLT_TEST(fixtures_combine_with_cases_and_types) {
  std::vector<std::string> names;
  for (const TestDescAndFn* t : registered_tests()) {
    const std::string_view n = t->desc.name.as_slice();
    if (n.starts_with(SCOPE) &&
        (n.find("Row") != std::string_view::npos ||
         n.find("Stack") != std::string_view::npos ||
         n.find("default_made") != std::string_view::npos)) {
      names.emplace_back(n.substr(SCOPE.size()));
    }
  }
  ZOLT_CHECK_EQ(names, (std::vector<std::string>{
                           "Db::default_made[1]",
                           "Db::default_made[2]",
                           "FromRow::takes_the_case[1]",
                           "FromRow::takes_the_case[2]",
                           "Stack::ignored<char>",
                           "Stack::ignored<long>",
                           "Stack::starts_with_one<int>",
                           "Stack::starts_with_one<std::string>",
                       }));
  const TestDescAndFn* t = find_test(std::string(SCOPE) + "Stack::ignored<long>");
  ZOLT_ASSERT(t != nullptr);
  ZOLT_CHECK(t->desc.ignore);
}

// Shared set-up: made once per process, when first used.
struct Server {
  int port = 8080;
};
struct UsesServer {
  static inline Shared<Server> server;
};
ZOLT_TEST_F(UsesServer, first) { ZOLT_CHECK_EQ(server->port, 8080); }
ZOLT_TEST_F(UsesServer, second) { ZOLT_CHECK_EQ(server->port, 8080); }

// Slow to make, so that the threads below all ask while it is made.
std::atomic<int> slow_ones_made{0};
struct SlowToMake {
  SlowToMake() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    slow_ones_made.fetch_add(1);
  }
};

ZOLT_TEST(a_shared_object_is_made_once_for_all_who_ask_at_once) {
  static Shared<SlowToMake> shared;
  std::vector<JoinHandle> threads;
  std::vector<SlowToMake*> seen(8, nullptr);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.push_back(spawn([&seen, i] { seen[i] = &shared.get(); }));
  }
  for (JoinHandle& t : threads) ZOLT_ASSERT(t.join());
  ZOLT_CHECK_EQ(slow_ones_made.load(), 1);
  for (SlowToMake* s : seen) ZOLT_CHECK_EQ(s, &shared.get());
}

std::atomic<int> flaky_attempts{0};
struct Flaky {
  Flaky() {
    if (flaky_attempts.fetch_add(1) == 0) panic("the first try fails");
  }
};

ZOLT_TEST(a_shared_object_that_fails_to_start_is_tried_again) {
  static Shared<Flaky> flaky;
  const auto r = run_isolated([] { (void)flaky.get(); });
  ZOLT_CHECK_EQ(report(r), "the first try fails");
  ZOLT_CHECK(&flaky.get() == &flaky.get());
  ZOLT_CHECK_EQ(flaky_attempts.load(), 2);
}

}  // namespace zolt::test::fixture_tests
