// How failure reports show values.
//
// Integers, characters, floating point (shortest round trip), bool, nullptr,
// pointers and smart pointers (the address, or nullptr), enums (their underlying value), strings and string views
// (quoted, with escapes), std::optional, std::variant, pairs and tuples
// ("(a, b)"), ranges and containers ("{1, 2, 3}", maps "{k: v}", cut after
// 32 elements with a count of the rest), results of <=> ("less"), and any
// type with operator<<. Any other type shows its bytes in hex when it is
// trivially copyable, so that two values that differ never look alike.
//
// A type without operator<< gets a printer without touching the type by
// specialising zolt::test::Printer; print_value shows nested values the
// harness's way:
//
//   template <>
//   struct zolt::test::Printer<Money> {
//     static void print(std::ostream& os, const Money& m) {
//       os << m.cents / 100 << '.' << m.cents % 100 << ' ';
//       zolt::test::print_value(os, m.currency);  // quoted, as a string
//     }
//   };
//
// Only the types a test compares are instantiated; the text itself is made
// out of line.
#ifndef ZOLT_TEST_PRINT_HPP_
#define ZOLT_TEST_PRINT_HPP_

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <type_traits>

#include "zolt/test/panic.hpp"

namespace zolt::test {

// Specialise with `static void print(std::ostream&, const T&)` to show T in
// failure reports. A specialisation takes precedence over operator<<.
template <class T>
struct Printer;

namespace detail {

// Receives the pieces of a value's text; the text is made out of line.
class ValueText {
 public:
  virtual void put(bool v) = 0;
  virtual void put(char v) = 0;
  virtual void put(long long v) = 0;
  virtual void put(unsigned long long v) = 0;
  virtual void put(long double v) = 0;
  virtual void put(double v) = 0;
  virtual void put(float v) = 0;
  // Quoted, with escapes.
  virtual void put_text(TextRef v) = 0;
  virtual void put_pointer(const void* v) = 0;
  virtual void put_null() = 0;
  // A value without a printer: its bytes when it has some to show (else
  // nullptr).
  virtual void put_unprintable(const void* bytes, std::size_t size) = 0;
  // Punctuation and words, as they are.
  virtual void put_raw(const char* text) = 0;
  // Elements shown of one container before the rest is counted.
  virtual std::size_t element_limit() const = 0;
  virtual void put_omitted(std::size_t count) = 0;
  virtual std::ostream& stream() = 0;

 protected:
  ~ValueText() = default;
};

// Shows values on a std::ostream, for Printer specialisations.
class StreamValueText final : public ValueText {
 public:
  explicit StreamValueText(std::ostream& os) noexcept : os_(os) {}
  void put(bool v) override;
  void put(char v) override;
  void put(long long v) override;
  void put(unsigned long long v) override;
  void put(long double v) override;
  void put(double v) override;
  void put(float v) override;
  void put_text(TextRef v) override;
  void put_pointer(const void* v) override;
  void put_null() override;
  void put_unprintable(const void* bytes, std::size_t size) override;
  void put_raw(const char* text) override;
  std::size_t element_limit() const override;
  void put_omitted(std::size_t count) override;
  std::ostream& stream() override { return os_; }

