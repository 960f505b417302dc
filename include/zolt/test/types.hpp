// The test model: descriptors, names and callables of tests and benchmarks.
//
// These are the values the harness selects, orders and runs. Most users
// never see them: ZOLT_TEST builds them. Programs that make their tests at
// run time build TestDescAndFn values themselves and call test_main
// (<zolt/test/main.hpp>).
#ifndef ZOLT_TEST_TYPES_HPP_
#define ZOLT_TEST_TYPES_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zolt/test/bench.hpp"

namespace zolt::test {

// Identifies a test within one run: numbered from 0 after filtering.
struct TestId {
  std::size_t value = 0;
  bool operator==(const TestId&) const = default;
};

enum class TestType { Unit = 0, Integration = 1, Doc = 2, Unknown = 3 };

enum class NamePadding { NoPadding = 0, PadRight = 1 };

// A test's name. Static text lives as long as the program and is never
// copied; Dynamic text is owned; Aligned adds the padding used in listings.
struct TestName {
  struct Static {
    std::string_view text;
    bool operator==(const Static&) const = default;
  };
  struct Dynamic {
    std::string text;
    bool operator==(const Dynamic&) const = default;
  };
  struct Aligned {
    std::variant<std::string_view, std::string> text;
    NamePadding padding = NamePadding::NoPadding;
    bool operator==(const Aligned&) const = default;
  };

  std::variant<Static, Dynamic, Aligned> value;

  static TestName static_name(std::string_view text) {
    return TestName{Static{text}};
  }
  static TestName dynamic_name(std::string text) {
    return TestName{Dynamic{std::move(text)}};
  }

  std::string_view as_slice() const noexcept;
  NamePadding padding() const noexcept;
  TestName with_padding(NamePadding padding) const;

  bool operator==(const TestName&) const = default;
};

// What a test expects of panics. `expected` is only used by YesContaining.
struct ShouldPanic {
  enum class Kind { No, Yes, YesContaining };
  Kind kind = Kind::No;
  std::string_view expected;

  static ShouldPanic no() { return {}; }
  static ShouldPanic yes() { return {Kind::Yes, {}}; }
  static ShouldPanic containing(std::string_view text) {
    return {Kind::YesContaining, text};
  }
  bool operator==(const ShouldPanic& o) const {
    return kind == o.kind && (kind != Kind::YesContaining || expected == o.expected);
  }
};

struct TestDesc {
  TestName name;
  bool ignore = false;
  std::optional<std::string_view> ignore_message;
  std::string_view source_path;
  std::size_t start_line = 0;
  std::size_t start_col = 0;
  std::size_t end_line = 0;
  std::size_t end_col = 0;
  ShouldPanic should_panic;
  bool compile_fail = false;
  bool compile_only = false;
  TestType test_type = TestType::Unit;

  // The name, followed with PadRight by spaces up to `column_count` bytes.
  std::string padded_name(std::size_t column_count, NamePadding padding) const;
  // "should panic", "compile fail", "compile", or nothing.
  std::optional<std::string_view> test_mode() const noexcept;

  bool operator==(const TestDesc&) const = default;
};

namespace detail {

// A small move-only callable (std::move_only_function is C++23). Callables
// of up to three pointers that move without throwing (a lambda capturing an
// index, a pointer and a size) live inside it; larger ones on the heap.
template <class Sig>
class UniqueFunction;

template <class R, class... A>
class UniqueFunction<R(A...)> {
  static constexpr std::size_t INLINE_SIZE = 3 * sizeof(void*);
  template <class F>
  static constexpr bool STORED_INLINE =
      sizeof(F) <= INLINE_SIZE && alignof(F) <= alignof(void*) &&
      std::is_nothrow_move_constructible_v<F>;

