// The formatters of each output format (config/formats.hpp has the formats
// themselves): the one a run shows on the console, the one of a listing,
// and, for the formats that can also go to a file beside the console, the
// one of that report file. One row per format; a new format adds its row
// here and its traits there.
#ifndef ZOLT_CONSOLE_FORMATS_HPP_
#define ZOLT_CONSOLE_FORMATS_HPP_

#include <cstddef>
#include <memory>
#include <string_view>

#include "config/options.hpp"
#include "console/formatters/output_formatter.hpp"
#include "console/output_location.hpp"
#include "platform/report_file.hpp"

namespace zolt::test {

// What the formatter of a run is made with.
struct RunSetup {
  const TestOpts& opts;
  bool use_color = false;
  // The column width of padded names.
  std::size_t name_width = 0;
  // More than one test runs at a time.
  bool parallel = false;
};

struct FormatMakers {
  OutputFormat format;
  std::unique_ptr<OutputFormatter> (*run)(OutputLocation output,
                                          const RunSetup& setup);
  // A listing is never coloured and never padded, whatever the options say.
  std::unique_ptr<OutputFormatter> (*listing)(OutputLocation output,
                                              const TestOpts& opts);
  // For a report file (ZOLT_TEST_JUNIT_FILE, ZOLT_TEST_JSON_FILE); none for
  // a format that has no such file.
  std::unique_ptr<OutputFormatter> (*report)(OutputLocation output);
  // What messages call the report ("JUnit"), and how its file is written.
  std::string_view report_name;
  ReportFile::Mode report_mode = ReportFile::Mode::AsWritten;
};

const FormatMakers& makers_of(OutputFormat format);

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATS_HPP_
