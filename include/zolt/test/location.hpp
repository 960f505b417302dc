// Source locations for test declarations, assertions and panics.
//
// std::source_location is not available to clang 14 on libstdc++ 12, and
// GCC 12 has no __builtin_COLUMN, so the column is taken from whichever the
// compiler offers.
//
// The two compilers place a location inside a macro differently: GCC at the
// start of the outermost macro call, clang at its end (the closing
// parenthesis, on the call's last line). Both agree on the name of an
// object-like macro, which is a single token. So each ZOLT_ macro that
// reports a location is an object-like macro that expands to the location's
// tokens followed by the name of a function-like macro; the arguments
// written after it complete the call:
//
//   #define ZOLT_ASSERT ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT
//
// and ZOLT_ASSERT(x) then reports the line and column of its `Z` under both
// compilers, however many lines the call spans. Inside a user's macro the
// compilers still differ: GCC reports where that macro's call starts, clang
// where it ends.
#ifndef ZOLT_TEST_LOCATION_HPP_
#define ZOLT_TEST_LOCATION_HPP_

#if defined(__clang__)
#define ZOLT_DETAIL_COLUMN() __builtin_COLUMN()
#else
#include <source_location>
#define ZOLT_DETAIL_COLUMN() ::std::source_location::current().column()
#endif

namespace zolt::test {

// A file, a 1-based line and a 1-based column.
struct Location {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;

  // The caller's location when used as a default argument: clang gives the
  // start of the called expression, GCC its opening parenthesis.
  static constexpr Location current(
      const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
      unsigned column = ZOLT_DETAIL_COLUMN()) noexcept {
    return Location{file, line, column};
  }
};

}  // namespace zolt::test

// Where the object-like macro that expands to this starts (see above).
#define ZOLT_DETAIL_LOCATION                                 \
  ::zolt::test::Location {                                   \
    __builtin_FILE(), __builtin_LINE(), ZOLT_DETAIL_COLUMN() \
  }

#endif  // ZOLT_TEST_LOCATION_HPP_
