// Durations as whole seconds plus nanoseconds, the monotonic clock and the
// wall clock.
#ifndef ZOLT_PLATFORM_CLOCK_HPP_
#define ZOLT_PLATFORM_CLOCK_HPP_

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace zolt::test {

struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // below 1'000'000'000

  static constexpr Duration from_millis(std::uint64_t ms) {
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
  }
  static constexpr Duration from_nanos(std::uint64_t ns) {
    return {ns / 1'000'000'000u, static_cast<std::uint32_t>(ns % 1'000'000'000u)};
  }
  static constexpr Duration from_secs(std::uint64_t s) { return {s, 0}; }
  double as_secs_f64() const {
    return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
  }
  auto operator<=>(const Duration&) const = default;
};

// A reading of the monotonic clock.
class Instant {
 public:
  static Instant now() noexcept;
  // The time from `earlier` to this instant; zero when `earlier` is later.
  Duration since(Instant earlier) const noexcept;
  Duration elapsed() const noexcept { return now().since(*this); }
  // This instant plus `d`, or nothing when it cannot be represented.
  std::optional<Instant> checked_add(Duration d) const noexcept;
  std::chrono::steady_clock::time_point time_point() const noexcept {
    return tp_;
  }
  // Compared through the count: not every C++ library has <=> for
  // time points yet.
  friend bool operator==(Instant a, Instant b) noexcept {
    return a.tp_ == b.tp_;
  }
  friend auto operator<=>(Instant a, Instant b) noexcept {
    return a.tp_.time_since_epoch().count() <=> b.tp_.time_since_epoch().count();
  }

 private:
  explicit Instant(std::chrono::steady_clock::time_point tp) : tp_(tp) {}
  std::chrono::steady_clock::time_point tp_;
};

// Nanoseconds since the Unix epoch, or nothing when the clock is earlier.
std::optional<std::uint64_t> wall_clock_nanos() noexcept;

// A moment `unix_secs` seconds after the Unix epoch in ISO 8601, in UTC to
// the second: "2024-05-01T12:34:56Z".
std::string utc_timestamp(std::uint64_t unix_secs);

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_CLOCK_HPP_
