// Fixtures: tests whose body is a member of a class derived from a fixture.
//
//   struct Db {
//     Db() { conn.open(":memory:"); }        // set-up, before each test
//     ~Db() { ZOLT_CHECK(conn.close()); }    // tear-down, after each test
//     Connection conn;
//   };
//   namespace db {
//   ZOLT_TEST_F(Db, starts_empty) { ZOLT_ASSERT_EQ(conn.count(), 0); }
//   }                                        // the test db::Db::starts_empty
//
//   // One test per case: the fixture's constructor receives the case when
//   // it takes one (Db(const Case&)), and so does the body.
//   ZOLT_TEST_F_CASES(Db, opens, (const Case& c), CASES) { ... }
//
//   // One test per type: the fixture is a class template, instantiated
//   // with each type (members need `this->`).
//   ZOLT_TEST_F_TYPES(Stack, pushes, T, int, long) { this->items.push(T{}); }
//
// Each test (and each run of a body with sections) makes a fixture of its
// own, value-initialised on the test thread's stack (ZOLT_MIN_STACK sizes
// it), and destroys it after the body, whatever the body did.
// Checks in the constructor and the destructor count for the test. A failed
// assertion in the constructor ends the test before its body (the members
// made so far are destroyed); one in the destructor fails the test when the
// destructor may throw (`~Db() noexcept(false)`), as C++ ends the process
// for an exception that leaves a destructor that may not.
//
// Set-up shared by the tests of a fixture lives in a zolt::test::Shared<T>:
// made when a test first uses it, once per process that runs tests, and
// destroyed when that process ends.
//
//   struct Db {
//     static inline zolt::test::Shared<Server> server;
//     Db() : conn(server->connect()) {}
//     Connection conn;
//   };
#ifndef ZOLT_TEST_FIXTURE_HPP_
#define ZOLT_TEST_FIXTURE_HPP_

#include <type_traits>

#include "zolt/test/registry.hpp"

namespace zolt::test {

namespace detail {

// Runs a fixture's body, declared before the fixture so that it outlives
// it: what the body throws waits in it while the fixture is destroyed, as
// it would be if the body returned, and goes on from its destructor. So the
// fixture's destructor never runs while the body's failure unwinds, and one
// that may throw can fail the test with an assertion (its failure then goes
// on instead, the body's having been reported already).
class FixtureRun {
 public:
  FixtureRun() noexcept;
  FixtureRun(const FixtureRun&) = delete;
  FixtureRun& operator=(const FixtureRun&) = delete;
  ~FixtureRun() noexcept(false);

  void body(void* fixture, void (*fn)(void*));
  template <class Fn>
  void body(Fn& fn) {
    body(&fn, [](void* f) { (*static_cast<Fn*>(f))(); });
  }

 private:
  void* failure_;  // a std::exception_ptr, made when the body throws
  int exceptions_;
};

// The fixture of a case: made from the case when the fixture has a public
// constructor that takes it.
template <class F, class C>
void run_fixture_case(const C& c) {
  FixtureRun run;
  if constexpr (std::is_constructible_v<F, const C&>) {
    F fixture(c);
    auto call = [&] { fixture.zolt_body(c); };
    run.body(call);
  } else {
    F fixture{};
    auto call = [&] { fixture.zolt_body(c); };
    run.body(call);
  }
}

template <class F>
void run_fixture() {
  FixtureRun run;
  F fixture{};
  run.body(&fixture, [](void* f) { static_cast<F*>(f)->zolt_body(); });
}

struct SharedSlot {
  void* object = nullptr;
  bool busy = false;
};

// The object in `slot`, made with `make` by the first caller while later
// ones wait, and destroyed with `destroy` when the process ends.
void* shared_object(SharedSlot& slot, void* (*make)(),
                    void (*destroy)(void*) noexcept);

}  // namespace detail

// A T shared by the tests of one process: default-constructed when a test
// first asks for it (a caller at the same time waits), destroyed when the
// process ends. When the constructor fails, the test that asked fails and
// the next one tries again. The tests that use the object may run at the
// same time on different threads: what they do with it must be safe so.
template <class T>
class Shared {
 public:
  constexpr Shared() noexcept = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  T& get() {
    return *static_cast<T*>(detail::shared_object(slot_, &make, &destroy));
  }
  T& operator*() { return get(); }
  T* operator->() { return &get(); }

