/*
 * Turns discovery and run events into lines of JSON. Each write method fills a local Line in the
 * order the members should appear, and passes the finished string to writeln_message, which writes
 * and flushes it. Results arrive through write_result or write_completed and meet in
 * write_result_line, where a non-null CompletedTest pointer switches on the members meant for
 * files. The formatter keeps only its output and two settings fixed at construction; all counts
 * come in with the state argument.
 */
#include "console/formatters/json.hpp"

#include <cmath>
#include <utility>

#include "console/formatters/json_escape.hpp"
#include "platform/panic.hpp"
#include "platform/text.hpp"

namespace zolt::test {

namespace {

// One line: "{ ", members joined by ", ", " }\n". Keys are our own
// constants and need no escaping.
class Line {
 public:
  // Room for a test's line without growing, in most cases.
  Line() { text_.reserve(192); }

  Line& text(std::string_view key, std::string_view value) {
    begin(key);
    text_ += '"';
    // Escapes straight into the line's buffer, with no temporary string for the value.
    append_json(text_, EscapedString{value});
    text_ += '"';
    return *this;
  }
  Line& number(std::string_view key, std::uint64_t value) {
    begin(key);
    // All digits are written, up to 20 for the largest value. A reader that stores JSON numbers as
    // doubles is exact only up to 2^53, which matters for a large shuffle seed.
    text_ += std::to_string(value);
    return *this;
  }
  Line& boolean(std::string_view key, bool value) {
    begin(key);
    text_ += value ? "true" : "false";
    return *this;
  }
  // The shortest form that reads back as the same double, never with an
  // exponent. JSON has no infinities or NaN: those would be null.
  Line& real(std::string_view key, double value) {
    begin(key);
    text_ += std::isfinite(value) ? format_shortest(value) : "null";
    return *this;
  }
  Line& seconds(std::string_view key, const Duration& d) {
    // Fractions are kept: 1500 ms becomes 1.5.
    return real(key, d.as_secs_f64());
  }
  std::string finish() {
    // Moves the text out, so this must be the last call on a Line. At least one member must have
    // been added before it, since the opening brace comes from the first begin().
    text_ += " }\n";
    return std::move(text_);
  }

 private:
  void begin(std::string_view key) {
    // The first member opens the object and later ones bring their own comma, so optional members
    // can be skipped without leaving a stray separator. Two members give { "type": "suite",
    // "event": "ok" }.
    text_ += first_ ? "{ \"" : ", \"";
    first_ = false;
    text_ += key;
    text_ += "\": ";
  }

