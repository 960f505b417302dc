// Declaring tests and benchmarks: ZOLT_TEST, ZOLT_BENCH, ZOLT_TEST_CASES,
// ZOLT_TEST_TYPES and their attributes.
//
// Each declaration registers itself before main() runs; zolttest::main's
// main() then hands every registered test to the harness, sorted by name.
// A test's name is its enclosing named namespaces joined with "::" followed
// by the name given to the macro. Two tests with the same name are an error.
//
//   ZOLT_TEST(adds) { ZOLT_ASSERT_EQ(1 + 1, 2); }
//
//   // One test per element: parses[0], parses[1]... or, when an element
//   // prints in at most 40 bytes, its value: parses["12", 12].
//   ZOLT_TEST_CASES(parses, (const Case& c), CASES) { ... }
//
//   // One test per type, named as written: keeps_order<int>.
//   ZOLT_TEST_TYPES(keeps_order, T, int, long, double) { ... }
//   // With attributes, the types go in parentheses.
//   ZOLT_TEST_TYPES(slow, T, (int, long), zolt::test::ignore("slow")) { ... }
//
//   // Named by text: net::parses a --flag, within namespace net.
//   ZOLT_TEST_CASE("parses a --flag") { ... }
#ifndef ZOLT_TEST_REGISTRY_HPP_
#define ZOLT_TEST_REGISTRY_HPP_

#include <cstddef>

#include "zolt/test/bench.hpp"
#include "zolt/test/location.hpp"
#include "zolt/test/print.hpp"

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

// The line and column where a declaration's macro call starts (see
// location.hpp), carried by the type of a variable declared first.
template <unsigned Line, unsigned Column>
struct DeclaredAt {
  static constexpr unsigned line = Line;
  static constexpr unsigned column = Column;
};

// A table of cases: how many, how to run one, and its label.
struct CaseTable {
  std::size_t (*count)();
  void (*run)(std::size_t index);
  void (*label)(std::size_t index, ValueText& out);
};

// A body over types: the instances, and the types as written ("int, long").
struct TypeTable {
  std::size_t count;
  void (*const* tests)();
  const char* names;
};

// Everything a declaration knows at compile time.
struct Declaration {
  const char* (*scope)();  // __PRETTY_FUNCTION__ of a function in scope
  const char* name;
  Location where;
  unsigned macro_length;  // length of the macro call as written, roughly
  void (*test)();
  void (*bench)(Bencher&);
  Attrs attrs;
  const CaseTable* cases = nullptr;
  const TypeTable* types = nullptr;
  // The identifier of the declaration's scope struct when `name` is not
  // (a name given as text, a fixture's test).
  const char* ident = nullptr;
};

struct Registrar {
  explicit Registrar(const Declaration& decl) noexcept;
};

template <class C>
std::size_t case_count(const C& cases) {
  if constexpr (requires { cases.size(); }) {
    return static_cast<std::size_t>(cases.size());
  } else {
    std::size_t n = 0;
    for (const auto& c : cases) {
      static_cast<void>(c);
      ++n;
    }
    return n;
  }
}

template <class C>
decltype(auto) case_at(const C& cases, std::size_t index) {
  auto it = cases.begin();
  for (std::size_t i = 0; i < index; ++i) ++it;
  return *it;
}
template <class T, std::size_t N>
const T& case_at(const T (&cases)[N], std::size_t index) {
  return cases[index];
}

// A case's label: its printed value; a pair or tuple without its
// parentheses.
template <class T>
void show_label(ValueText& out, const T& v) {
  if constexpr (!HasPrinter<T> && !Streamable<T> && PairLike<T>) {
    show(out, v.first);
    out.put_raw(", ");
    show(out, v.second);
  } else if constexpr (!HasPrinter<T> && !Streamable<T> && TupleLike<T> &&
                       !RangeLike<T> && !VariantLike<T>) {
    show_fields<0, TupleArity<T>::value>(out, v);
  } else {
    show(out, v);
  }
}

template <class S, class... T>
struct TypeInstances {
  static constexpr std::size_t count = sizeof...(T);
  static constexpr void (*tests[])() = {&S::template run_type<T>...};
};

}  // namespace detail

// `ZOLT_TEST(x, zolt::test::ignore)` or `zolt::test::ignore("reason")`.
inline constexpr detail::IgnoreAttr ignore{};
// `zolt::test::should_panic` or `zolt::test::should_panic("substring")`.
inline constexpr detail::ShouldPanicAttr should_panic{};
// Marks an integration test (its time limits and report class differ).
inline constexpr detail::IntegrationAttr integration{};

}  // namespace zolt::test

// Each macro is object-like (see location.hpp): it declares a variable whose
// type holds where the call starts, and the rest of the declaration follows
// from the function-like macro that the arguments complete.
#define ZOLT_DETAIL_DECLARED_AT                                       \
  [[maybe_unused]] static constexpr ::zolt::test::detail::DeclaredAt< \
      __builtin_LINE(), ZOLT_DETAIL_COLUMN()>

