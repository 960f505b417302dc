// Benchmarks: the Bencher handed to a ZOLT_BENCH body, and black_box.
//
//   ZOLT_BENCH(sum, b) {
//     std::vector<int> v(1000, 1);
//     b.bytes = v.size() * sizeof(int);  // turns on the MB/s figure
//     b.iter([&] { return std::accumulate(v.begin(), v.end(), 0); });
//   }
//
// When benchmarks run as tests (without --bench) iter() calls its function
// once. With --bench it measures it: see Bencher::iter.
#ifndef ZOLT_TEST_BENCH_HPP_
#define ZOLT_TEST_BENCH_HPP_

#include <cstdint>
#include <type_traits>

namespace zolt::test {

// Returns `value` unchanged, while the optimiser may assume nothing about it:
// the computation that produced it cannot be removed or hoisted.
template <class T>
inline T black_box(T value) {
  if constexpr ((std::is_arithmetic_v<T> || std::is_pointer_v<T>) &&
                sizeof(T) <= sizeof(void*)) {
#if defined(__clang__)
    asm volatile("" : "+r,m"(value) : : "memory");
#else
    asm volatile("" : "+m,r"(value) : : "memory");
#endif
  } else {
    asm volatile("" : : "r"(&value) : "memory");
  }
  return static_cast<T&&>(value);
}

// Statistics of one sample set (nanoseconds per iteration for benchmarks).
struct Summary {
  double sum = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  double median = 0;
  double var = 0;
  double std_dev = 0;
  double std_dev_pct = 0;
  double median_abs_dev = 0;
  double median_abs_dev_pct = 0;
  double quartiles[3] = {0, 0, 0};
  double iqr = 0;

  bool operator==(const Summary&) const = default;
};

enum class BencherMode { Auto, Single };

namespace detail {
// Monotonic clock in nanoseconds; out of line to keep the header light.
std::uint64_t now_ns() noexcept;
// The harness's access to a Bencher's result.
struct BencherAccess;
}  // namespace detail

class Bencher {
 public:
  explicit Bencher(BencherMode mode) noexcept : mode_(mode) {}
  Bencher(const Bencher&) = delete;
  Bencher& operator=(const Bencher&) = delete;

  // Bytes one iteration processes; when set, results show MB/s.
  std::uint64_t bytes = 0;

  // Single mode: calls f once. Auto mode: measures f for about half a
  // second and stores the summary of its nanoseconds per iteration (README.md,
  // "How benchmarks are measured", tells how). What f returns goes through
  // black_box, so the work that produced it is kept.
  template <class F>
  void iter(F&& f) {
    using Fn = std::remove_reference_t<F>;
    if constexpr (std::is_function_v<Fn>) {
      // A function named directly has no object address to hand on.
      iter([fp = &f] { return fp(); });
    } else if (mode_ == BencherMode::Single) {
      call_once(f);
    } else {
      // batch<Fn> puts back the const it is given with Fn.
      measure(&Bencher::batch<Fn>,
              const_cast<void*>(static_cast<const void*>(&f)));
    }
  }

  BencherMode mode() const noexcept { return mode_; }
  // The summary of the last measurement, or null when nothing was measured.
  const Summary* summary() const noexcept {
    return has_summary_ ? &summary_ : nullptr;
  }

 private:
  friend struct detail::BencherAccess;

  void set_summary(const Summary& s) noexcept {
    summary_ = s;
    has_summary_ = true;
  }

  template <class Fn>
  static void call_once(Fn& f) {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
    } else {
      black_box(f());
    }
  }

  // Runs n iterations and returns the elapsed nanoseconds.
  template <class Fn>
  static std::uint64_t batch(void* fp, std::uint64_t n) {
    Fn& f = *static_cast<Fn*>(fp);
    if constexpr (std::is_trivially_copyable_v<Fn> &&
                  std::is_invocable_v<const Fn&>) {
      // f's address has escaped (it came through a pointer), so every
      // iteration would reload its captures from memory. A private copy
      // keeps them in registers, as a hand-written loop would; only a
      // function that cannot change itself (no mutable state) is copied.
      const Fn local = f;
      return timed_loop(local, n);
    } else {
      return timed_loop(f, n);
    }
  }

  template <class Fn>
  static std::uint64_t timed_loop(Fn& f, std::uint64_t n) {
    const std::uint64_t start = detail::now_ns();
    for (std::uint64_t i = 0; i < n; ++i) call_once(f);
    return detail::now_ns() - start;
  }

  void measure(std::uint64_t (*batch)(void*, std::uint64_t), void* f);

  BencherMode mode_;
  bool has_summary_ = false;
  Summary summary_{};
};

}  // namespace zolt::test

#endif  // ZOLT_TEST_BENCH_HPP_
