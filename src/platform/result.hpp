// Results of operations that can fail without it being a bug: I/O and
// parsers. An error travels up unchanged until one place reports it.
#ifndef ZOLT_PLATFORM_RESULT_HPP_
#define ZOLT_PLATFORM_RESULT_HPP_

#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace zolt::test {

struct IoError {
  std::error_code code;  // errno, or std::errc for the harness's own kinds
  std::string message;   // own text when it has one

  // The diagnostic form shown to users.
  std::string describe() const;

  static IoError from_errno(int err);
  static IoError with_message(std::errc kind, std::string message);
};

template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E = IoError>
class [[nodiscard]] Result {
 public:
  Result()
    requires std::is_same_v<T, std::monostate>
  = default;
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Err<E> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  explicit operator bool() const noexcept { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class T = std::monostate>
using IoResult = Result<T, IoError>;

}  // namespace zolt::test

#define ZOLT_DETAIL_CONCAT2(a, b) a##b
#define ZOLT_DETAIL_CONCAT(a, b) ZOLT_DETAIL_CONCAT2(a, b)

// Returns the error of an expression whose result is false. The variable is
// unique, so that uses may nest (a ZOLT_TRY in a lambda inside another).
#define ZOLT_TRY(expr) \
  ZOLT_DETAIL_TRY(expr, ZOLT_DETAIL_CONCAT(zolt_try_result_, __COUNTER__))
#define ZOLT_DETAIL_TRY(expr, var)                          \
  do {                                                      \
    if (auto var = (expr); !var)                            \
      return ::zolt::test::Err{std::move(var).error()};     \
  } while (false)

#endif  // ZOLT_PLATFORM_RESULT_HPP_
