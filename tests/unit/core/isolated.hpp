// Running a test body apart from the unit test that runs it: its output,
// its checks and its skip go to a capture and a context of its own, so a
// body that fails shows its report instead of failing the unit test.
#ifndef ZOLT_TESTS_UNIT_CORE_ISOLATED_HPP_
#define ZOLT_TESTS_UNIT_CORE_ISOLATED_HPP_

#include <memory>
#include <string>
#include <string_view>

#include <zolt/test.hpp>

#include "core/test_context.hpp"
#include "platform/capture.hpp"

namespace zolt::test::isolated {

struct Isolated {
  BodyEnd end;
  // What the body wrote and the reports of its panics, without the note
  // on backtraces that only the process's first panic carries.
  std::string output;
};

inline TestDesc body_desc() {
  TestDesc d;
  d.name = TestName::static_name("body");
  d.source_path = "body.cpp";
  d.start_line = 1;
  d.start_col = 1;
  return d;
}

template <class F>
Isolated run_isolated(F body, const TestDesc& desc = body_desc()) {
  auto capture = std::make_shared<CaptureBuffer>();
  CaptureHandle outer = set_output_capture(capture);
  auto context = std::make_shared<TestContext>();
  context->set_owner(context);
  Isolated r{run_body(body, desc, *context), {}};
  set_output_capture(std::move(outer));
  const auto bytes = capture->copy();
  r.output.assign(bytes.begin(), bytes.end());
  constexpr std::string_view note =
      "note: run with `ZOLT_BACKTRACE=1` environment variable to display a "
      "backtrace\n";
  if (const auto at = r.output.find(note); at != std::string::npos) {
    r.output.erase(at, note.size());
  }
  return r;
}

// The message of the body's one panic report: what follows the "panicked
// at" line. Empty when the body did not panic.
inline std::string report(const Isolated& r) {
  const std::size_t at = r.output.find(" panicked at ");
  if (at == std::string::npos) return {};
  const std::size_t start = r.output.find('\n', at) + 1;
  std::string text = r.output.substr(start);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// "file:line:column" of the body's first panic report.
inline std::string report_location(const Isolated& r) {
  const std::size_t at = r.output.find(" panicked at ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + 13;
  return r.output.substr(start, r.output.find(":\n", start) - start);
}

// A body and the message of the report it must make; empty when the body
// must pass.
struct ReportCase {
  const char* what;
  void (*body)();
  std::string_view expected;
};

// Runs each case's body apart and checks its report.
inline void check_reports(const ReportCase* begin, const ReportCase* end) {
  for (const ReportCase* c = begin; c != end; ++c) {
    ZOLT_CHECK_EQ(report(run_isolated(c->body)), c->expected, c->what);
  }
}

}  // namespace zolt::test::isolated

#endif  // ZOLT_TESTS_UNIT_CORE_ISOLATED_HPP_