  std::string text_;
  bool first_ = true;
};

// "ok", "ignored" or "failed"; nothing for a benchmark, whose line differs.
std::string_view event_of(const TestResult& result) {
  // There is no catch-all case, so a new kind of result has to be given its word here.
  return std::visit(
      Overloaded{
          [](const TestResult::Passed&) -> std::string_view { return "ok"; },
          [](const TestResult::Ignored&) -> std::string_view {
            return "ignored";
          },
          [](const TestResult::Failed&) -> std::string_view {
            return "failed";
          },
          [](const TestResult::FailedWithMessage&) -> std::string_view {
            return "failed";
          },
          [](const TestResult::FailedTimeLimit&) -> std::string_view {
            return "failed";
          },
          [](const TestResult::Bench&) -> std::string_view { return {}; },
      },
      result.value);
}

std::string_view test_type_name(TestType type) {
  switch (type) {
    case TestType::Unit:
      return "unit";
    case TestType::Integration:
      return "integration";
    case TestType::Doc:
      return "doc";
    case TestType::Unknown:
      return "unknown";
  }
  // Reached only by a value outside the named enumerators; the switch has no default, which lets
  // compilers warn when a new one is not handled.
  return "unknown";
}

}  // namespace

// The two settings do not overlap: list_test_types_ affects only discovery lines, file_ only lines
// written during or after a run.
JsonFormatter::JsonFormatter(OutputLocation output, bool list_test_types,
                             Audience audience)
    : output_(std::move(output)),
      list_test_types_(list_test_types),
      file_(audience == Audience::File) {}

IoResult<> JsonFormatter::writeln_message(std::string_view line) {
  // Consumers split the stream at line feeds, so a missing one would join two objects on one line.
  // Line::finish() ends its text with one, so this catches only text built some other way.
  if (line.empty() || line.back() != '\n') {
    panic_here("internal error: a JSON event line must end with a line feed");
  }
  // A reader of a pipe sees each event as soon as it happens.
  ZOLT_TRY(output_.write_all(line));
  return output_.flush();
}

IoResult<> JsonFormatter::write_discovery_start() {
  // The string made by finish() lives until the end of the full expression, so the view handed to
  // writeln_message stays valid during the write.
  return writeln_message(
      Line().text("type", "suite").text("event", "discovery").finish());
}

IoResult<> JsonFormatter::write_test_discovered(const TestDesc& desc,
                                                std::string_view test_type) {
  Line line;
  // "type" is the word the caller passes in, while the optional "test_type" below comes from the
  // description itself. "ignore_message" is present even without a message, then as an empty
  // string; result lines leave it out instead.
  line.text("type", test_type)
      .text("event", "discovered")
      .text("name", desc.name.as_slice())
      .boolean("ignore", desc.ignore)
      .text("ignore_message", desc.ignore_message.value_or(""))
      .text("source_path", desc.source_path)
      .number("start_line", desc.start_line)
      .number("start_col", desc.start_col)
      .number("end_line", desc.end_line)
      .number("end_col", desc.end_col);
  // Comes last, so the members before it keep their places whether or not it is added.
  if (list_test_types_) line.text("test_type", test_type_name(desc.test_type));
  return writeln_message(line.finish());
}

IoResult<> JsonFormatter::write_discovery_finish(
    const ConsoleTestDiscoveryState& state) {
  // "total" is computed here: 3 tests and 1 benchmark give 4. The ignored count is reported beside
  // it and neither added nor subtracted.
  return writeln_message(Line()
                             .text("type", "suite")
                             .text("event", "completed")
                             .number("tests", state.tests)
                             .number("benchmarks", state.benchmarks)
                             .number("total", state.tests + state.benchmarks)
                             .number("ignored", state.ignored)
                             .finish());
}

IoResult<> JsonFormatter::write_run_start(
    std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  Line line;
  line.text("type", "suite").text("event", "started");
  line.number("test_count", test_count);
  // A missing member means no shuffling; a seed of 0 is still written.
  if (shuffle_seed) line.number("shuffle_seed", *shuffle_seed);
  return writeln_message(line.finish());
}

IoResult<> JsonFormatter::write_test_start(const TestDesc& desc) {
  return writeln_message(Line()
                             .text("type", "test")
                             .text("event", "started")
                             .text("name", desc.name.as_slice())
                             .finish());
}

IoResult<> JsonFormatter::write_timeout(const TestDesc& desc) {
  return writeln_message(Line()
                             .text("type", "test")
                             .text("event", "timeout")
                             .text("name", desc.name.as_slice())
                             .finish());
}

IoResult<> JsonFormatter::write_result(
    const TestDesc& desc, const TestResult& result,
    const std::optional<TestExecTime>& exec_time,
    std::span<const unsigned char> stdout, const ConsoleTestState& state) {
  // The null pointer leaves out the file-only members, even when this formatter writes to a file.
  return write_result_line(desc, result, exec_time, stdout, state, nullptr);
}

IoResult<> JsonFormatter::write_completed(
    const CompletedTest& test, const std::optional<TestExecTime>& exec_time,
    const ConsoleTestState& state) {
  // The pointer is used only during this call, so `test` need not outlive it.
  return write_result_line(test.desc, test.result, exec_time, test.stdout,
                           state, file_ ? &test : nullptr);
}

IoResult<> JsonFormatter::write_round_start(
    std::uint32_t round, std::uint32_t rounds,
    std::optional<std::uint64_t> shuffle_seed) {
  // On the console a round start succeeds without writing anything, so the stream there gains no
  // extra kind of line.
  if (!file_) return {};
  Line line;
  line.text("type", "suite").text("event", "round");
  line.number("round", round).number("rounds", rounds);
  if (shuffle_seed) line.number("shuffle_seed", *shuffle_seed);
  return writeln_message(line.finish());
}

IoResult<> JsonFormatter::write_result_line(
    const TestDesc& desc, const TestResult& result,
    const std::optional<TestExecTime>& exec_time,
    std::span<const unsigned char> stdout, const ConsoleTestState& state,
    const CompletedTest* full) {
  Line line;
  // A benchmark gets its own kind of line and returns early; its time, output and attempts are not
  // reported.
  if (const auto* bench = std::get_if<TestResult::Bench>(&result.value)) {
    const Summary& s = bench->samples.ns_iter_summary;
    line.text("type", "bench").text("name", desc.name.as_slice());
    // The deviation is the full spread of the samples, not a standard deviation: a minimum of 90
    // and a maximum of 110 give 20.
    line.real("median", s.median).real("deviation", s.max - s.min);
    if (bench->samples.mb_per_sec != 0) {
      line.number("mib_per_second", bench->samples.mb_per_sec);
    }
    return writeln_message(line.finish());
  }

  // Unlike the other test lines, the name comes before the event here.
  line.text("type", "test").text("name", desc.name.as_slice());
  // Cannot be empty here, because benchmarks have already returned.
  line.text("event", event_of(result));
  if (exec_time) {
    line.seconds("exec_time", *exec_time);
  } else if (full != nullptr) {
    // A test that never ran (ignored) took no time.
    line.seconds("exec_time", Duration{});
  }
  const bool passed = std::holds_alternative<TestResult::Passed>(result.value);
  // A passed test shows its output only when the options ask for it; every other result shows
  // whatever was captured.
  if (!stdout.empty() && (!passed || state.run_options.display_output)) {
    // append_json copies bytes from 0x80 up unchanged, so invalid UTF-8 has to be replaced first
    // for the line to remain valid JSON.
    line.text("stdout", utf8_lossy(stdout));
  }
  if (const auto* failed =
          std::get_if<TestResult::FailedWithMessage>(&result.value)) {
    line.text("message", failed->message);
  } else if (std::holds_alternative<TestResult::Ignored>(result.value)) {
    // An ignored test without a message gets no "message" member at all.
    if (desc.ignore_message) line.text("message", *desc.ignore_message);
  } else if (std::holds_alternative<TestResult::FailedTimeLimit>(
                 result.value)) {
    line.text("reason", "time limit exceeded");
  }
  if (full != nullptr) {
    if (result.is_failure()) {
      const FailureDetail failure = failure_detail(*full);
      // Only a plain Failed still lacks a message at this point. FailedWithMessage wrote its own
      // above, and a second one would repeat the key in the same object.
      if (std::holds_alternative<TestResult::Failed>(result.value)) {
        line.text("message", failure.message);
      }
      line.text("failure_type", failure_kind_name(failure.kind));
    }
    if (!full->retried.empty()) {
      // Counts the final attempt as well: two earlier tries that failed and then a pass give
      // "attempt": 3 and "flaky": true. When the last try fails too, "flaky" is false.
      line.number("attempt", full->retried.size() + 1);
      line.boolean("flaky", !result.is_failure());
    }
  }
  return writeln_message(line.finish());
}

IoResult<bool> JsonFormatter::write_run_finish(const ConsoleTestState& state) {
  // Evaluated once, so the event word and the verdict returned to the caller agree. The verdict is
  // returned only if the line could be written.
  const bool success = state.success();
  Line line;
  line.text("type", "suite").text("event", success ? "ok" : "failed");
  line.number("passed", state.passed)
      .number("failed", state.failed)
      .number("ignored", state.ignored)
      .number("measured", state.measured)
      .number("filtered_out", state.filtered_out);
  if (state.exec_time) line.seconds("exec_time", *state.exec_time);
  // Depends on retries being enabled, not on the count, so a file can show "flaky": 0.
  if (file_ && state.repeat.retries > 0) line.number("flaky", state.flaky);
  ZOLT_TRY(writeln_message(line.finish()));
  return success;
}

IoResult<> JsonFormatter::write_merged_doctests_times(double total_time,
                                                      double compilation_time) {
  // This line has no "event" member, and its times are not rounded to two decimals as in the text
  // formats.
  return writeln_message(Line()
                             .text("type", "report")
                             .real("total_time", total_time)
                             .real("compilation_time", compilation_time)
                             .finish());
}

}  // namespace zolt::test
