// Measuring: sizing a batch against the clock, a warm-up, sampling within
// a budget, setting aside preempted batches and slow stretches, and clamping
// the samples. README.md ("How benchmarks are measured") explains each step
// and why; the numbers are the defaults of MeasurePlan (bench/measure.hpp).
#include "bench/measure.hpp"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <span>

#include "bench/stats.hpp"
#include "zolt/test/bench.hpp"

namespace zolt::test {

namespace {

std::uint64_t next_batch_size(std::uint64_t n, std::uint64_t elapsed_ns,
                              std::uint64_t target_ns) {
  const std::uint64_t tenfold = n * 10;
  if (elapsed_ns < target_ns / 10) return tenfold;
  // Aim 10% past the target so that timing noise rarely leaves the next
  // batch just short of it.
  const double want = static_cast<double>(n) * 1.1 *
                      static_cast<double>(target_ns) /
                      static_cast<double>(elapsed_ns);
  return std::clamp(static_cast<std::uint64_t>(want), n + 1, tenfold);
}

// The batches of the code being measured, timed inside the template that
// holds its loop (so the loop is as tight as the caller's code allows).
class TimedBatches final : public BatchSource {
 public:
  TimedBatches(std::uint64_t (*run_batch)(void*, std::uint64_t), void* f)
      : run_batch_(run_batch), f_(f) {}

  Batch run(std::uint64_t n) override {
    const std::uint64_t before = thread_preemptions();
    const std::uint64_t elapsed = run_batch_(f_, n);
    return Batch{elapsed, thread_preemptions() != before};
  }
  std::uint64_t now_ns() override { return detail::now_ns(); }

 private:
  std::uint64_t (*run_batch_)(void*, std::uint64_t);
  void* f_;
};

}  // namespace

MeasurePlan default_plan() {
  MeasurePlan plan;
  timespec res{};
  if (clock_getres(CLOCK_MONOTONIC, &res) == 0 && res.tv_sec == 0) {
    const auto res_ns = static_cast<std::uint64_t>(res.tv_nsec);
    plan.batch_target_ns = std::max(plan.batch_target_ns, res_ns * 10'000);
  }
  return plan;
}

std::vector<double> take_samples(BatchSource& source, const MeasurePlan& plan) {
  const std::uint64_t start = source.now_ns();
  const auto spent = [&] { return source.now_ns() - start; };

  std::uint64_t n = 1;
  for (;;) {
    const Batch b = source.run(n);
    if (n >= plan.max_batch || spent() >= plan.budget_ns) break;
    if (!b.preempted && b.elapsed_ns >= plan.batch_target_ns) break;
    // A preempted batch's time is only an upper bound: enough to grow on
    // (the growth is then too small, never too large), not to stop on.
    n = std::min(next_batch_size(n, b.elapsed_ns, plan.batch_target_ns),
                 plan.max_batch);
  }
  while (spent() < plan.warmup_ns) source.run(n);

  std::vector<double> all;
  std::vector<double> undisturbed;
  all.reserve(plan.max_samples);
  undisturbed.reserve(plan.max_samples);
  while (all.size() < plan.max_samples &&
         (all.size() < plan.min_samples || spent() < plan.budget_ns)) {
    const Batch b = source.run(n);
    const double per_iter =
        static_cast<double>(b.elapsed_ns) / static_cast<double>(n);
    all.push_back(per_iter);
    if (!b.preempted) undisturbed.push_back(per_iter);
  }
  return undisturbed.size() >= plan.min_samples ? undisturbed : all;
}

void drop_slow_stretches(std::vector<double>& samples,
                         const MeasurePlan& plan) {
  const std::size_t count = samples.size();
  const std::size_t k = plan.stretches;
  if (k < 2 || count < k * plan.min_samples) return;
  const auto bound = [&](std::size_t i) { return i * count / k; };
  std::vector<double> medians(k);
  for (std::size_t i = 0; i < k; ++i) {
    medians[i] = stats::median(
        std::span<const double>(samples).subspan(bound(i),
                                                 bound(i + 1) - bound(i)));
  }
  // The undisturbed level: the lowest stretch median with enough stretches
  // at most the tolerance above it. A lone fast stretch does not set it.
  std::vector<double> sorted = medians;
  std::sort(sorted.begin(), sorted.end());
  const double factor = 1.0 + plan.stretch_tolerance;
  const std::size_t need = std::min(plan.steady_stretches, k);
  double limit = -1.0;
  for (std::size_t i = 0; i + need <= k; ++i) {
    if (sorted[i + need - 1] <= sorted[i] * factor) {
      limit = sorted[i] * factor;
      break;
    }
  }
  if (limit < 0.0) return;  // no level held for long: nothing to go by
  std::size_t kept = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (!(medians[i] <= limit)) continue;
    for (std::size_t j = bound(i); j < bound(i + 1); ++j) {
      samples[kept++] = samples[j];
    }
  }
  samples.resize(kept);
}

void winsorize(std::vector<double>& samples, double pct) {
  std::vector<double> sorted = samples;
  stats::local_sort(sorted);
  const double lo = stats::percentile_of_sorted(sorted, pct);
  const double hi = stats::percentile_of_sorted(sorted, 100.0 - pct);
  for (double& s : samples) s = std::clamp(s, lo, hi);
}

std::uint64_t thread_preemptions() noexcept {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_nivcsw);
}

void Bencher::measure(std::uint64_t (*run_batch)(void*, std::uint64_t),
                      void* f) {
  TimedBatches source(run_batch, f);
  const MeasurePlan plan = default_plan();
  std::vector<double> samples = take_samples(source, plan);
  drop_slow_stretches(samples, plan);
  winsorize(samples, plan.winsor_pct);
  set_summary(make_summary(samples));
}

}  // namespace zolt::test
