// The compiled-description parser on arbitrary bytes: never a crash, never
// undefined behaviour, the same answer however the input is split into
// reads, and only capabilities of the name tables in a description it
// accepts. An accepted description then drives a terminal, so that its
// strings also reach the expansion the harness would give them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/io.hpp"
#include "term/terminfo/parser/compiled.hpp"
#include "term/terminfo_terminal.hpp"

namespace {

using zolt::test::ByteReader;
using zolt::test::IoResult;
using zolt::test::SpanReader;

[[noreturn]] void fail() { __builtin_trap(); }

// Hands out one byte per read, the least a reader may.
class ByteAtATime final : public ByteReader {
 public:
  explicit ByteAtATime(std::string_view bytes) : rest_(bytes) {}
  IoResult<std::size_t> read(std::span<unsigned char> buf) override {
    if (buf.empty() || rest_.empty()) return std::size_t{0};
    buf[0] = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return std::size_t{1};
  }

 private:
  std::string_view rest_;
};

class NullWriter final : public zolt::test::Writer {
 public:
  IoResult<std::size_t> write(std::string_view bytes) override {
    return bytes.size();
  }
  IoResult<> flush() override { return {}; }
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names,
            std::string_view name) {
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  namespace zt = zolt::test;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  SpanReader whole(bytes);
  auto info = zt::parse(whole);
  ByteAtATime split(bytes);
  const auto again = zt::parse(split);
  if (static_cast<bool>(info) != static_cast<bool>(again)) fail();
  if (!info) {
    if (info.error() != again.error() || info.error().empty()) fail();
    return 0;
  }
  const zt::TermInfo& t = info.value();
  const zt::TermInfo& u = again.value();
  if (t.names != u.names || t.bools != u.bools || t.numbers != u.numbers ||
      t.strings != u.strings) {
    fail();
  }
  if (t.names.empty()) fail();
  for (const auto& [name, value] : t.bools) {
    if (!value || !listed(zt::BOOL_NAMES, name)) fail();
  }
  for (const auto& [name, value] : t.numbers) {
    if (value == 0xFFFF || !listed(zt::NUMBER_NAMES, name)) fail();
  }
  for (const auto& [name, value] : t.strings) {
    if (value.find('\0') != std::string::npos) fail();
    if (name == "_" || (!listed(zt::STRING_NAMES, name) &&
                        !listed(zt::STRING_LONG_NAMES, name))) {
      fail();
    }
  }

  auto term = zt::TerminfoTerminal::new_with_terminfo(
      std::make_unique<NullWriter>(), std::move(info).value());
  for (std::uint32_t color = 0; color < 16; ++color) (void)term->fg(color);
  (void)term->reset();
  return 0;
}