 private:
  static void* make() { return new T(); }
  static void destroy(void* p) noexcept { delete static_cast<T*>(p); }

  detail::SharedSlot slot_;
};

}  // namespace zolt::test

// The fixture's test class: the body is its member zolt_body. It inherits
// the fixture's constructors (named through the alias, which works however
// the fixture is written: `Db`, `ns::Db`, `Stack<T>`), and is made with
// `F f{}` when no case is given, so a protected default constructor serves.
#define ZOLT_DETAIL_FIXTURE_CLASS(ident, fixture, params) \
  struct zolt_fixture_##ident final : fixture {           \
    using zolt_fixture = fixture;                         \
    using zolt_fixture::zolt_fixture;                     \
    void zolt_body params;                                \
  };

// ZOLT_TEST_F(Fixture, name [, attributes...]) { body }: the test
// Fixture::name within its namespace.
#define ZOLT_TEST_F ZOLT_DETAIL_DECLARED_AT ZOLT_DETAIL_TEST_F
#define ZOLT_DETAIL_TEST_F(fixture, name, ...)                              \
  ZOLT_DETAIL_TEST_F_(ZOLT_DETAIL_REG_CAT(zolt_fixture_test_, __COUNTER__), \
                      fixture, #fixture "::" #name,                         \
                      "ZOLT_TEST_F(" #fixture ", " #name __VA_OPT__(        \
                          ", " #__VA_ARGS__) ")" __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_DETAIL_TEST_F_(ident, fixture, display, call, ...) \
  ZOLT_DETAIL_TEST_F_AS(ident, fixture, display, call __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_DETAIL_TEST_F_AS(ident, fixture, display, call, ...)        \
  zolt_at_##ident{};                                                     \
  namespace {                                                            \
  ZOLT_DETAIL_FIXTURE_CLASS(ident, fixture, ())                          \
  }                                                                      \
  ZOLT_DETAIL_SCOPE(                                                     \
      ident,                                                             \
      static void call_body(void* f) {                                   \
        static_cast<zolt_fixture_##ident*>(f)->zolt_body();              \
      } static void run() {                                              \
        ::zolt::test::detail::FixtureRun zolt_run;                       \
        zolt_fixture_##ident zolt_fixture{};                             \
        zolt_run.body(&zolt_fixture, &call_body);                        \
      })                                                                 \
  ZOLT_DETAIL_REGISTER_AS(call, ident, display, &zolt_test_##ident::run, \
                          nullptr, nullptr,                              \
                          nullptr __VA_OPT__(, ) __VA_ARGS__)            \
  void zolt_fixture_##ident::zolt_body()

// ZOLT_TEST_F_CASES(Fixture, name, (parameter), cases [, attributes...])
// { body }: one test per element of `cases`, as ZOLT_TEST_CASES makes them,
// named Fixture::name[label].
#define ZOLT_TEST_F_CASES ZOLT_DETAIL_DECLARED_AT ZOLT_DETAIL_TEST_F_CASES
#define ZOLT_DETAIL_TEST_F_CASES(fixture, name, params, cases, ...)          \
  ZOLT_DETAIL_TEST_F_CASES_(                                                 \
      ZOLT_DETAIL_REG_CAT(zolt_fixture_test_, __COUNTER__), fixture,         \
      #fixture "::" #name,                                                   \
      "ZOLT_TEST_F_CASES(" #fixture ", " #name ", " #params ", " #cases      \
          __VA_OPT__(", " #__VA_ARGS__) ")",                                 \
      params, cases __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_DETAIL_TEST_F_CASES_(ident, fixture, display, call, params,   \
                                  cases, ...)                              \
  ZOLT_DETAIL_TEST_F_CASES_AS(ident, fixture, display, call, params,       \
                              cases __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_DETAIL_TEST_F_CASES_AS(ident, fixture, display, call, params, \
                                    cases, ...)                            \
  zolt_at_##ident{};                                                       \
  namespace {                                                              \
  ZOLT_DETAIL_FIXTURE_CLASS(ident, fixture, params)                        \
  }                                                                        \
  ZOLT_DETAIL_SCOPE(                                                       \
      ident,                                                               \
      static std::size_t count() {                                         \
        return ::zolt::test::detail::case_count(cases);                    \
      } static void run_case(std::size_t i) {                              \
        ::zolt::test::detail::run_fixture_case<zolt_fixture_##ident>(      \
            ::zolt::test::detail::case_at(cases, i));                      \
      } static void label(std::size_t i,                                   \
                          ::zolt::test::detail::ValueText& out) {          \
        ::zolt::test::detail::show_label(                                  \
            out, ::zolt::test::detail::case_at(cases, i));                 \
      })                                                                   \
  static constexpr ::zolt::test::detail::CaseTable zolt_cases_##ident{     \
      &zolt_test_##ident::count, &zolt_test_##ident::run_case,             \
      &zolt_test_##ident::label};                                          \
  ZOLT_DETAIL_REGISTER_AS(call, ident, display, nullptr, nullptr,          \
                          &zolt_cases_##ident,                             \
                          nullptr __VA_OPT__(, ) __VA_ARGS__)              \
  void zolt_fixture_##ident::zolt_body params

// ZOLT_TEST_F_TYPES(Fixture, name, T, types...) { body }: one test per type,
// the fixture being the class template Fixture<T>; named Fixture::name<type>.
// With attributes: ZOLT_TEST_F_TYPES(Fixture, name, T, (types...), attrs...).
#define ZOLT_TEST_F_TYPES ZOLT_DETAIL_DECLARED_AT ZOLT_DETAIL_TEST_F_TYPES
#define ZOLT_DETAIL_TEST_F_TYPES(fixture, name, T, first, ...)            \
  ZOLT_DETAIL_TYPES_CAT(ZOLT_DETAIL_F_TYPES_,                             \
                        ZOLT_DETAIL_IS_PARENTHESISED(first))              \
  (ZOLT_DETAIL_REG_CAT(zolt_fixture_test_, __COUNTER__), fixture,         \
   #fixture "::" #name, "ZOLT_TEST_F_TYPES(" #fixture ", " #name ", " #T, \
   T, first __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_DETAIL_F_TYPES_0(ident, fixture, display, call, T, ...)    \
  ZOLT_DETAIL_F_TYPES_AS(ident, fixture, display,                       \
                         call ", " #__VA_ARGS__ ")", T, #__VA_ARGS__,   \
                         (__VA_ARGS__))
#define ZOLT_DETAIL_F_TYPES_1(ident, fixture, display, call, T, types, ...) \
  ZOLT_DETAIL_F_TYPES_AS(ident, fixture, display,                           \
                         call ", " #types __VA_OPT__(", " #__VA_ARGS__) ")", \
                         T, #types, types __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_DETAIL_F_TYPES_AS(ident, fixture, display, call, T, names,       \
                               types, ...)                                    \
  zolt_at_##ident{};                                                          \
  namespace {                                                                 \
  template <class T>                                                          \
  ZOLT_DETAIL_FIXTURE_CLASS(ident, fixture<T>, ())                            \
  }                                                                           \
  ZOLT_DETAIL_SCOPE(                                                          \
      ident, template <class T> static void run_type() {                      \
        ::zolt::test::detail::run_fixture<zolt_fixture_##ident<T>>();         \
      })                                                                      \
  static constexpr ::zolt::test::detail::TypeTable zolt_types_##ident{        \
      ::zolt::test::detail::TypeInstances<zolt_test_##ident,                  \
                                          ZOLT_DETAIL_UNWRAP types>::count,   \
      ::zolt::test::detail::TypeInstances<zolt_test_##ident,                  \
                                          ZOLT_DETAIL_UNWRAP types>::tests,   \
      names};                                                                 \
  ZOLT_DETAIL_REGISTER_AS(call, ident, display, nullptr, nullptr, nullptr,    \
                          &zolt_types_##ident __VA_OPT__(, ) __VA_ARGS__)     \
  template <class T>                                                          \
  void zolt_fixture_##ident<T>::zolt_body()

#endif  // ZOLT_TEST_FIXTURE_HPP_
