// The terminal of the terminfo database: standard output plus the colour
// and reset strings of the description TERM names.
//
//   if (auto term = TerminfoTerminal::create(std::move(out))) {
//     ZOLT_TRY(term->fg(GREEN));  // false: this terminal has no such colour
//   }
//
// Capability strings are expanded with fresh variables at every call, so
// nothing one expansion stores can change the next.
#ifndef ZOLT_TERM_TERMINFO_TERMINAL_HPP_
#define ZOLT_TERM_TERMINFO_TERMINAL_HPP_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/io.hpp"
#include "term/terminal.hpp"
#include "term/terminfo/parm.hpp"
#include "term/terminfo/terminfo.hpp"

namespace zolt::test {

class TerminfoTerminal final : public Terminal {
 public:
  // The terminal the environment describes, writing to `out`; null when no
  // description can be loaded, for whatever reason.
  static std::unique_ptr<TerminfoTerminal> create(std::unique_ptr<Writer> out);
  static std::unique_ptr<TerminfoTerminal> create(std::unique_ptr<Writer> out,
                                                  const TermEnv& env);
  static std::unique_ptr<TerminfoTerminal> new_with_terminfo(
      std::unique_ptr<Writer> out, TermInfo info);

  IoResult<std::size_t> write(std::string_view bytes) override;
  IoResult<> flush() override;
  IoResult<bool> fg(std::uint32_t color) override;
  // Writes the first of "sgr0", "sgr" and "op" the description has; does
  // not flush.
  IoResult<bool> reset() override;

  // A bright colour (8 to 15) this terminal cannot show becomes its normal
  // form; any other colour is kept.
  std::uint32_t dim_if_necessary(std::uint32_t color) const noexcept;
  // Writes capability `name` expanded with `params`: false when the
  // description lacks it, an invalid-data error when it does not expand.
  IoResult<bool> apply_cap(std::string_view name,
                           std::span<const Param> params);

  // The colours "setaf" can select: "colors" when the description also has
  // "setab", else 0.
  std::uint32_t color_count() const noexcept { return color_count_; }
  const TermInfo& info() const noexcept { return info_; }

 private:
  TerminfoTerminal(std::unique_ptr<Writer> out, TermInfo info);

  TermInfo info_;
  std::unique_ptr<Writer> stream_;
  std::uint32_t color_count_;
};

}  // namespace zolt::test

#endif  // ZOLT_TERM_TERMINFO_TERMINAL_HPP_
