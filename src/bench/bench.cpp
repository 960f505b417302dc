// Running benchmark functions, turning what they leave in the Bencher into a
// result, and the text form of that result. How Bencher::iter measures is in
// measure.cpp.
#include "bench/bench.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "bench/stats.hpp"
#include "core/test_context.hpp"
#include "platform/capture.hpp"
#include "platform/panic.hpp"
#include "platform/text.hpp"

namespace zolt::test {

namespace {

// Fraction dropped; NaN and negatives give 0, too large the maximum.
std::uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(v);
}

// Bytes per nanosecond times 1000. The product is formed in 128 bits: in 64
// it would wrap round for more than about 18 PB per iteration and report a
// small throughput for a huge one; the quotient saturates instead.
std::uint64_t mb_per_sec(std::uint64_t bytes, std::uint64_t ns_iter) {
  __extension__ using U128 = unsigned __int128;
  const U128 mb = U128{bytes} * 1000 / ns_iter;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return mb > max ? max : static_cast<std::uint64_t>(mb);
}

// Benchmark functions are entered through this frame, never inlined and
// not a tail call, so a short backtrace can stop at it as it stops at the
// frame that enters a test body.
template <class F>
[[gnu::noinline]] const Summary* begin_short_backtrace(F& f, Bencher& b) {
  f(b);
  const Summary* s = b.summary();
  asm volatile("" ::: "memory");
  return s;
}

template <class F>
void benchmark_impl(TestId id, TestDesc desc,
                    const Sender<CompletedTest>& sender, bool nocapture, F& f) {
  Bencher b(BencherMode::Auto);
  auto data = std::make_shared<CaptureBuffer>();
  CaptureHandle previous;
  if (!nocapture) previous = set_output_capture(data);

  // A benchmark's checks, skip and threads count as a test's do. An
  // exception is reported into the capture like a panic at the benchmark's
  // declaration.
  const auto context = std::make_shared<TestContext>();
  context->set_owner(context);
  const Summary* measured = nullptr;
  const BodyEnd end = run_body(
      [&] { measured = begin_short_backtrace(f, b); }, desc, *context);
  // Benchmarks run on the scheduler's thread, which has no capture of its
  // own; putting back what was there keeps a caller's capture intact.
  if (!nocapture) set_output_capture(std::move(previous));

  TestResult result;
  if (end.failed || end.panic) {
    result.value = TestResult::Failed{};
  } else if (end.skip_reason) {
    result.value = TestResult::Ignored{};
    desc.ignore_message = end.skip_reason;
  } else if (measured != nullptr) {
    const std::uint64_t ns_iter =
        std::max<std::uint64_t>(1, saturating_u64(measured->median));
    result.value = TestResult::Bench{
        BenchSamples{*measured, mb_per_sec(b.bytes, ns_iter)}};
  } else {
    // A function that never measured still gets a line in the report.
    const double zero = 0.0;
    result.value = TestResult::Bench{
        BenchSamples{make_summary(std::span<const double>(&zero, 1)), 0}};
  }

  CompletedTest done{id, std::move(desc), std::move(result), std::nullopt,
                     data->copy()};
  if (!sender.send(std::move(done))) {
    panic_here("benchmark result not delivered: the result channel is closed");
  }
}

}  // namespace

void benchmark(TestId id, TestDesc desc, const Sender<CompletedTest>& sender,
               bool nocapture, void (*f)(Bencher&)) {
  benchmark_impl(id, std::move(desc), sender, nocapture, f);
}

void benchmark(TestId id, TestDesc desc, const Sender<CompletedTest>& sender,
               bool nocapture, BenchFn& f) {
  benchmark_impl(id, std::move(desc), sender, nocapture, f);
}

void run_once(void (*f)(Bencher&)) {
  Bencher b(BencherMode::Single);
  f(b);
}

void run_once(BenchFn& f) {
  Bencher b(BencherMode::Single);
  f(b);
}

std::string fmt_bench_samples(const BenchSamples& bs) {
  const Summary& s = bs.ns_iter_summary;
  std::string out = pad_left(fmt_thousands_sep(s.median, ','), 14);
  out += " ns/iter (+/- ";
  out += fmt_thousands_sep(s.max - s.min, ',');
  out += ')';
  if (bs.mb_per_sec != 0) {
    out += " = ";
    out += std::to_string(bs.mb_per_sec);
    out += " MB/s";
  }
  return out;
}

// Groups of three digits from 10^9 down; the leading group takes whatever is
// above 10^9 (a benchmark of more than a second per iteration is rare), so
// "1234,567,890,123.00" is intended.
std::string fmt_thousands_sep(double n, char sep) {
  std::string out;
  bool trailing = false;
  for (const int p : {9, 6, 3, 0}) {
    std::uint64_t base = 1;
    for (int i = 0; i < p; ++i) base *= 10;
    const auto fbase = static_cast<double>(base);
    if (p == 0 || trailing || n / fbase >= 1.0) {
      if (p == 0) {
        out +=
            trailing ? format_fixed_zero_padded(n, 6, 2) : format_fixed(n, 2);
      } else {
        const std::uint64_t group = saturating_u64(n) / base;
        out += trailing ? format_zero_padded(group, 3) : std::to_string(group);
        out += sep;
      }
      trailing = true;
    }
    n = std::fmod(n, fbase);
  }
  return out;
}

}  // namespace zolt::test
