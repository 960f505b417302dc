// The output formats of --format, in one table: each format's name on the
// command line, its line in the help, and what the rest of the harness needs
// to know of it. A new format is a case of OutputFormat, a row here, and a
// row in the console's table of formatters (console/formats.cpp) that makes
// its formatter.
#ifndef ZOLT_CONFIG_FORMATS_HPP_
#define ZOLT_CONFIG_FORMATS_HPP_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::test {

enum class OutputFormat { Pretty, Terse, Json, Junit };

struct FormatTraits {
  OutputFormat format;
  std::string_view name;  // as --format takes it
  std::string_view help;  // its line in the help of --format
  // Accepted only with -Z unstable-options.
  bool gated;
  // A document that machines read from standard output: what the tests
  // print directly goes to standard error instead, so as not to break it.
  bool machine_readable;
  // In a serial run a test waits until its start is on the console, so that
  // what it prints directly follows its name.
  bool ordered_start;
};

// In the order of OutputFormat, which is the order of the help.
inline constexpr FormatTraits FORMATS[] = {
    {OutputFormat::Pretty, "pretty", "Print verbose output", false, false,
     true},
    {OutputFormat::Terse, "terse", "Display one character per test", false,
     false, true},
    {OutputFormat::Json, "json", "Output a json document", true, true, false},
    {OutputFormat::Junit, "junit", "Output a JUnit document", true, true,
     false},
};

constexpr bool formats_in_enum_order() {
  for (std::size_t i = 0; i < std::size(FORMATS); ++i) {
    if (static_cast<std::size_t>(FORMATS[i].format) != i) return false;
  }
  return true;
}
static_assert(formats_in_enum_order(), "FORMATS lists the formats in order");

constexpr const FormatTraits& traits_of(OutputFormat format) {
  return FORMATS[static_cast<std::size_t>(format)];
}

// The format named `name` on the command line, if any.
std::optional<OutputFormat> format_named(std::string_view name);

// "pretty, terse, json or junit".
std::string format_names_in_words();
// "pretty|terse|json|junit".
std::string format_names_hint();
// The help's lines for the formats, one per format after a line break:
// "            pretty = Print verbose output;".
std::string format_help_lines();

}  // namespace zolt::test

#endif  // ZOLT_CONFIG_FORMATS_HPP_
