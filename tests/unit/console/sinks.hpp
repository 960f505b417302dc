// Sinks for the console tests: a writer and a terminal that append to a
// string the test keeps, marking colour changes as "<fg1>" and "<reset>"
// and, when asked, flushes as "|", so that exact text shows where colour
// and flushes land. Either can be told to fail from a given write on.
#ifndef ZOLT_TESTS_UNIT_CONSOLE_SINKS_HPP_
#define ZOLT_TESTS_UNIT_CONSOLE_SINKS_HPP_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "console/output_location.hpp"
#include "platform/io.hpp"
#include "term/terminal.hpp"

namespace zolt::test::console_testing {

// What a sink saw. Outlives the sink, which moves into a formatter.
struct Record {
  std::string text;
  bool mark_flushes = false;
  // Writes accepted before every further write fails with EIO.
  std::size_t writes_before_failure = std::numeric_limits<std::size_t>::max();
  std::size_t writes = 0;
  // Or: the first write that contains this text, and every later one, fails.
  std::string fail_at;

  IoResult<std::size_t> write(std::string_view bytes) {
    if (!fail_at.empty() && bytes.find(fail_at) != std::string_view::npos) {
      writes_before_failure = writes;
    }
    if (writes == writes_before_failure) {
      return Err{IoError::from_errno(EIO)};
    }
    ++writes;
    text.append(bytes);
    return bytes.size();
  }
  IoResult<> flush() {
    if (mark_flushes) text += '|';
    return {};
  }
};

class StringWriter final : public Writer {
 public:
  explicit StringWriter(Record& record) : record_(record) {}
  IoResult<std::size_t> write(std::string_view bytes) override {
    return record_.write(bytes);
  }
  IoResult<> flush() override { return record_.flush(); }

 private:
  Record& record_;
};

class MarkingTerminal final : public Terminal {
 public:
  explicit MarkingTerminal(Record& record) : record_(record) {}
  IoResult<std::size_t> write(std::string_view bytes) override {
    return record_.write(bytes);
  }
  IoResult<> flush() override { return record_.flush(); }
  IoResult<bool> fg(std::uint32_t color) override {
    record_.text += "<fg" + std::to_string(color) + ">";
    return true;
  }
  IoResult<bool> reset() override {
    record_.text += "<reset>";
    return true;
  }

 private:
  Record& record_;
};

inline OutputLocation plain_sink(Record& record) {
  return OutputLocation(
      OutputLocation::PlainOutput{std::make_unique<StringWriter>(record)});
}

inline OutputLocation terminal_sink(Record& record) {
  return OutputLocation(OutputLocation::TerminalOutput{
      std::make_unique<MarkingTerminal>(record)});
}

}  // namespace zolt::test::console_testing

#endif  // ZOLT_TESTS_UNIT_CONSOLE_SINKS_HPP_
