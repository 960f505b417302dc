/*
 * Checks that get_formatter returns the formatter class matching opts.format, for four formats in
 * turn, by asking the returned pointer for its dynamic type.
 */
#include <memory>
#include <string>
#include <zolt/test.hpp>

#include "console/console.hpp"
#include "console/formatters/json.hpp"
#include "console/formatters/junit.hpp"
#include "console/formatters/pretty.hpp"
#include "console/formatters/terse.hpp"

namespace zolt::test::formatter_choice_tests {

namespace {

// A pointer dynamic_cast yields null instead of throwing, so a null formatter and one of another
// class both give false.
template <class F>
bool is(const std::unique_ptr<OutputFormatter>& f) {
  return dynamic_cast<const F*>(f.get()) != nullptr;
}

}  // namespace

ZOLT_TEST(a_run_reports_in_the_format_asked_for) {
  TestOpts opts;
  // Given on the command line, the thread count needs no environment.
  opts.test_threads = 1;
  opts.format = OutputFormat::Pretty;
  ZOLT_ASSERT(is<PrettyFormatter>(get_formatter(opts, 0)));
  opts.format = OutputFormat::Terse;
  ZOLT_ASSERT(is<TerseFormatter>(get_formatter(opts, 0)));
  opts.format = OutputFormat::Json;
  ZOLT_ASSERT(is<JsonFormatter>(get_formatter(opts, 0)));
  opts.format = OutputFormat::Junit;
  ZOLT_ASSERT(is<JunitFormatter>(get_formatter(opts, 0)));
}

}  // namespace zolt::test::formatter_choice_tests
