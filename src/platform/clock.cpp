/*
 * Reads the system clocks and does the integer arithmetic on their readings. Instants hold
 * steady-clock time points and are good for intervals and deadlines, while the wall clock supplies
 * Unix time, whose whole seconds utc_timestamp turns into a date without the C library's calendar
 * functions.
 */
#include "platform/clock.hpp"

#include <time.h>

#include <cstdio>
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
  // Returning early keeps a negative difference from turning into a huge unsigned count below.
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
  // A time before 1970 has negative seconds, which the unsigned result cannot hold.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

std::string utc_timestamp(std::uint64_t unix_secs) {
  // Days since 1970-01-01 to a civil date in the proleptic Gregorian
  // calendar, counted in eras of 400 years from 0000-03-01.
  const std::uint64_t days = unix_secs / 86400;
  const std::uint64_t secs = unix_secs % 86400;
  // Starting years in March puts the leap day last. For 2024-05-01, days is 19844, z 739312, era
  // 5, doe 8827, yoe 24, doy 61 and mp 2, giving day 1, month 5, year 2024.
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  // Takes out the leap days so that each year counts 365. On the era's last day, 146096, the final
  // term keeps the result at 399 instead of 400.
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March, so 10 and 11 are January and February, which belong to the next calendar
  // year; hence the 1 added below.
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[80];
  std::snprintf(text, sizeof text, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ",
                static_cast<unsigned long long>(year),
                static_cast<unsigned long long>(month),
                static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(secs / 3600),
                static_cast<unsigned long long>(secs / 60 % 60),
                static_cast<unsigned long long>(secs % 60));
  return text;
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
