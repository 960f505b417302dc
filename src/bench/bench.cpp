// Running benchmarks, and how Bencher::iter measures.
//
// Measuring (Bencher::measure, Auto mode) has two phases on the monotonic
// clock:
//
// 1. Calibration. Batches of n iterations run with n growing (from 1, at
//    most tenfold per step, aiming a little past the target) until one batch
//    takes at least 1 ms. Reading the clock costs tens of nanoseconds and its
//    granularity can be as coarse as a microsecond on some virtual machines,
//    so a 1 ms batch keeps the error of each reading to a tenth of a percent
//    or less, while a sample still rarely spans a preemption. These batches
//    double as warm-up (caches, branch predictors, CPU clock ramp-up) and are
//    discarded.
// 2. Sampling. Batches of that fixed n run until one second has passed since
//    calibration began, with at least 5 and at most 1000 samples; each sample
//    is the batch's nanoseconds divided by n. A fast function therefore gets
//    up to 1000 samples (and may finish early once warm, as its batches then
//    run shorter than calibrated); one that needs more than about 200 ms per
//    iteration takes longer than the second, bounded by the warm-up plus five
//    iterations.
//
// The samples are then winsorized at their 5th and 95th percentiles (values
// beyond are clamped to them), so that an interrupt or a preemption cannot
// dominate the mean or the reported spread (max - min), and the summary of
// the clamped samples is stored. The median is unaffected by the clamping.
#include "bench/bench.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/stats.hpp"
#include "platform/capture.hpp"
#include "platform/panic.hpp"
#include "platform/text.hpp"

namespace zolt::test {

namespace {

constexpr std::uint64_t BATCH_TARGET_NS = 1'000'000;
constexpr std::uint64_t BUDGET_NS = 1'000'000'000;
constexpr std::size_t MIN_SAMPLES = 5;
constexpr std::size_t MAX_SAMPLES = 1000;
// A loop the optimiser emptied never reaches the target; stop growing the
// batch there rather than overflow n.
constexpr std::uint64_t MAX_BATCH = std::uint64_t{1} << 34;
constexpr double WINSOR_PCT = 5.0;

std::uint64_t next_batch_size(std::uint64_t n, std::uint64_t elapsed_ns) {
  const std::uint64_t tenfold = n * 10;
  if (elapsed_ns < BATCH_TARGET_NS / 10) return tenfold;
  // Aim 10% past the target so that timing noise rarely leaves the next
  // batch just short of it.
  const double want = static_cast<double>(n) * 1.1 *
                      static_cast<double>(BATCH_TARGET_NS) /
                      static_cast<double>(elapsed_ns);
  const auto wanted = static_cast<std::uint64_t>(want);
  return std::clamp(wanted, n + 1, tenfold);
}

void winsorize(std::vector<double>& samples, double pct) {
  std::vector<double> sorted = samples;
  stats::local_sort(sorted);
  const double lo = stats::percentile_of_sorted(sorted, pct);
  const double hi = stats::percentile_of_sorted(sorted, 100.0 - pct);
  for (double& s : samples) s = std::clamp(s, lo, hi);
}

// Fraction dropped; NaN and negatives give 0, too large the maximum.
std::uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(v);
}

template <class F>
void benchmark_impl(TestId id, TestDesc desc,
                    const Sender<CompletedTest>& sender, bool nocapture, F& f) {
  Bencher b(BencherMode::Auto);
  auto data = std::make_shared<CaptureBuffer>();
  CaptureHandle previous;
  if (!nocapture) previous = set_output_capture(data);

  bool failed = false;
  try {
    f(b);
  } catch (...) {
    // A harness panic has reported itself; anything else thrown is reported
    // here, into the capture, like a panic.
    current_exception_payload(/*report=*/true, Location::current());
    failed = true;
  }
  // Benchmarks run on the scheduler's thread, which has no capture of its
  // own; putting back what was there keeps a caller's capture intact.
  if (!nocapture) set_output_capture(std::move(previous));

  TestResult result;
  if (failed) {
    result.value = TestResult::Failed{};
  } else if (const Summary* s = b.summary()) {
    const std::uint64_t ns_iter =
        std::max<std::uint64_t>(1, saturating_u64(s->median));
    result.value =
        TestResult::Bench{BenchSamples{*s, b.bytes * 1000 / ns_iter}};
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

void Bencher::measure(std::uint64_t (*run_batch)(void*, std::uint64_t),
                      void* f) {
  const std::uint64_t start = detail::now_ns();
  std::uint64_t n = 1;
  for (;;) {
    const std::uint64_t elapsed = run_batch(f, n);
    if (elapsed >= BATCH_TARGET_NS || n >= MAX_BATCH ||
        detail::now_ns() - start >= BUDGET_NS) {
      break;
    }
    n = std::min(next_batch_size(n, elapsed), MAX_BATCH);
  }

  std::vector<double> samples;
  samples.reserve(MAX_SAMPLES);
  while (samples.size() < MAX_SAMPLES) {
    if (samples.size() >= MIN_SAMPLES &&
        detail::now_ns() - start >= BUDGET_NS) {
      break;
    }
    const std::uint64_t elapsed = run_batch(f, n);
    samples.push_back(static_cast<double>(elapsed) / static_cast<double>(n));
  }

  winsorize(samples, WINSOR_PCT);
  set_summary(make_summary(samples));
}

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