 private:
  std::ostream& os_;
};

template <class T>
concept HasPrinter = requires(std::ostream& os, const T& v) {
  Printer<T>::print(os, v);
};

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };

// char* and const char*, which compare and print as text.
template <class T>
concept CString = std::is_same_v<std::remove_cv_t<T>, const char*> ||
                  std::is_same_v<std::remove_cv_t<T>, char*>;

// A char array: text up to its first NUL, within its bounds.
template <class T>
inline constexpr bool is_char_array = std::conjunction_v<
    std::is_array<T>,
    std::is_same<std::remove_cv_t<std::remove_extent_t<T>>, char>>;

// std::string, std::string_view and their like.
template <class T>
concept StringLike = requires(const T& s) {
  typename T::traits_type;
  static_cast<const char*>(s.data());
  static_cast<std::size_t>(s.size());
};

// std::error_code and std::bitset have an operator<< that only compiles
// where <ostream> is included; they print without it, as it would.
template <class T>
concept ErrorCodeLike = requires(const T& v) {
  static_cast<const char*>(v.category().name());
  static_cast<int>(v.value());
};
template <class T>
concept BitsetLike = requires(const T& v) {
  v.to_string().c_str();
  static_cast<std::size_t>(v.count());
  static_cast<bool>(v.test(0));
};
// std::unique_ptr and std::shared_ptr print as the pointer they hold. (The
// operator<< of libc++ 14 for shared_ptr is declared where it cannot be
// defined, and the program would not link.)
template <class T>
concept SmartPointerLike =
    requires(const T& v) {
      typename T::element_type;
      { v.get() } -> std::same_as<typename T::element_type*>;
    } &&
    (requires { typename T::deleter_type; } ||
     requires(const T& v) { static_cast<long>(v.use_count()); });

template <class T>
concept OptionalLike = requires(const T& v) {
  static_cast<bool>(v.has_value());
  *v;
};

template <class T>
concept VariantLike = requires(const T& v) {
  static_cast<std::size_t>(v.index());
  static_cast<bool>(v.valueless_by_exception());
};

template <class T>
concept RangeLike = std::is_array_v<T> || requires(const T& v) {
  v.begin() != v.end();
};

template <class T>
concept MapLike = RangeLike<T> && requires {
  typename T::key_type;
  typename T::mapped_type;
};

// std::strong_ordering, std::weak_ordering and std::partial_ordering: they
// compare with the literal 0 only.
template <class T>
concept Ordering = std::is_class_v<T> && requires(const T& v) {
  T::less;
  T::greater;
  T::equivalent;
  static_cast<bool>(v < 0);
  static_cast<bool>(v == 0);
};

template <class T>
concept PairLike = requires(const T& v) {
  v.first;
  v.second;
};

// std::tuple and the like: a class template of types whose elements get<I>
// (found by argument-dependent lookup) reaches.
template <class T>
struct TupleArity {
  static constexpr std::size_t value = 0;
};
template <template <class...> class Tmpl, class... Ts>
struct TupleArity<Tmpl<Ts...>> {
  static constexpr std::size_t value = sizeof...(Ts);
};
template <class T>
concept TupleLike = TupleArity<T>::value > 0 && requires(const T& v) {
  get<0>(v);
};

template <class T>
void show(ValueText& out, const T& v);

// The name of T as the compiler spells it ("std::nullopt_t").
template <class T>
constexpr const char* type_name_source() noexcept {
  return __PRETTY_FUNCTION__;
}
template <class T>
constexpr bool is_named(const char* name) noexcept {
  // "... [with T = std::nullopt_t]" (GCC) or "... [T = std::nullopt_t]".
  const char* s = type_name_source<T>();
  const char* at = nullptr;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == 'T' && p[1] == ' ' && p[2] == '=' && p[3] == ' ') at = p + 4;
  }
  if (at == nullptr) return false;
  for (; *name != '\0'; ++name, ++at) {
    if (*at != *name) return false;
  }
  return *at == ']' || *at == ';';
}

template <std::size_t I, std::size_t N, class T>
void show_fields(ValueText& out, const T& v) {
  if constexpr (I < N) {
    if constexpr (I != 0) out.put_raw(", ");
    show(out, get<I>(v));
    show_fields<I + 1, N>(out, v);
  }
}

template <class T>
void show_range(ValueText& out, const T& v) {
  const std::size_t limit = out.element_limit();
  std::size_t shown = 0;
  std::size_t omitted = 0;
  out.put_raw("{");
  for (const auto& e : v) {
    if (shown == limit) {
      ++omitted;
      continue;
    }
    if (shown++ != 0) out.put_raw(", ");
    if constexpr (MapLike<T>) {
      show(out, e.first);
      out.put_raw(": ");
      show(out, e.second);
    } else {
      show(out, e);
    }
  }
  if (omitted != 0) out.put_omitted(omitted);
  out.put_raw("}");
}

