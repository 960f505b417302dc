// Death checks: the statement runs in a child process started anew (see
// one_test.hpp), which runs the test again up to the check. The checks of a
// test are numbered in the order the test meets them, across the runs of a
// body with sections; the child counts the same way, passes over the checks
// before its own and runs the statement of the one it was started for.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "core/one_test.hpp"
#include "core/test_context.hpp"
#include "core/value_text.hpp"
#include "platform/backtrace.hpp"
#include "platform/crash.hpp"
#include "platform/io.hpp"
#include "platform/panic.hpp"
#include "zolt/test/death.hpp"

namespace zolt::test::detail {

namespace {

std::string text_of(TextRef t) {
  return std::string(t.data() != nullptr ? t.data() : "", t.size());
}

// In the child: runs the statement, and ends the process saying how it
// came back when it did.
[[noreturn]] void run_statement(void (*call)(const void*), const void* statement) {
  std::string note = "returned";
  try {
    call(statement);
  } catch (const PanicException& p) {
    note = "panicked: " + p.message();
  } catch (const SkipException& s) {
    note = "skipped: " + s.reason();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    note = "threw " + (type != nullptr ? demangle(type->name())
                                       : std::string("an exception"));
    try {
      throw;
    } catch (const std::exception& e) {
      note += ": ";
      note += e.what();
    } catch (...) {
    }
  }
  std::cout.flush();
  std::fflush(nullptr);
  (void)fd_write_all(CHILD_NOTE_FD, note);
  std::_Exit(0);
}

// How the child ended, as a report says it.
std::string ending(const ChildOutput& child) {
  if (!child.note.empty()) {
    const std::string_view note = child.note;
    if (note == "returned") return "returned from the statement";
    if (note == "unreached") {
      return "never came to the statement: the test ran another way in the "
             "child";
    }
    if (note == "no such test") return "did not find the test";
    return std::string(note);
  }
  return describe_status(child.status);
}

bool ended_as_expected(const ChildOutput& child,
                       const ExitExpectation* expected) {
  if (!child.note.empty()) return false;
  const auto* code = std::get_if<ExitStatus::Code>(&child.status.value);
  const auto* sig = std::get_if<ExitStatus::Signal>(&child.status.value);
  if (expected == nullptr) return sig != nullptr || code->code != 0;
  if (expected->signal) return sig != nullptr && sig->signal == expected->value;
  return code != nullptr && code->code == expected->value;
}

}  // namespace

bool DeathCheck::run(void (*invoke)(const void*), const void* statement,
                     const char* statement_text,
                     const ExitExpectation* expected, TextRef text) {
  std::string head = std::string("assertion `") + statement_text + '`';
  if (expected == nullptr) {
    head += " dies";
  } else if (expected->signal) {
    head += " is killed by " + signal_name(expected->value);
  } else {
    head += " exits with status " + std::to_string(expected->value);
  }
  const std::string wanted = text_of(text);
  if (!wanted.empty()) {
    head += " with " + quote_value(wanted) + " on standard error";
  }
  head += " failed";

  TestContext* const context = current_test_context();
  if (context == nullptr) {
    failure_noted(where_, head,
                  "\n   why: a death check runs on the thread of a test's body, "
                  "or one the test started with spawn()");
    return false;
  }
  const std::uint32_t index = context->next_death_check();
  if (const std::optional<std::uint32_t> mine = death_check_to_run()) {
    // In a child started for a check: only that check's statement runs.
    if (*mine != index) return true;
    run_statement(invoke, statement);
  }
  auto child = run_for_death_check(context->test_name(), index);
  if (!child) {
    failure_noted(where_, head,
                  "\n child: could not start: " + child.error().describe());
    return false;
  }
  const ChildOutput& out = child.value();
  if (ended_as_expected(out, expected) &&
      out.stderr_bytes.find(wanted) != std::string::npos) {
    return true;
  }
  failure_noted(where_, head,
                "\n child: " + ending(out) +
                    "\nstderr: " + quote_value(out.stderr_bytes));
  return false;
}

}  // namespace zolt::test::detail
