// The sink every formatter writes to: a colour terminal or plain output.
#ifndef ZOLT_CONSOLE_OUTPUT_LOCATION_HPP_
#define ZOLT_CONSOLE_OUTPUT_LOCATION_HPP_

#include <memory>
#include <string_view>
#include <variant>

#include "platform/io.hpp"
#include "term/terminal.hpp"

namespace zolt::test {

class OutputLocation {
 public:
  struct TerminalOutput {
    std::unique_ptr<Terminal> terminal;
  };
  struct PlainOutput {
    std::unique_ptr<Writer> writer;
  };

  explicit OutputLocation(TerminalOutput t) : value_(std::move(t)) {}
  explicit OutputLocation(PlainOutput p) : value_(std::move(p)) {}

  IoResult<std::size_t> write(std::string_view bytes);
  IoResult<> flush();
  IoResult<> write_all(std::string_view bytes);
  // The terminal, or null for plain output.
  Terminal* terminal() noexcept;

 private:
  Writer& writer() noexcept;
  std::variant<TerminalOutput, PlainOutput> value_;
};

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_OUTPUT_LOCATION_HPP_
