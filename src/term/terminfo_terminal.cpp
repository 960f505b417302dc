#include "term/terminfo_terminal.hpp"

#include <system_error>
#include <utility>

namespace zolt::test {

namespace {

// A capability string that does not expand is data the harness cannot use,
// not a fault of the stream.
constexpr std::errc INVALID_DATA = std::errc::invalid_argument;

std::uint32_t usable_colors(const TermInfo& info) {
  const auto colors = info.numbers.find("colors");
  if (colors == info.numbers.end() || !info.strings.contains("setaf") ||
      !info.strings.contains("setab")) {
    return 0;
  }
  return colors->second;
}

}  // namespace

TerminfoTerminal::TerminfoTerminal(std::unique_ptr<Writer> out, TermInfo info)
    : info_(std::move(info)),
      stream_(std::move(out)),
      color_count_(usable_colors(info_)) {}

std::unique_ptr<TerminfoTerminal> TerminfoTerminal::create(
    std::unique_ptr<Writer> out) {
  return create(std::move(out), TermEnv::from_process());
}

std::unique_ptr<TerminfoTerminal> TerminfoTerminal::create(
    std::unique_ptr<Writer> out, const TermEnv& env) {
  // Why no description could be had is of no use to the user: the output
  // is plain instead.
  auto info = TermInfo::from_env(env);
  if (!info) return nullptr;
  return new_with_terminfo(std::move(out), std::move(info).value());
}

std::unique_ptr<TerminfoTerminal> TerminfoTerminal::new_with_terminfo(
    std::unique_ptr<Writer> out, TermInfo info) {
  return std::unique_ptr<TerminfoTerminal>(
      new TerminfoTerminal(std::move(out), std::move(info)));
}

IoResult<std::size_t> TerminfoTerminal::write(std::string_view bytes) {
  return stream_->write(bytes);
}

IoResult<> TerminfoTerminal::flush() { return stream_->flush(); }

IoResult<bool> TerminfoTerminal::fg(std::uint32_t color) {
  color = dim_if_necessary(color);
  if (color >= color_count_) return false;
  const Param params[] = {static_cast<Param>(color)};
  return apply_cap("setaf", params);
}

IoResult<bool> TerminfoTerminal::reset() {
  // "sgr" with every attribute off also resets; "op" only restores the
  // colours, better than nothing.
  for (const std::string_view name : {"sgr0", "sgr", "op"}) {
    if (info_.strings.contains(std::string(name))) return apply_cap(name, {});
  }
  return false;
}

std::uint32_t TerminfoTerminal::dim_if_necessary(
    std::uint32_t color) const noexcept {
  if (color >= color_count_ && color >= 8 && color < 16) return color - 8;
  return color;
}

IoResult<bool> TerminfoTerminal::apply_cap(std::string_view name,
                                           std::span<const Param> params) {
  const auto cap = info_.strings.find(std::string(name));
  if (cap == info_.strings.end()) return false;
  Variables vars;
  auto bytes = expand(cap->second, params, vars);
  if (!bytes) {
    return Err{IoError::with_message(INVALID_DATA, std::move(bytes).error())};
  }
  ZOLT_TRY(write_all(*stream_, bytes.value()));
  return true;
}

}  // namespace zolt::test