// The body is a free function, so that names inside it are looked up in the
// user's namespace only; the struct exists to learn that namespace's name.
#define ZOLT_DETAIL_SCOPE(name, ...)                           \
  namespace {                                                  \
  struct zolt_test_##name {                                    \
    static const char* scope() { return __PRETTY_FUNCTION__; } \
    __VA_ARGS__                                                \
  };                                                           \
  }

// `call` is the macro call as written on one line, for the end column.
#define ZOLT_DETAIL_REGISTER(call, name, test_fn, bench_fn, cases, types, ...) \
  [[maybe_unused]] static const ::zolt::test::detail::Registrar                \
      zolt_registrar_##name{::zolt::test::detail::Declaration{                 \
          &zolt_test_##name::scope, #name,                                     \
          ::zolt::test::Location{__FILE__, decltype(zolt_at_##name)::line,     \
                                 decltype(zolt_at_##name)::column},            \
          sizeof(call) - 1, test_fn, bench_fn,                                 \
          ::zolt::test::detail::make_attrs(__VA_ARGS__), cases, types}};
// The same for a test whose name (`display`, a string literal) is not the
// identifier `ident` of its declaration.
#define ZOLT_DETAIL_REGISTER_AS(call, ident, display, test_fn, bench_fn,   \
                                cases, types, ...)                         \
  [[maybe_unused]] static const ::zolt::test::detail::Registrar            \
      zolt_registrar_##ident{::zolt::test::detail::Declaration{            \
          &zolt_test_##ident::scope, display,                              \
          ::zolt::test::Location{__FILE__, decltype(zolt_at_##ident)::line, \
                                 decltype(zolt_at_##ident)::column},       \
          sizeof(call) - 1, test_fn, bench_fn,                             \
          ::zolt::test::detail::make_attrs(__VA_ARGS__), cases, types,     \
          #ident}};

#define ZOLT_DETAIL_REG_CAT_(a, b) a##b
#define ZOLT_DETAIL_REG_CAT(a, b) ZOLT_DETAIL_REG_CAT_(a, b)

#define ZOLT_DETAIL_DECLARE(macro, name, params, test_fn, bench_fn, ...)   \
  zolt_at_##name{};                                                        \
  static void zolt_test_fn_##name params;                                  \
  ZOLT_DETAIL_SCOPE(name)                                                  \
  ZOLT_DETAIL_REGISTER(#macro "(" #name __VA_OPT__(", " #__VA_ARGS__) ")", \
                       name, test_fn, bench_fn, nullptr,                   \
                       nullptr __VA_OPT__(, ) __VA_ARGS__)                 \
  static void zolt_test_fn_##name params

// ZOLT_TEST(name [, attributes...]) { body }
#define ZOLT_TEST ZOLT_DETAIL_DECLARED_AT ZOLT_DETAIL_TEST
#define ZOLT_DETAIL_TEST(name, ...)                              \
  ZOLT_DETAIL_DECLARE(ZOLT_TEST, name, (), &zolt_test_fn_##name, \
                      nullptr __VA_OPT__(, ) __VA_ARGS__)

// ZOLT_TEST_CASE("text" [, attributes...]) { body }: a test named by a
// string literal, within its namespace as ZOLT_TEST's name is. The
// declaration is known by a number the compiler counts (__COUNTER__), passed
// on through a macro that expands it before it is pasted.
#define ZOLT_TEST_CASE ZOLT_DETAIL_DECLARED_AT ZOLT_DETAIL_TEST_CASE
#define ZOLT_DETAIL_TEST_CASE(text, ...)                                 \
  ZOLT_DETAIL_TEST_CASE_(ZOLT_DETAIL_REG_CAT(zolt_case_, __COUNTER__),   \
                         "" text,                                        \
                         "ZOLT_TEST_CASE(" #text __VA_OPT__(", " #__VA_ARGS__) \
                         ")" __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_DETAIL_TEST_CASE_(ident, text, call, ...) \
  ZOLT_DETAIL_TEST_CASE_AS(ident, text, call __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_DETAIL_TEST_CASE_AS(ident, text, call, ...)                    \
  zolt_at_##ident{};                                                        \
  static void zolt_test_fn_##ident();                                       \
  ZOLT_DETAIL_SCOPE(ident)                                                  \
  ZOLT_DETAIL_REGISTER_AS(call, ident, text, &zolt_test_fn_##ident, nullptr, \
                          nullptr, nullptr __VA_OPT__(, ) __VA_ARGS__)      \
  static void zolt_test_fn_##ident()

// ZOLT_BENCH(name, bencher [, attributes...]) { body using bencher.iter }
#define ZOLT_BENCH ZOLT_DETAIL_DECLARED_AT ZOLT_DETAIL_BENCH
#define ZOLT_DETAIL_BENCH(name, bencher, ...)                              \
  ZOLT_DETAIL_DECLARE(ZOLT_BENCH, name, (::zolt::test::Bencher & bencher), \
                      nullptr,                                             \
                      &zolt_test_fn_##name __VA_OPT__(, ) __VA_ARGS__)

// ZOLT_TEST_CASES(name, (parameter), cases [, attributes...]) { body }:
// one test per element of `cases` (an array or a container), which the
// body receives as its parameter. The elements are counted and labelled
// when the program starts, after static initialisation.
#define ZOLT_TEST_CASES ZOLT_DETAIL_DECLARED_AT ZOLT_DETAIL_TEST_CASES
#define ZOLT_DETAIL_TEST_CASES(name, params, cases, ...)              \
  zolt_at_##name{};                                                   \
  static void zolt_test_fn_##name params;                             \
  ZOLT_DETAIL_SCOPE(                                                  \
      name,                                                           \
      static std::size_t count() {                                    \
        return ::zolt::test::detail::case_count(cases);               \
      } static void run_case(std::size_t i) {                         \
        zolt_test_fn_##name(::zolt::test::detail::case_at(cases, i)); \
      } static void label(std::size_t i,                              \
                          ::zolt::test::detail::ValueText& out) {     \
        ::zolt::test::detail::show_label(                             \
            out, ::zolt::test::detail::case_at(cases, i));            \
      })                                                              \
  static constexpr ::zolt::test::detail::CaseTable zolt_cases_##name{ \
      &zolt_test_##name::count, &zolt_test_##name::run_case,          \
      &zolt_test_##name::label};                                      \
  ZOLT_DETAIL_REGISTER("ZOLT_TEST_CASES(" #name ", " #params          \
                       ", " #cases __VA_OPT__(", " #__VA_ARGS__) ")", \
                       name, nullptr, nullptr, &zolt_cases_##name,    \
                       nullptr __VA_OPT__(, ) __VA_ARGS__)            \
  static void zolt_test_fn_##name params

// ZOLT_TEST_TYPES(name, T, types...) { body using T }: one test per type.
// With attributes: ZOLT_TEST_TYPES(name, T, (types...), attributes...).
#define ZOLT_TEST_TYPES ZOLT_DETAIL_DECLARED_AT ZOLT_DETAIL_TEST_TYPES
#define ZOLT_DETAIL_TEST_TYPES(name, T, first, ...)          \
  ZOLT_DETAIL_TYPES_CAT(ZOLT_DETAIL_TYPES_,                  \
                        ZOLT_DETAIL_IS_PARENTHESISED(first)) \
  (name, T, first __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_DETAIL_TYPES_CAT_(a, b) a##b
#define ZOLT_DETAIL_TYPES_CAT(a, b) ZOLT_DETAIL_TYPES_CAT_(a, b)
// 1 for a parenthesised argument, else 0.
#define ZOLT_DETAIL_IS_PARENTHESISED(x) \
  ZOLT_DETAIL_SECOND(ZOLT_DETAIL_PROBE x, 0, )
#define ZOLT_DETAIL_PROBE(...) ~, 1,
#define ZOLT_DETAIL_SECOND_(a, b, ...) b
#define ZOLT_DETAIL_SECOND(...) ZOLT_DETAIL_SECOND_(__VA_ARGS__)
#define ZOLT_DETAIL_UNWRAP(...) __VA_ARGS__
// The types as they are: no attributes.
#define ZOLT_DETAIL_TYPES_0(name, T, ...) \
  ZOLT_DETAIL_DECLARE_TYPES(name, T, #__VA_ARGS__, (__VA_ARGS__))
// The types in parentheses, then attributes.
#define ZOLT_DETAIL_TYPES_1(name, T, types, ...) \
  ZOLT_DETAIL_DECLARE_TYPES(name, T, #types, types, __VA_ARGS__)
#define ZOLT_DETAIL_DECLARE_TYPES(name, T, names, types, ...)                  \
  zolt_at_##name{};                                                            \
  template <class T>                                                           \
  static void zolt_test_fn_##name();                                           \
  ZOLT_DETAIL_SCOPE(                                                           \
      name,                                                                    \
      template <class T> static void run_type() { zolt_test_fn_##name<T>(); }) \
  static constexpr ::zolt::test::detail::TypeTable zolt_types_##name{          \
      ::zolt::test::detail::TypeInstances<zolt_test_##name,                    \
                                          ZOLT_DETAIL_UNWRAP types>::count,    \
      ::zolt::test::detail::TypeInstances<zolt_test_##name,                    \
                                          ZOLT_DETAIL_UNWRAP types>::tests,    \
      names};                                                                  \
  ZOLT_DETAIL_REGISTER("ZOLT_TEST_TYPES(" #name ", " #T                        \
                       ", " names __VA_OPT__(", " #__VA_ARGS__) ")",           \
                       name, nullptr, nullptr, nullptr,                        \
                       &zolt_types_##name __VA_OPT__(, ) __VA_ARGS__)          \
  template <class T>                                                           \
  static void zolt_test_fn_##name()

#endif  // ZOLT_TEST_REGISTRY_HPP_