 public:
  UniqueFunction() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, UniqueFunction>)
  UniqueFunction(F&& f) {  // NOLINT: implicit like std::function
    using D = std::decay_t<F>;
    if constexpr (STORED_INLINE<D>) {
      ::new (static_cast<void*>(storage_.bytes)) D(std::forward<F>(f));
    } else {
      storage_.heap = new D(std::forward<F>(f));
    }
    ops_ = &OPS<D>;
  }
  UniqueFunction(UniqueFunction&& other) noexcept { take(other); }
  UniqueFunction& operator=(UniqueFunction&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  UniqueFunction(const UniqueFunction&) = delete;
  UniqueFunction& operator=(const UniqueFunction&) = delete;
  ~UniqueFunction() { reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }
  // Whether destroying the callable runs no destructor of its own (nothing
  // it captured prints, or does anything else, when it goes).
  bool destroys_trivially() const noexcept {
    return ops_ == nullptr || ops_->trivially_destructible;
  }
  R operator()(A... args) {
    return ops_->call(storage_, std::forward<A>(args)...);
  }

 private:
  union Storage {
    alignas(void*) unsigned char bytes[INLINE_SIZE];
    void* heap;
  };
  struct Ops {
    R (*call)(Storage&, A&&...);
    // Moves the callable from the first storage into the second, which is
    // empty, and leaves the first empty.
    void (*move)(Storage&, Storage&) noexcept;
    void (*destroy)(Storage&) noexcept;
    bool trivially_destructible;
  };

  template <class F>
  static F& get(Storage& s) noexcept {
    if constexpr (STORED_INLINE<F>) {
      return *std::launder(reinterpret_cast<F*>(s.bytes));
    } else {
      return *static_cast<F*>(s.heap);
    }
  }
  template <class F>
  static constexpr Ops OPS = {
      [](Storage& s, A&&... args) -> R {
        return get<F>(s)(std::forward<A>(args)...);
      },
      [](Storage& from, Storage& to) noexcept {
        if constexpr (STORED_INLINE<F>) {
          F& f = get<F>(from);
          ::new (static_cast<void*>(to.bytes)) F(std::move(f));
          f.~F();
        } else {
          to.heap = from.heap;
        }
      },
      [](Storage& s) noexcept {
        if constexpr (STORED_INLINE<F>) {
          get<F>(s).~F();
        } else {
          delete static_cast<F*>(s.heap);
        }
      },
      std::is_trivially_destructible_v<F>,
  };

  void take(UniqueFunction& other) noexcept {
    if (other.ops_ == nullptr) return;
    other.ops_->move(other.storage_, storage_);
    ops_ = std::exchange(other.ops_, nullptr);
  }
  void reset() noexcept {
    if (ops_ != nullptr) std::exchange(ops_, nullptr)->destroy(storage_);
  }

  const Ops* ops_ = nullptr;
  Storage storage_;
};

}  // namespace detail

// A plain test function: one without arguments, or one that runs case
// `index` of a table of cases (ZOLT_TEST_CASES). Either holds no state and
// may be copied.
class StaticFn {
 public:
  constexpr StaticFn() noexcept : fn_{.plain = nullptr}, index_(PLAIN) {}
  // A function, a function pointer or a lambda without captures.
  template <class F>
    requires std::is_convertible_v<F, void (*)()>
  constexpr StaticFn(F fn) noexcept  // NOLINT: implicit by design
      : fn_{.plain = static_cast<void (*)()>(fn)}, index_(PLAIN) {}
  constexpr StaticFn(void (*fn)(std::size_t), std::size_t index) noexcept
      : fn_{.indexed = fn}, index_(index) {}

  void operator()() const {
    if (index_ == PLAIN) {
      fn_.plain();
    } else {
      fn_.indexed(index_);
    }
  }

 private:
  static constexpr std::size_t PLAIN = ~std::size_t{0};
  union Fn {
    void (*plain)();
    void (*indexed)(std::size_t);
  };
  Fn fn_;
  std::size_t index_;
};

// The callable of a test. A body fails by panicking (throwing).
struct TestFn {
  struct StaticTest {
    StaticFn fn;
  };
  struct StaticBench {
    void (*fn)(Bencher&);
  };
  struct StaticBenchAsTest {
    void (*fn)(Bencher&);
  };
  // Called once, or once per path when its body has sections.
  struct DynamicTest {
    detail::UniqueFunction<void()> fn;
  };
  struct DynamicBench {
    detail::UniqueFunction<void(Bencher&)> fn;
  };
  struct DynamicBenchAsTest {
    detail::UniqueFunction<void(Bencher&)> fn;
  };

  std::variant<StaticTest, StaticBench, StaticBenchAsTest, DynamicTest,
               DynamicBench, DynamicBenchAsTest>
      value;

  NamePadding padding() const noexcept;
  bool is_bench() const noexcept;
};

struct TestDescAndFn {
  TestDesc desc;
  TestFn function;
};

// The tests handed to the harness. unsorted == false promises ascending
// byte-wise order of names, which lets exact filters use binary search.
struct TestList {
  std::vector<TestDescAndFn> tests;
  bool unsorted = true;
};

}  // namespace zolt::test

#endif  // ZOLT_TEST_TYPES_HPP_
