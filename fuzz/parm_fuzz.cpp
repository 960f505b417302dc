// Capability expansion on arbitrary bytes: never a crash, never undefined
// behaviour, and the same answer every time.
//
// Input layout: one byte whose value modulo 10 is the number of parameters,
// that many 4-byte little-endian parameters, then the capability. Ten counts
// let the fuzzer try more parameters than the nine that are used.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "term/terminfo/parm.hpp"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using zolt::test::Param;
  if (size == 0) return 0;
  const std::size_t count = data[0] % 10u;
  std::size_t at = 1;
  std::vector<Param> params;
  for (std::size_t i = 0; i < count && at + 4 <= size; ++i, at += 4) {
    const std::uint32_t v =
        std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
        std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24;
    params.push_back(static_cast<Param>(v));
  }
  const std::string_view cap(reinterpret_cast<const char*>(data + at),
                             size - at);

  zolt::test::Variables vars;
  const auto first = zolt::test::expand(cap, params, vars);
  zolt::test::Variables fresh;
  const auto second = zolt::test::expand(cap, params, fresh);
  if (static_cast<bool>(first) != static_cast<bool>(second)) fail();
  if (first) {
    if (first.value() != second.value()) fail();
    // Without "%" every byte is literal.
    if (cap.find('%') == std::string_view::npos && first.value() != cap) {
      fail();
    }
    // No operation writes more than one conversion's bound per byte read.
    if (first.value().size() >
        cap.size() * (zolt::test::MAX_FORMAT_WIDTH + 16)) {
      fail();
    }
  } else if (first.error() != second.error() || first.error().empty()) {
    fail();
  }
  return 0;
}
