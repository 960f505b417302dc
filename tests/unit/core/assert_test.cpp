#include <zolt/test.hpp>

#include <string>
#include <vector>

#include "platform/capture.hpp"

namespace zolt::test::assert_tests {

// Runs `body` on a thread with a capture of its own and returns the report
// of the panic it ends with.
template <class F>
std::string report_of(F body) {
  auto buffer = std::make_shared<CaptureBuffer>();
  auto worker = spawn([buffer, body] {
    set_output_capture(buffer);
    body();
  });
  ZOLT_ASSERT(!worker.join(), "the body must panic");
  const auto bytes = buffer->copy();
  return std::string(bytes.begin(), bytes.end());
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Point& p) {
  return os << '(' << p.x << ", " << p.y << ')';
}
struct Opaque {
  int v;
  bool operator==(const Opaque&) const = default;
};

ZOLT_TEST(reports_name_the_start_of_the_macro_call) {
  // Both compilers must agree on these columns.
  const std::string eq = report_of([] { ZOLT_ASSERT_EQ(1 + 1, 3); });
  ZOLT_ASSERT(contains(eq, "assert_test.cpp:42:41:\n"), eq);
  const std::string plain = report_of([] { ZOLT_ASSERT(false, "why"); });
  ZOLT_ASSERT(contains(plain, "assert_test.cpp:44:44:\n"), plain);
}

ZOLT_TEST(comparison_reports_show_both_values) {
  struct Case {
    std::string report;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {report_of([] { ZOLT_ASSERT_EQ(1 + 1, 3); }),
       "assertion `1 + 1 == 3` failed\n  left: 2\n right: 3\n"},
      {report_of([] { ZOLT_ASSERT_NE(2, 2, "must differ"); }),
       "assertion `2 != 2` failed: must differ\n  left: 2\n right: 2\n"},
      {report_of([] { ZOLT_ASSERT_EQ(std::string("a\n"), "b"); }),
       "  left: \"a\\n\"\n right: \"b\"\n"},
      {report_of([] { ZOLT_ASSERT_EQ('x', 'y'); }),
       "  left: 'x'\n right: 'y'\n"},
      {report_of([] { ZOLT_ASSERT_EQ(0.5, 0.25); }),
       "  left: 0.5\n right: 0.25\n"},
      {report_of([] { ZOLT_ASSERT_EQ(true, false); }),
       "  left: true\n right: false\n"},
      {report_of([] { ZOLT_ASSERT_EQ((Point{1, 2}), (Point{3, 4})); }),
       "  left: (1, 2)\n right: (3, 4)\n"},
      {report_of([] { ZOLT_ASSERT_EQ(Opaque{1}, Opaque{2}); }),
       "  left: <4-byte value without operator<<>\n"},
      {report_of([] { ZOLT_ASSERT(1 > 2); }), "assertion failed: 1 > 2\n"},
      {report_of([] { ZOLT_ASSERT(1 > 2, std::string("built text")); }),
       "assertion failed: 1 > 2: built text\n"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT(contains(c.report, c.expected), c.report);
  }
}

ZOLT_TEST(operands_are_evaluated_once) {
  int calls = 0;
  auto next = [&] { return ++calls; };
  ZOLT_ASSERT_EQ(next(), 1);
  ZOLT_ASSERT_NE(next(), 1);
  ZOLT_ASSERT_EQ(calls, 2);
}

}  // namespace zolt::test::assert_tests
