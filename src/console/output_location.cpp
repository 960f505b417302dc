/*
 * Forwards output to whichever of the two sinks the variant holds, with writer() making the choice
 * for the other calls.
 */
#include "console/output_location.hpp"

namespace zolt::test {

IoResult<std::size_t> OutputLocation::write(std::string_view bytes) {
  return writer().write(bytes);
}

IoResult<> OutputLocation::flush() { return writer().flush(); }

IoResult<> OutputLocation::write_all(std::string_view bytes) {
  // The shared loop is the one place that retries interrupted writes.
  return ::zolt::test::write_all(writer(), bytes);
}

// Ownership stays here; the pointer is only borrowed.
Terminal* OutputLocation::terminal() noexcept {
  if (auto* t = std::get_if<TerminalOutput>(&value_)) return t->terminal.get();
  return nullptr;
}

// The held pointer must not be null, as it is dereferenced unchecked.
Writer& OutputLocation::writer() noexcept {
  if (auto* t = std::get_if<TerminalOutput>(&value_)) return *t->terminal;
  return *std::get<PlainOutput>(value_).writer;
}

}  // namespace zolt::test
