/*
 * Maps an output format to the functions that build its formatters. Small adapters give formatters
 * with differing constructors the uniform signatures that the table's function pointers need, and
 * move the output location into the new object. makers_of then picks a row by using the enum's
 * value as an index, so the order of the rows is part of the contract, and a check at compile time
 * compares it with FORMATS.
 */
#include "console/formats.hpp"

#include <optional>
#include <utility>

#include "console/formatters/json.hpp"
#include "console/formatters/junit.hpp"
#include "console/formatters/pretty.hpp"
#include "console/formatters/terse.hpp"

namespace zolt::test {

namespace {

std::unique_ptr<OutputFormatter> pretty_run(OutputLocation output,
                                            const RunSetup& s) {
  return std::make_unique<PrettyFormatter>(std::move(output), s.use_color,
                                           s.name_width, s.parallel,
                                           s.opts.time_options);
}

std::unique_ptr<OutputFormatter> pretty_listing(OutputLocation output,
                                                const TestOpts&) {
  // A width of 0 leaves nothing to pad, since append_test_name adds spaces only to a name shorter
  // than the width.
  return std::make_unique<PrettyFormatter>(std::move(output), false, 0, false,
                                           std::nullopt);
}

std::unique_ptr<OutputFormatter> terse_run(OutputLocation output,
                                           const RunSetup& s) {
  return std::make_unique<TerseFormatter>(std::move(output), s.use_color,
                                          s.name_width, s.parallel);
}

std::unique_ptr<OutputFormatter> terse_listing(OutputLocation output,
                                               const TestOpts&) {
  return std::make_unique<TerseFormatter>(std::move(output), false, 0, false);
}

std::unique_ptr<OutputFormatter> json_run(OutputLocation output,
                                          const RunSetup&) {
  return std::make_unique<JsonFormatter>(std::move(output));
}

std::unique_ptr<OutputFormatter> json_listing(OutputLocation output,
                                              const TestOpts& opts) {
  return std::make_unique<JsonFormatter>(std::move(output),
                                         opts.list_test_types);
}

std::unique_ptr<OutputFormatter> json_report(OutputLocation output) {
  // The list_test_types argument is false because a report file follows a run and takes no
  // listing.
  return std::make_unique<JsonFormatter>(std::move(output), false,
                                         Audience::File);
}

std::unique_ptr<OutputFormatter> junit_run(OutputLocation output,
                                           const RunSetup&) {
  return std::make_unique<JunitFormatter>(std::move(output));
}

std::unique_ptr<OutputFormatter> junit_report(OutputLocation output) {
  // Audience::File changes how the report is gathered: the formatter opens a suite at construction
  // and keeps one suite per round, where the console form collects a single list of results.
  return std::make_unique<JunitFormatter>(std::move(output), Audience::File);
}

// In the order of OutputFormat. The JUnit report describes runs only: its
// listing is the pretty one. A JUnit file is a single document, put in
// place whole when the run ends; the JSON stream is read as it grows.
constexpr FormatMakers MAKERS[] = {
    {OutputFormat::Pretty, pretty_run, pretty_listing, nullptr, "", {}},
    {OutputFormat::Terse, terse_run, terse_listing, nullptr, "", {}},
    {OutputFormat::Json, json_run, json_listing, json_report, "JSON",
     ReportFile::Mode::AsWritten},
    {OutputFormat::Junit, junit_run, pretty_listing, junit_report, "JUnit",
     ReportFile::Mode::ReplaceAtEnd},
};

// The lengths are compared first, so the loop's index stays inside both arrays. A null report
// maker passes, because a format without a report file has none; run and listing must both be set.
constexpr bool every_format_made_in_order() {
  if (std::size(MAKERS) != std::size(FORMATS)) return false;
  for (std::size_t i = 0; i < std::size(MAKERS); ++i) {
    if (MAKERS[i].format != FORMATS[i].format) return false;
    if (MAKERS[i].run == nullptr || MAKERS[i].listing == nullptr) return false;
  }
  return true;
}
static_assert(every_format_made_in_order(),
              "every output format has its formatters, in the formats' order");

}  // namespace

const FormatMakers& makers_of(OutputFormat format) {
  // The index is used directly, so the format must be one of the enumerators the table has a row
  // for. The reference is to a constant with static storage and stays valid for the whole program.
  return MAKERS[static_cast<std::size_t>(format)];
}

}  // namespace zolt::test
