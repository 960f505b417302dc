#include "platform/clock.hpp"

#include <time.h>

#include <limits>

#include "zolt/test/bench.hpp"

namespace zolt::test {

namespace {
using SteadyDur = std::chrono::steady_clock::duration;
}

Instant Instant::now() noexcept {
  return Instant(std::chrono::steady_clock::now());
}

Duration Instant::since(Instant earlier) const noexcept {
  if (tp_ <= earlier.tp_) return {};
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(tp_ - earlier.tp_)
          .count();
  return Duration::from_nanos(static_cast<std::uint64_t>(ns));
}

std::optional<Instant> Instant::checked_add(Duration d) const noexcept {
  using Rep = SteadyDur::rep;
  constexpr Rep REP_MAX = std::numeric_limits<Rep>::max();
  const Rep now = tp_.time_since_epoch().count();
  // The steady clock counts nanoseconds on this platform.
  static_assert(std::is_same_v<SteadyDur, std::chrono::nanoseconds>);
  if (d.secs > static_cast<std::uint64_t>(REP_MAX / 1'000'000'000)) {
    return std::nullopt;
  }
  const Rep add = static_cast<Rep>(d.secs) * 1'000'000'000 + d.nanos;
  if (now > 0 && add > REP_MAX - now) return std::nullopt;
  return Instant(tp_ + SteadyDur(add));
}

std::optional<std::uint64_t> wall_clock_nanos() noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

namespace detail {
std::uint64_t now_ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}
}  // namespace detail

}  // namespace zolt::test
