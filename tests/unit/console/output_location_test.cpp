/*
 * Checks how OutputLocation pushes bytes through a Writer and when it offers a terminal.
 * ScriptedWriter plays short counts and errno values back to write_all, one step per call, and
 * collects the accepted bytes in the test's own string.
 */
#include "console/output_location.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <zolt/test.hpp>

#include "sinks.hpp"

namespace zolt::test::output_location_tests {

namespace {

// Answers each write from a script: a byte count to take at most, or an
// errno; once the script runs out it takes everything.
class ScriptedWriter final : public Writer {
 public:
  struct Step {
    std::size_t take = 0;
    int error = 0;
  };
  ScriptedWriter(std::string& out, std::deque<Step> script)
      : out_(out), script_(std::move(script)) {}

  IoResult<std::size_t> write(std::string_view bytes) override {
    if (script_.empty()) {
      out_.append(bytes);
      return bytes.size();
    }
    const Step step = script_.front();
    script_.pop_front();
    if (step.error != 0) return Err{IoError::from_errno(step.error)};
    const std::size_t n = std::min(step.take, bytes.size());
    out_.append(bytes.substr(0, n));
    return n;
  }
  IoResult<> flush() override { return {}; }

 private:
  // A reference, because the sink takes ownership of the writer and the test still has to read the
  // bytes; the string has to outlive the sink.
  std::string& out_;
  std::deque<Step> script_;
};

}  // namespace

ZOLT_TEST(write_all_retries_short_and_interrupted_writes) {
  using Step = ScriptedWriter::Step;
  struct Case {
    std::deque<Step> script;
    std::string_view written;
    std::errc error;  // errc{} for success
  };
  // In the second row two bytes are taken, EINTR is retried, one more is taken, and the spent
  // script accepts the remaining three. A count of 0 stops with io_error instead of looping
  // forever, and EPIPE is returned at once.
  const Case cases[] = {
      {{}, "abcdef", std::errc{}},
      {{{2, 0}, {0, EINTR}, {1, 0}}, "abcdef", std::errc{}},
      {{{2, 0}, {0, 0}}, "ab", std::errc::io_error},
      {{{0, EPIPE}}, "", std::errc::broken_pipe},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    std::string out;
    OutputLocation sink(OutputLocation::PlainOutput{
        std::make_unique<ScriptedWriter>(out, c.script)});
    auto r = sink.write_all("abcdef");
    ZOLT_ASSERT_EQ(out, c.written, row);
    ZOLT_ASSERT_EQ(static_cast<bool>(r), c.error == std::errc{}, row);
    if (!r) ZOLT_ASSERT_EQ(r.error().code, c.error, row);
  }

  // The table compares only error codes, so the message for a writer that takes nothing is checked
  // here.
  std::string out;
  OutputLocation sink(OutputLocation::PlainOutput{
      std::make_unique<ScriptedWriter>(out, std::deque<Step>{{0, 0}})});
  auto r = sink.write_all("x");
  ZOLT_ASSERT(!r);
  ZOLT_ASSERT_EQ(r.error().message, "failed to write whole buffer");
}

ZOLT_TEST(only_the_terminal_alternative_offers_a_terminal) {
  console_testing::Record plain_record, term_record;
  OutputLocation plain = console_testing::plain_sink(plain_record);
  OutputLocation term = console_testing::terminal_sink(term_record);
  // Callers tell the two kinds apart by this null pointer.
  ZOLT_ASSERT(plain.terminal() == nullptr);
  ZOLT_ASSERT(term.terminal() != nullptr);
  ZOLT_ASSERT(term.write("to the terminal"));
  ZOLT_ASSERT_EQ(term_record.text, "to the terminal");
  ZOLT_ASSERT(plain_record.text.empty());
}

}  // namespace zolt::test::output_location_tests
