// The run options, parsed once from the command line and the environment
// and read by every later stage.
#ifndef ZOLT_CONFIG_OPTIONS_HPP_
#define ZOLT_CONFIG_OPTIONS_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/time.hpp"

namespace zolt::test {

enum class RunIgnored { Yes, No, Only };
enum class ColorConfig { Auto, Always, Never };
enum class OutputFormat { Pretty, Terse, Json, Junit };

struct RunOptions {
  bool display_output = false;  // show captured output of passing tests
  bool panic_abort = false;     // tests abort on panic: run them in children
  bool operator==(const RunOptions&) const = default;
};

struct TestOpts {
  bool list = false;
  std::vector<std::string> filters;
  bool filter_exact = false;
  bool force_run_in_process = false;
  bool exclude_should_panic = false;
  RunIgnored run_ignored = RunIgnored::No;
  bool run_tests = true;
  bool run_benchmarks = false;
  std::optional<std::string> logfile;
  bool nocapture = false;
  ColorConfig color = ColorConfig::Auto;
  OutputFormat format = OutputFormat::Pretty;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<std::uint64_t> test_threads;
  std::vector<std::string> skip;
  std::optional<TestTimeOptions> time_options;
  bool fail_fast = false;
  RunOptions options;

  // Always: true; Never: false; Auto: output is not left uncaptured and
  // standard output is a terminal.
  bool use_color() const;
  bool operator==(const TestOpts&) const = default;
};

}  // namespace zolt::test

#endif  // ZOLT_CONFIG_OPTIONS_HPP_
