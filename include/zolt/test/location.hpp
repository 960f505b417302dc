// Source locations for test declarations and panics.
//
// std::source_location is not available to clang 14 on libstdc++ 12, and
// GCC 12 has no __builtin_COLUMN, so the location is taken from whichever
// builtin the compiler offers.
#ifndef ZOLT_TEST_LOCATION_HPP_
#define ZOLT_TEST_LOCATION_HPP_

#if defined(__has_builtin)
#if __has_builtin(__builtin_COLUMN)
#define ZOLT_DETAIL_COLUMN() __builtin_COLUMN()
// clang reports the column of the closing parenthesis of a macro call.
#define ZOLT_DETAIL_COLUMN_IS_END 1
#endif
#endif

#ifndef ZOLT_DETAIL_COLUMN
#include <source_location>
#define ZOLT_DETAIL_COLUMN() ::std::source_location::current().column()
#define ZOLT_DETAIL_COLUMN_IS_END 0
#endif

namespace zolt::test {

// A file, a 1-based line and a 1-based column.
struct Location {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;

  // The caller's location when used as a default argument.
  static constexpr Location current(
      const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
      unsigned column = ZOLT_DETAIL_COLUMN()) noexcept {
    return Location{file, line, column};
  }
};

}  // namespace zolt::test

#endif  // ZOLT_TEST_LOCATION_HPP_