template <class T>
void show(ValueText& out, const T& v) {
  using U = std::remove_cv_t<T>;
  if constexpr (HasPrinter<U>) {
    Printer<U>::print(out.stream(), v);
  } else if constexpr (std::is_same_v<U, bool>) {
    out.put(v);
  } else if constexpr (std::is_same_v<U, char>) {
    out.put(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    out.put(v);
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    out.put(static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<U>) {
    out.put(static_cast<unsigned long long>(v));
  } else if constexpr (std::is_enum_v<U> && !Streamable<U>) {
    show(out, static_cast<std::underlying_type_t<U>>(v));
  } else if constexpr (std::is_null_pointer_v<U>) {
    out.put_null();
  } else if constexpr (CString<U>) {
    if (v == nullptr) {
      out.put_null();
    } else {
      out.put_text(TextRef(v));
    }
  } else if constexpr (is_char_array<U>) {
    // A character array is text up to its first NUL, within its bounds.
    std::size_t n = 0;
    while (n < std::extent_v<U> && v[n] != '\0') ++n;
    out.put_text(TextRef(v, n));
  } else if constexpr (StringLike<U>) {
    out.put_text(TextRef(v.data(), static_cast<std::size_t>(v.size())));
  } else if constexpr (std::is_pointer_v<U> || std::is_member_pointer_v<U>) {
    if constexpr (std::is_pointer_v<U> &&
                  std::is_object_v<std::remove_pointer_t<U>>) {
      out.put_pointer(
          const_cast<const void*>(static_cast<const volatile void*>(v)));
    } else {
      out.put_raw(v == nullptr ? "nullptr"
                               : "<pointer to a member or function>");
    }
  } else if constexpr (ErrorCodeLike<U>) {
    out.put_raw(v.category().name());
    out.put_raw(":");
    out.put(static_cast<long long>(v.value()));
  } else if constexpr (BitsetLike<U>) {
    out.put_raw(v.to_string().c_str());
  } else if constexpr (SmartPointerLike<U>) {
    out.put_pointer(
        const_cast<const void*>(static_cast<const volatile void*>(v.get())));
  } else if constexpr (Streamable<U>) {
    out.stream() << v;
  } else if constexpr (OptionalLike<U>) {
    if (v.has_value()) {
      show(out, *v);
    } else {
      out.put_raw("nullopt");
    }
  } else if constexpr (VariantLike<U>) {
    if (v.valueless_by_exception()) {
      out.put_raw("valueless");
    } else {
      visit([&out](const auto& x) { show(out, x); }, v);
    }
  } else if constexpr (RangeLike<U>) {
    show_range(out, v);
  } else if constexpr (PairLike<U>) {
    out.put_raw("(");
    show(out, v.first);
    out.put_raw(", ");
    show(out, v.second);
    out.put_raw(")");
  } else if constexpr (TupleLike<U>) {
    out.put_raw("(");
    show_fields<0, TupleArity<U>::value>(out, v);
    out.put_raw(")");
  } else if constexpr (Ordering<U>) {
    out.put_raw(
        v < 0   ? "less"
        : v > 0 ? "greater"
                : (v == 0 ? (requires { U::equal; } ? "equal" : "equivalent")
                          : "unordered"));
  } else if constexpr (std::is_function_v<U>) {
    out.put_raw("<function>");
  } else if constexpr (std::is_empty_v<U> && is_named<U>("std::nullopt_t")) {
    out.put_raw("nullopt");
  } else if constexpr (std::is_trivially_copyable_v<U> && !std::is_empty_v<U>) {
    out.put_unprintable(
        const_cast<const void*>(static_cast<const volatile void*>(&v)),
        sizeof(U));
  } else {
    out.put_unprintable(nullptr, sizeof(U));
  }
}

}  // namespace detail

// Writes `v` to `os` as failure reports show it: for Printer
// specialisations that show values inside their own.
template <class T>
void print_value(std::ostream& os, const T& v) {
  detail::StreamValueText text(os);
  detail::show(text, v);
}

}  // namespace zolt::test

#endif  // ZOLT_TEST_PRINT_HPP_
