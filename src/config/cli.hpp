// The command line: the option table, parsing into TestOpts, and the
// number parsing shared with the time thresholds.
#ifndef ZOLT_CONFIG_CLI_HPP_
#define ZOLT_CONFIG_CLI_HPP_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/getopts.hpp"
#include "config/options.hpp"
#include "platform/env.hpp"
#include "platform/io.hpp"
#include "platform/result.hpp"
#include "platform/text.hpp"

namespace zolt::test {

// The outcomes of parse_opts: help was printed, a rejection, or options.
struct HelpPrinted {};
struct OptError {
  std::string message;  // one line, no trailing newline
};
using ParsedOpts = std::variant<HelpPrinted, OptError, TestOpts>;

// `args` is the whole argument list, program name first. Reads the
// environment; writes the help to standard output and the --logfile
// deprecation warning to standard error. Panics on a malformed
// ZOLT_TEST_SHUFFLE_SEED or ZOLT_TEST_TIME_* value.
ParsedOpts parse_opts(const std::vector<std::string>& args);
// As parse_opts, without the warning: for a process that reads a command
// line another process has read and warned of already (a worker started
// anew).
ParsedOpts parse_opts_quietly(const std::vector<std::string>& args);

// parse_opts with its surroundings replaced: variables are looked up
// through `env`, the help goes to `out` and the warning to `err`.
ParsedOpts parse_opts_with_env(const std::vector<std::string>& args,
                               const EnvLookup& env, Writer& out, Writer& err);

// The 23 listed options, in help order.
OptionTable optgroups();

// Writes the help text for `program` to standard output in one write;
// panics with "failed printing to stdout: {}" when that fails.
void usage(std::string_view program, const OptionTable& table);
// The same through `out`, which stands for standard output.
void write_usage(Writer& out, std::string_view program,
                 const OptionTable& table);
// The help text itself.
std::string help_text(std::string_view program, const OptionTable& table);

}  // namespace zolt::test

#endif  // ZOLT_CONFIG_CLI_HPP_
