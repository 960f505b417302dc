// Sections: which paths a body takes, run by run, and what the test's one
// report says of the runs that failed.
#include <string>
#include <string_view>
#include <vector>
#include <zolt/test.hpp>

#include "core/run_test.hpp"
#include "core/sections.hpp"
#include "isolated.hpp"

namespace zolt::test::sections_tests {

using isolated::report;
using isolated::run_isolated;

// What the body of a case did: the sections it entered, each run ended by
// "|".
thread_local std::string trace;

// Notes a step of the body: the cases' bodies are lambdas without
// captures, so that a table can hold them.
void step(const std::string& name) {
  // Puts a space between steps of the same run and none at the start or after a "|", so two runs
  // read as "top a|top b|".
  if (!trace.empty() && trace.back() != '|') trace += ' ';
  trace += name;
}

// One row of a table. The body is a plain function pointer and the texts are pointers or views, so
// rows are written with string literals, which outlive the table.
struct Case {
  const char* what;
  void (*body)();
  // The sections each run entered.
  std::string_view runs;
  // The report's message; empty when the body passes.
  std::string_view expected;
};

// Runs each body through all its runs and compares the trace and the report. The checks are not
// fatal, so a wrong case is reported under its name and the rest are still tried.
void check_runs(const Case* begin, const Case* end,
                const TestDesc& desc = isolated::body_desc()) {
  for (const Case* c = begin; c != end; ++c) {
    trace.clear();
    const auto r = run_isolated(
        [body = c->body] {
          // The destructor writes the "|", so a run that ends in a panic is closed in the trace
          // like one that returns. It is declared before the body is called, which puts it in
          // place for both.
          struct EndRun {
            ~EndRun() { trace += '|'; }
          } end_run;
          body();
        },
        desc);
    ZOLT_CHECK_EQ(trace, c->runs, c->what);
    ZOLT_CHECK_EQ(report(r), c->expected, c->what);
  }
}

ZOLT_TEST(each_leaf_runs_once_from_the_top) {
  const Case cases[] = {
      {"no sections", [] { step("body"); }, "body|", ""},
      {"siblings",
       [] {
         ZOLT_SECTION("a") { step("a"); }
         ZOLT_SECTION("b") { step("b"); }
         ZOLT_SECTION("c") { step("c"); }
       },
       "a|b|c|", ""},
      {"nested, with code around the sections",
       [] {
         // Four leaves make four runs: a1, a2x, a2y and b. Code outside the sections runs each
         // time, which is why "top" and "end" stand in every run, and "a2" in the two runs that go
         // through it.
         step("top");
         ZOLT_SECTION("a") {
           step("a");
           ZOLT_SECTION("a1") { step("a1"); }
           ZOLT_SECTION("a2") {
             step("a2");
             ZOLT_SECTION("a2x") { step("a2x"); }
             ZOLT_SECTION("a2y") { step("a2y"); }
           }
         }
         ZOLT_SECTION("b") { step("b"); }
         step("end");
       },
       "top a a1 end|top a a2 a2x end|top a a2 a2y end|top b end|", ""},
      {"met again in a loop: a leaf each time",
       [] {
         // The section is one place in the source but is met three times in a run, and each
         // meeting counts as a leaf of its own. The first run takes row 0 and passes the other two
         // by.
         for (int i = 0; i < 3; ++i) {
           ZOLT_SECTION("row") { step("row" + std::to_string(i)); }
         }
       },
       "row0|row1|row2|", ""},
      {"loops nested in sections",
       [] {
         for (int i = 0; i < 2; ++i) {
           ZOLT_SECTION("outer") {
             for (int j = 0; j < 2; ++j) {
               ZOLT_SECTION("inner") {
                 step(std::to_string(i) + std::to_string(j));
               }
             }
           }
         }
       },
       "00|01|10|11|", ""},
      {"names made at run time",
       [] {
         for (const char* n : {"x", "y"}) {
           ZOLT_SECTION(std::string("item ") + n) { step(n); }
         }
       },
       "x|y|", ""},
      {"a section inside a helper called twice",
       [] {
         // The same holds for a helper: both calls reach the same section with the same name, and
         // they are told apart by the order in which they are met.
         const auto helper = [](const char* who) {
           ZOLT_SECTION("helper") { step(who); }
         };
         helper("first");
         helper("second");
       },
       "first|second|", ""},
  };
  check_runs(std::begin(cases), std::end(cases));
}

ZOLT_TEST(a_failure_ends_its_run_only) {
  const Case cases[] = {
      {"a fatal failure in a leaf",
       [] {
         ZOLT_SECTION("a") {
           step("a");
           ZOLT_ASSERT(false);
         }
         ZOLT_SECTION("b") { step("b"); }
       },
       "a|b|",
       "assertion failed: false\n  in section: \"a\""},
      {"in the last leaf, one more run looks for sections after it",
       [] {
         // The failure in b ends the second run before the code after it is seen. A third run goes
         // past both finished sections to find out whether more follow, and meets just the final
         // step.
         ZOLT_SECTION("a") { step("a"); }
         ZOLT_SECTION("b") {
           step("b");
           ZOLT_ASSERT(false);
         }
         step("end");
       },
       "a end|b|end|",
       "assertion failed: false\n  in section: \"b\""},
      {"deep: the sections around the failure run their other leaves",
       [] {
         // The panic in a1 leaves a unfinished, because a2 has not been seen yet. The second run
         // enters a again for a2, and the third moves on to b.
         ZOLT_SECTION("a") {
           ZOLT_SECTION("a1") {
             step("a1");
             panic("boom");
           }
           ZOLT_SECTION("a2") { step("a2"); }
         }
         ZOLT_SECTION("b") { step("b"); }
       },
       "a1|a2|b|", "boom\n  in section: \"a\" / \"a1\""},
      {"between sections, after one finished: tried again without it",
       [] {
         ZOLT_SECTION("a1") { step("a1"); }
         // The first run fails here after a1 and is reported with that path. The second has a1
         // behind it and fails at the same place with no path, which makes two failures, and a2 is
         // never entered. The expected report spells out this check's position in the file, so
         // lines added or removed above it change that text.
         ZOLT_ASSERT(false);
         ZOLT_SECTION("a2") { step("a2"); }
       },
       "a1||",
       "2 failures\n"
       "tests/unit/core/sections_test.cpp:158:10: assertion failed: false\n"
       "  in section: \"a1\"\n"
       "tests/unit/core/sections_test.cpp:158:10: assertion failed: false"},
      {"in every leaf, one report",
       [] {
         ZOLT_SECTION("with unknown argument") {
           ZOLT_SECTION("as a flag") { ZOLT_CHECK_EQ(1, 2); }
           ZOLT_SECTION("as a value") { panic("no value"); }
         }
         ZOLT_SECTION("twice") {
           for (int i = 0; i < 2; ++i) {
             // The second meeting of the section is marked #2 in its path, so the two rows can be
             // told apart in the report although they share a name and a place.
             ZOLT_SECTION("row") { ZOLT_CHECK_EQ(i, 2); }
           }
         }
       },
       // The run after the one that failed fatally finishes the sections
       // around the failure, which then has no other path to take.
       "|||||",
       "4 failures\n"
       "tests/unit/core/sections_test.cpp:169:40: assertion `1 == 2` failed\n"
       "  left: 1\n right: 2\n"
       "  in section: \"with unknown argument\" / \"as a flag\"\n"
       "tests/unit/core/sections_test.cpp:170:41: no value\n"
       "  in section: \"with unknown argument\" / \"as a value\"\n"
       "tests/unit/core/sections_test.cpp:174:36: assertion `i == 2` failed\n"
       "  left: 0\n right: 2\n"
       "  in section: \"twice\" / \"row\"\n"
       "tests/unit/core/sections_test.cpp:174:36: assertion `i == 2` failed\n"
       "  left: 1\n right: 2\n"
       "  in section: \"twice\" / \"row\" #2"},
      {"before the sections, reported once",
       [] {
         // The check fails in both runs, once on the way to a and once on the way to b, but the
         // report has it a single time and without a section.
         ZOLT_CHECK(false);
         ZOLT_SECTION("a") { step("a"); }
         ZOLT_SECTION("b") { step("b"); }
       },
       "a|b|", "assertion failed: false"},
      {"fatal before the first section: one run, as without sections",
       [] {
         // No section has been met when the body fails, so there is no other path to try and the
         // body is not run a second time.
         ZOLT_ASSERT(false);
         ZOLT_SECTION("a") { step("a"); }
       },
       "|", "assertion failed: false"},
  };
  check_runs(std::begin(cases), std::end(cases));
}

ZOLT_TEST(a_skip_ends_its_run_and_names_the_path) {
  trace.clear();
  auto r = run_isolated([] {
    ZOLT_SECTION("ipv6") { skip("no IPv6"); }
    ZOLT_SECTION("ipv4") { step("ipv4"); }
  });
  // The body goes straight to run_isolated, without the guard that check_runs adds, so the trace
  // has no "|". The skip ended the first run alone, and ipv4 still got its own.
  ZOLT_CHECK_EQ(trace, "ipv4");
  ZOLT_CHECK(!r.end.failed);
  ZOLT_CHECK_EQ(r.end.skip_reason, "no IPv6 (in section: \"ipv6\")");
  // A failure elsewhere still fails the test.
  r = run_isolated([] {
    ZOLT_SECTION("ipv6") { skip("no IPv6"); }
    ZOLT_SECTION("ipv4") { ZOLT_CHECK(false); }
  });
  ZOLT_CHECK(r.end.failed);
  ZOLT_CHECK_EQ(report(r), "assertion failed: false\n  in section: \"ipv4\"");
}

// The expected panic is asked of each path separately: a path that returns normally, or panics
// with other text, fails the test even when another path panicked as expected.
ZOLT_TEST(each_path_of_a_test_that_expects_a_panic_must_panic) {
  TestDesc desc = isolated::body_desc();
  desc.should_panic = ShouldPanic::containing("boom");
  struct Expect {
    const char* what;
    void (*body)();
    bool passes;
    std::string_view expected;
  };
  const Expect cases[] = {
      {"every path panics",
       [] {
         ZOLT_SECTION("a") { panic("boom a"); }
         ZOLT_SECTION("b") { panic("boom b"); }
       },
       true, "boom a\n  in section: \"a\""},
      {"one does not",
       [] {
         ZOLT_SECTION("a") { panic("boom a"); }
         ZOLT_SECTION("b") {}
       },
       false, "boom a\n  in section: \"a\""},
      {"one panics otherwise",
       [] {
         ZOLT_SECTION("a") { panic("boom a"); }
         ZOLT_SECTION("b") { panic("crash"); }
       },
       false, "boom a\n  in section: \"a\""},
  };
  for (const Expect& c : cases) {
    const auto r = run_isolated(c.body, desc);
    const TestResult judged =
        judge_body(desc, r.end, std::nullopt, std::nullopt);
    ZOLT_CHECK_EQ(std::holds_alternative<TestResult::Passed>(judged.value),
                  c.passes, c.what);
    // Compares just the start of the report, since the cases that fail have more text after the
    // first panic.
    ZOLT_CHECK_EQ(report(r).substr(0, c.expected.size()), c.expected, c.what);
  }
  // The next two runs pick their cases by index, 1 for the path without a panic and 2 for the
  // wrong message, so reordering the table would break them.
  const auto r = run_isolated(cases[1].body, desc);
  ZOLT_CHECK(r.end.failed);
  ZOLT_CHECK(r.output.find("body.cpp:1:1:\ntest did not panic as expected\n"
                           "  in section: \"b\"\n") != std::string::npos,
             r.output);
  const auto other = run_isolated(cases[2].body, desc);
  ZOLT_CHECK(other.output.find("panic did not contain expected string\n"
                               "      panic message: \"crash\"\n"
                               " expected substring: \"boom\"\n"
                               "  in section: \"b\"\n") != std::string::npos,
             other.output);
}

ZOLT_TEST(sections_belong_to_the_body_thread) {
  const auto r = run_isolated([] {
    ZOLT_SECTION("outer") {
      // The section is refused on the spawned thread and that thread fails, which the join
      // reports. The body sees this and expects it, so the test as a whole passes and the message
      // is looked for in the output.
      auto t = spawn([] {
        ZOLT_SECTION("inside a thread") {}
      });
      ZOLT_CHECK(!t.join());
    }
  });
  ZOLT_CHECK(!r.end.failed);
  ZOLT_CHECK(r.output.find("ZOLT_SECTION(\"inside a thread\") outside the "
                           "thread that runs a test's body") !=
                 std::string::npos,
             r.output);
}

ZOLT_TEST(a_check_on_a_thread_the_test_started_names_the_path) {
  const auto r = run_isolated([] {
    ZOLT_SECTION("a") {}
    ZOLT_SECTION("b") {
      // The failure is found on another thread but named after "b", the section the body is in
      // while it waits. The check is not fatal to that thread, so the join still succeeds.
      auto t = spawn([] { ZOLT_CHECK_EQ(1, 0); });
      ZOLT_ASSERT(t.join());
    }
  });
  ZOLT_CHECK_EQ(report(r),
                "assertion `1 == 0` failed\n  left: 1\n right: 0\n"
                "  in section: \"b\"");
}

// A body whose sections depend on something outside it: the second run
// meets none of them.
thread_local int runs = 0;

ZOLT_TEST(a_section_no_later_run_reaches_fails_the_test) {
  runs = 0;
  const auto r = run_isolated([] {
    // The first run sees 0 and goes on: it enters a and passes b by, leaving b for later. The
    // second run returns at once, so b can no longer be reached. The test then fails after two
    // runs and does not try forever.
    if (runs++ > 0) return;
    ZOLT_SECTION("a") {}
    ZOLT_SECTION("b") {}
  });
  ZOLT_CHECK_EQ(runs, 2);
  ZOLT_CHECK_EQ(report(r),
                "section \"b\" never ran: no later run of the body reached it");
}

// Drives the tree by hand through the two passes a body with sections a and b would take. The
// calls come in a fixed order: begin_pass, enter, a leave for each section entered, then end_pass.
ZOLT_TEST(the_tree_marks_what_each_run_finished) {
  SectionTree tree;
  const Location here{"x.cpp", 1, 1};
  const Location there{"x.cpp", 2, 1};
  tree.begin_pass();
  ZOLT_ASSERT(tree.enter("a", here));
  ZOLT_CHECK_EQ(tree.pass_path(), "\"a\"");
  tree.leave(false);
  // A pass takes one leaf, so b is refused once a has been finished. A refused section gets no
  // leave, and the path still names a. Because b was passed by, end_pass answers true: another
  // pass is needed.
  ZOLT_CHECK(!tree.enter("b", there));
  ZOLT_CHECK_EQ(tree.pass_path(), "\"a\"");
  ZOLT_CHECK(tree.end_pass(false));
  tree.begin_pass();
  ZOLT_CHECK_EQ(tree.pass_path(), "");
  // In the second pass a is refused because it is finished, and b is entered. Nothing is left over
  // after that, so end_pass answers false and no section counts as unreached.
  ZOLT_CHECK(!tree.enter("a", here));
  ZOLT_ASSERT(tree.enter("b", there));
  tree.leave(false);
  ZOLT_CHECK(!tree.end_pass(false));
  ZOLT_CHECK(tree.unreached().empty());
  ZOLT_CHECK_EQ(tree.passes(), 2u);
}

}  // namespace zolt::test::sections_tests
