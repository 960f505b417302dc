// Declaring tests and benchmarks: ZOLT_TEST, ZOLT_BENCH and their attributes.
//
// Each declaration registers itself before main() runs; zolttest::main's
// main() then hands every registered test to the harness, sorted by name.
// A test's name is its enclosing named namespaces joined with "::" followed
// by the name given to the macro.
#ifndef ZOLT_TEST_REGISTRY_HPP_
#define ZOLT_TEST_REGISTRY_HPP_

#include "zolt/test/bench.hpp"
#include "zolt/test/location.hpp"

namespace zolt::test {

namespace detail {

enum class PanicExpectation { No, Yes, YesContaining };

// The attributes of one declaration, combined from the macro's arguments.
struct Attrs {
  bool ignore = false;
  const char* ignore_message = nullptr;
  PanicExpectation should_panic = PanicExpectation::No;
  const char* expected = nullptr;
  bool integration = false;
};

struct IgnoreAttr {
  const char* message = nullptr;
  constexpr IgnoreAttr operator()(const char* why) const noexcept {
    return IgnoreAttr{why};
  }
};

struct ShouldPanicAttr {
  const char* expected = nullptr;
  constexpr ShouldPanicAttr operator()(const char* text) const noexcept {
    return ShouldPanicAttr{text};
  }
};

struct IntegrationAttr {};

constexpr void apply(Attrs& a, IgnoreAttr x) noexcept {
  a.ignore = true;
  a.ignore_message = x.message;
}
constexpr void apply(Attrs& a, ShouldPanicAttr x) noexcept {
  a.should_panic = x.expected != nullptr ? PanicExpectation::YesContaining
                                         : PanicExpectation::Yes;
  a.expected = x.expected;
}
constexpr void apply(Attrs& a, IntegrationAttr) noexcept {
  a.integration = true;
}

template <class... A>
constexpr Attrs make_attrs(A... attrs) noexcept {
  Attrs a;
  (apply(a, attrs), ...);
  return a;
}

// Everything a declaration knows at compile time.
struct Declaration {
  const char* (*scope)();  // __PRETTY_FUNCTION__ of a function in scope
  const char* name;
  Location where;
  unsigned macro_length;  // length of the macro call as written, roughly
  void (*test)();
  void (*bench)(Bencher&);
  Attrs attrs;
};

struct Registrar {
  explicit Registrar(const Declaration& decl) noexcept;
};

}  // namespace detail

// `ZOLT_TEST(x, zolt::test::ignore)` or `zolt::test::ignore("reason")`.
inline constexpr detail::IgnoreAttr ignore{};
// `zolt::test::should_panic` or `zolt::test::should_panic("substring")`.
inline constexpr detail::ShouldPanicAttr should_panic{};
// Marks an integration test (its time limits and report class differ).
inline constexpr detail::IntegrationAttr integration{};

}  // namespace zolt::test

// The body is a free function, so that names inside it are looked up in the
// user's namespace only; the struct exists to learn that namespace's name.
#define ZOLT_DETAIL_DECLARE(macro, name, params, test_fn, bench_fn, ...)    \
  static void zolt_test_fn_##name params;                                  \
  namespace {                                                               \
  struct zolt_test_##name {                                                 \
    static const char* scope() { return __PRETTY_FUNCTION__; }              \
  };                                                                        \
  }                                                                         \
  [[maybe_unused]] static const ::zolt::test::detail::Registrar             \
      zolt_registrar_##name{::zolt::test::detail::Declaration{                 \
          &zolt_test_##name::scope, #name,                                  \
          ::zolt::test::Location{__FILE__, __LINE__, ZOLT_DETAIL_COLUMN()}, \
          sizeof(#macro "(" #name __VA_OPT__(", " #__VA_ARGS__) ")") - 1,   \
          test_fn, bench_fn, ::zolt::test::detail::make_attrs(__VA_ARGS__)}}; \
  static void zolt_test_fn_##name params

// ZOLT_TEST(name [, attributes...]) { body }
#define ZOLT_TEST(name, ...)                                     \
  ZOLT_DETAIL_DECLARE(ZOLT_TEST, name, (), &zolt_test_fn_##name, \
                      nullptr __VA_OPT__(, ) __VA_ARGS__)

// ZOLT_BENCH(name, bencher [, attributes...]) { body using bencher.iter }
#define ZOLT_BENCH(name, bencher, ...)                                    \
  ZOLT_DETAIL_DECLARE(ZOLT_BENCH, name, (::zolt::test::Bencher & bencher), \
                      nullptr, &zolt_test_fn_##name __VA_OPT__(, )         \
                          __VA_ARGS__)

#endif  // ZOLT_TEST_REGISTRY_HPP_
