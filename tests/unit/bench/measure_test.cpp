#include "bench/measure.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <zolt/test.hpp>

#include "bench/stats.hpp"

namespace zolt::test::measure_tests {

namespace {

constexpr std::uint64_t MS = 1'000'000;
constexpr std::uint64_t SEC = 1'000'000'000;

// Batches on a fake clock: `script` says what batch number `index` of size
// `n` took; the clock moves by that plus a little between batches.
class ScriptedBatches final : public BatchSource {
 public:
  explicit ScriptedBatches(
      std::function<Batch(std::uint64_t n, std::size_t index)> script)
      : script_(std::move(script)) {}

  Batch run(std::uint64_t n) override {
    const Batch b = script_(n, sizes.size());
    sizes.push_back(n);
    starts.push_back(clock_);
    clock_ += b.elapsed_ns + GAP_NS;
    return b;
  }
  std::uint64_t now_ns() override { return clock_; }

  static constexpr std::uint64_t GAP_NS = 200;
  std::vector<std::uint64_t> sizes;   // n of every batch, in order
  std::vector<std::uint64_t> starts;  // when each batch began
  std::uint64_t total_ns() const { return clock_; }

 private:
  std::function<Batch(std::uint64_t, std::size_t)> script_;
  std::uint64_t clock_ = 0;
};

// A batch of n iterations of `cost_ns` each, undisturbed.
Batch steady(double cost_ns, std::uint64_t n) {
  return Batch{static_cast<std::uint64_t>(cost_ns * static_cast<double>(n)),
               false};
}

}  // namespace

ZOLT_TEST(steady_code_is_sized_warmed_up_and_sampled_within_the_budget) {
  const MeasurePlan plan;
  struct Case {
    const char* what;
    double cost_ns;
  };
  const Case cases[] = {
      {"a few instructions", 0.75},
      {"a short function", 23.0},
      {"a sort", 6400.0},
      {"slower than the batch target", 3.0 * MS},
  };
  for (const Case& c : cases) {
    ScriptedBatches src(
        [&](std::uint64_t n, std::size_t) { return steady(c.cost_ns, n); });
    const std::vector<double> samples = take_samples(src, plan);
    const std::string what = c.what;

    // Sizing grows at most tenfold a step and stops at the first batch long
    // enough; every later batch has that size.
    const std::uint64_t n = src.sizes.back();
    ZOLT_ASSERT(c.cost_ns * static_cast<double>(n) >=
                    static_cast<double>(plan.batch_target_ns),
                what);
    const auto first_full = static_cast<std::size_t>(
        std::find(src.sizes.begin(), src.sizes.end(), n) - src.sizes.begin());
    for (std::size_t i = 1; i < first_full; ++i) {
      ZOLT_ASSERT(src.sizes[i] > src.sizes[i - 1] &&
                      src.sizes[i] <= src.sizes[i - 1] * 10,
                  what + ": growth step " + std::to_string(i));
    }
    ZOLT_ASSERT(
        std::all_of(src.sizes.begin() + static_cast<long>(first_full),
                    src.sizes.end(), [&](std::uint64_t s) { return s == n; }),
        what);

    // The samples are the last batches, none taken during the warm-up, each
    // in nanoseconds per iteration.
    ZOLT_ASSERT(samples.size() >= plan.min_samples &&
                    samples.size() <= plan.max_samples,
                what + ": " + std::to_string(samples.size()) + " samples");
    const std::size_t first_sample = src.sizes.size() - samples.size();
    ZOLT_ASSERT(first_sample > first_full, what + ": warm-up batches");
    ZOLT_ASSERT(src.starts[first_sample] >= plan.warmup_ns, what);
    for (double s : samples) {
      ZOLT_ASSERT(s >= c.cost_ns * 0.999 && s <= c.cost_ns, what);
    }

    // The budget holds, give or take the batch running when it ran out.
    const double batch_ns = static_cast<double>(n) * c.cost_ns;
    const auto total = static_cast<double>(src.total_ns());
    ZOLT_ASSERT(total >= static_cast<double>(plan.budget_ns), what);
    ZOLT_ASSERT(total <= static_cast<double>(plan.budget_ns) + 2 * batch_ns,
                what);
  }
}

ZOLT_TEST(code_slower_than_the_budget_still_gets_its_minimum_samples) {
  const MeasurePlan plan;
  const double cost = 2.0 * SEC;
  ScriptedBatches src(
      [&](std::uint64_t n, std::size_t) { return steady(cost, n); });
  const std::vector<double> samples = take_samples(src, plan);
  // One iteration sizes it and is the warm-up; then the minimum, no more.
  ZOLT_ASSERT_EQ(samples.size(), plan.min_samples);
  ZOLT_ASSERT_EQ(src.sizes.size(), plan.min_samples + 1);
  ZOLT_ASSERT(std::all_of(src.sizes.begin(), src.sizes.end(),
                          [](std::uint64_t n) { return n == 1; }));
  ZOLT_ASSERT_EQ(samples.front(), cost);
}

ZOLT_TEST(code_the_optimiser_removed_stops_growing_and_reports_zero) {
  const MeasurePlan plan;
  ScriptedBatches src([](std::uint64_t, std::size_t) {
    return Batch{0, false};
  });
  const std::vector<double> samples = take_samples(src, plan);
  ZOLT_ASSERT_EQ(src.sizes.back(), plan.max_batch);
  ZOLT_ASSERT_EQ(samples.size(), plan.max_samples, "capped, not endless");
  ZOLT_ASSERT(std::all_of(samples.begin(), samples.end(),
                          [](double s) { return s == 0.0; }));
}

ZOLT_TEST(preempted_batches_are_left_out) {
  const MeasurePlan plan;
  const double cost = 100.0;
  // A preempted batch takes twenty times as long. The third one (during
  // sizing) looks long enough to end sizing early; then every third.
  ScriptedBatches src([&](std::uint64_t n, std::size_t i) {
    Batch b = steady(cost, n);
    if (i == 2 || i % 3 == 0) b = Batch{b.elapsed_ns * 20 + 5 * MS, true};
    return b;
  });
  const std::vector<double> samples = take_samples(src, plan);
  ZOLT_ASSERT(cost * static_cast<double>(src.sizes.back()) >=
                  static_cast<double>(plan.batch_target_ns),
              "sizing was not cut short by the preempted batch");
  ZOLT_ASSERT(samples.size() >= plan.min_samples);
  ZOLT_ASSERT(std::all_of(samples.begin(), samples.end(),
                          [&](double s) { return s == cost; }),
              "no preempted sample kept");
}

ZOLT_TEST(a_machine_too_busy_for_clean_batches_still_gets_a_figure) {
  const MeasurePlan plan;
  // Every batch preempted, every other one badly: the batch still grows to
  // the target, and the samples are all of them, not none.
  ScriptedBatches src([](std::uint64_t n, std::size_t i) {
    return Batch{n * 50 + (i % 2) * 3 * MS, true};
  });
  const std::vector<double> samples = take_samples(src, plan);
  ZOLT_ASSERT(src.sizes.back() * 50 >= plan.batch_target_ns);
  ZOLT_ASSERT_EQ(samples.size(), plan.min_samples);
  ZOLT_ASSERT(src.total_ns() < plan.budget_ns + 5 * 5 * MS, "budget holds");

  // Fewer clean batches than the minimum: every batch counts.
  MeasurePlan slow = plan;
  slow.budget_ns = 0;
  slow.warmup_ns = 0;
  ScriptedBatches mostly_preempted([](std::uint64_t n, std::size_t i) {
    return Batch{n * 5 * MS, i != 3};
  });
  const std::vector<double> all = take_samples(mostly_preempted, slow);
  ZOLT_ASSERT_EQ(all.size(), slow.min_samples);
}

ZOLT_TEST(stretches_that_ran_slow_are_set_aside) {
  const MeasurePlan plan;  // ten stretches, three make a level, 5% tolerance
  // 100 samples (ten stretches of ten) around 100 ns, with a little noise
  // that must not matter; `slow` lists which stretches ran how much slower.
  const auto make = [](std::vector<std::pair<std::size_t, double>> slow) {
    std::vector<double> s;
    for (std::size_t i = 0; i < 100; ++i) {
      double factor = 1.0;
      for (const auto& [stretch, f] : slow) {
        if (i / 10 == stretch) factor = f;
      }
      s.push_back((100.0 + static_cast<double>(i % 3)) * factor);
    }
    return s;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, double>> slow;
    std::size_t kept;
    double slowest_kept;  // the largest factor among the stretches kept
  };
  const Case cases[] = {
      {"steady", {}, 100, 1.0},
      {"within the tolerance", {{3, 1.04}, {4, 1.02}}, 100, 1.04},
      {"one slow stretch", {{5, 1.35}}, 90, 1.0},
      // Most of the run slowed down: the median alone would report it.
      {"most stretches slow",
       {{0, 1.35}, {1, 1.35}, {2, 1.5}, {3, 1.35}, {4, 1.35}, {5, 1.06},
        {7, 1.2}},
       30, 1.0},
      // Two fast stretches are not a level: the others are not disowned.
      {"a short burst of speed", {{4, 0.9}, {5, 0.92}}, 100, 1.0},
      {"a burst of speed and a slowdown", {{1, 0.9}, {6, 1.4}, {7, 1.4}}, 80,
       1.0},
      {"everything slow alike", {{0, 1.3}, {1, 1.3}, {2, 1.3}, {3, 1.3},
                                 {4, 1.3}, {5, 1.3}, {6, 1.3}, {7, 1.3},
                                 {8, 1.3}, {9, 1.3}},
       100, 1.3},
  };
  for (const Case& c : cases) {
    std::vector<double> samples = make(c.slow);
    drop_slow_stretches(samples, plan);
    ZOLT_ASSERT_EQ(samples.size(), c.kept, c.what);
    const double slowest = stats::max(samples);
    ZOLT_ASSERT(slowest >= 100.0 * c.slowest_kept &&
                    slowest <= 102.0 * c.slowest_kept,
                c.what + (": " + std::to_string(slowest)));
    // What stays is in the order taken.
    const std::vector<double> all = make(c.slow);
    ZOLT_ASSERT(std::search(all.begin(), all.end(), samples.begin(),
                            samples.begin() + 10) != all.end(),
                c.what);
  }

  // Too few samples for ten stretches of the minimum, or no level that three
  // stretches share: all kept, however they vary.
  std::vector<double> few{100, 100, 300, 300, 300, 300, 300, 100, 100, 100};
  drop_slow_stretches(few, plan);
  ZOLT_ASSERT_EQ(few.size(), 10u);
  std::vector<double> scattered;
  for (int i = 0; i < 50; ++i) scattered.push_back(100.0 * (1.0 + i / 5 * 0.1));
  drop_slow_stretches(scattered, plan);
  ZOLT_ASSERT_EQ(scattered.size(), 50u);

  // Uneven counts: every sample lands in one stretch, none is lost.
  std::vector<double> uneven(57, 7.0);
  drop_slow_stretches(uneven, plan);
  ZOLT_ASSERT_EQ(uneven.size(), 57u);
}

ZOLT_TEST(winsorizing_clamps_the_tails_only) {
  std::vector<double> samples;
  for (int i = 100; i >= 1; --i) samples.push_back(i);
  samples[50] = 1e9;  // an interrupt
  const double median_before = stats::median(samples);
  winsorize(samples, 5.0);
  // 5th and 95th percentiles of 1..100 with 50 replaced by 1e9.
  ZOLT_ASSERT_EQ(stats::min(samples), 5.95);
  const double hi = stats::max(samples);
  ZOLT_ASSERT(hi > 96.0 && hi < 96.1, std::to_string(hi));
  ZOLT_ASSERT_EQ(stats::median(samples), median_before);
  ZOLT_ASSERT_EQ(samples[10], 90.0, "order and inner values kept");

  std::vector<double> one{42.0};
  winsorize(one, 5.0);
  ZOLT_ASSERT_EQ(one[0], 42.0);
}

}  // namespace zolt::test::measure_tests
