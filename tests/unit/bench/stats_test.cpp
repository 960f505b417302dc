/*
 * Compares the statistics behind a benchmark summary with fixed numbers, without any tolerance.
 * Computed and expected values meet in check_fields, which accepts a NaN where a NaN is expected,
 * and check_summary hands it a whole Summary field by field. The tests go from exact summation
 * through ordinary and single samples to the ordering of NaN. Inputs that must panic have a test
 * of their own, since the expected message belongs to the whole test.
 */
#include "bench/stats.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <zolt/test.hpp>

namespace zolt::test::stats_tests {

namespace {

// A NaN is unequal even to itself, so expectations that use it go through same() or std::isnan,
// not a plain ==.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Equal, or both NaN: a NaN expectation is part of several rules.
bool same(double a, double b) {
  // The == lets 0.0 match -0.0; where the sign of a zero matters, the sorting test looks at
  // std::signbit instead.
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct Field {
  const char* name;
  double got;
  double expected;
};

void check_fields(const std::vector<Field>& fields, const std::string& what) {
  for (const Field& f : fields) {
    // The match is exact, so an expected value needs enough digits to round to the very same
    // double. std::to_string may print fewer digits, so a failure in the last bits can show two
    // numbers that look alike.
    ZOLT_ASSERT(same(f.got, f.expected),
                what + ": " + f.name + " = " + std::to_string(f.got) +
                    ", expected " + std::to_string(f.expected));
  }
}

// Every field, with expectations computed independently (Python, exact
// fsum; a percentile interpolates linearly between the sorted samples at
// ranks floor(p/100 * (n-1)) and the next).
void check_summary(const Summary& s, const Summary& e,
                   const std::string& what) {
  check_fields(
      {{"sum", s.sum, e.sum},
       {"min", s.min, e.min},
       {"max", s.max, e.max},
       {"mean", s.mean, e.mean},
       {"median", s.median, e.median},
       {"var", s.var, e.var},
       {"std_dev", s.std_dev, e.std_dev},
       {"std_dev_pct", s.std_dev_pct, e.std_dev_pct},
       {"median_abs_dev", s.median_abs_dev, e.median_abs_dev},
       {"median_abs_dev_pct", s.median_abs_dev_pct, e.median_abs_dev_pct},
       {"q1", s.quartiles[0], e.quartiles[0]},
       {"q2", s.quartiles[1], e.quartiles[1]},
       {"q3", s.quartiles[2], e.quartiles[2]},
       {"iqr", s.iqr, e.iqr}},
      what);
}

}  // namespace

ZOLT_TEST(sum_is_exact) {
  struct Case {
    const char* what;
    std::vector<double> samples;
    double expected;
  };
  // This is 2^53, from where neighbouring doubles lie 2 apart. Adding 1.0 is a tie that rounds
  // back to 2^53, so a plain running total would never reach two53 + 2.
  const double two53 = 9007199254740992.0;
  // A plain loop also fails on the other finite inputs: 1e100 + 1.0 is 1e100 again, so the
  // cancellation case would give 0, and ten additions of 0.1 give 0.9999999999999999.
  const Case cases[] = {
      {"cancellation", {1e100, 1.0, -1e100}, 1.0},
      {"ten tenths", std::vector<double>(10, 0.1), 1.0},
      {"small values after a large one", {two53, 1.0, 1.0}, two53 + 2.0},
      {"partials shrink and grow", {1.0, 1e100, 1.0, -1e100}, 2.0},
      {"empty", {}, 0.0},
      // inf - inf leaves a NaN partial, and a NaN partial is kept.
      {"infinity", {1.0, INF}, NaN},
  };
  for (const Case& c : cases) {
    const double got = stats::sum(c.samples);
    ZOLT_ASSERT(same(got, c.expected), c.what);
  }
}

ZOLT_TEST(summaries_of_known_samples) {
  // The variance divides by n - 1: the squared deviations 2.25, 0.25, 0.25 and 2.25 add up to 5,
  // and 5 / 3 is 1.667. The median deviation from 2.5 is 1, scaled by 1.4826. Mean and median are
  // equal here; the outlier case below shows that std_dev_pct is relative to the mean (43.6 / 22)
  // and median_abs_dev_pct to the median (1.4826 / 3).
  check_summary(make_summary(std::vector<double>{1, 2, 3, 4}),
                Summary{.sum = 10,
                        .min = 1,
                        .max = 4,
                        .mean = 2.5,
                        .median = 2.5,
                        .var = 1.6666666666666667,
                        .std_dev = 1.2909944487358056,
                        .std_dev_pct = 51.63977794943222,
                        .median_abs_dev = 1.4826,
                        .median_abs_dev_pct = 59.304,
                        .quartiles = {1.75, 2.5, 3.25},
                        .iqr = 1.5},
                "1,2,3,4");
  // One outlier: the median absolute deviation ignores it (deviations
  // 2,1,0,1,97 have median 1), the standard deviation does not.
  check_summary(make_summary(std::vector<double>{1, 2, 3, 4, 100}),
                Summary{.sum = 110,
                        .min = 1,
                        .max = 100,
                        .mean = 22,
                        .median = 3,
                        .var = 1902.5,
                        .std_dev = 43.617656975128774,
                        .std_dev_pct = 198.26207715967627,
                        .median_abs_dev = 1.4826,
                        .median_abs_dev_pct = 49.419999999999995,
                        .quartiles = {2, 3, 4},
                        .iqr = 2},
                "1,2,3,4,100");
  // Order of the input does not matter to the order statistics.
  const std::vector<double> shuffled{100, 3, 1, 4, 2};
  ZOLT_ASSERT_EQ(stats::median(shuffled), 3.0);
  ZOLT_ASSERT_EQ(stats::percentile(shuffled, 0), 1.0);
  ZOLT_ASSERT_EQ(stats::percentile(shuffled, 100), 100.0);
  // The rank is 0.1 * 4 = 0.4, so the result lies 0.4 of the way from 1 to 2.
  ZOLT_ASSERT_EQ(stats::percentile(shuffled, 10), 1.4);
}

ZOLT_TEST(one_sample) {
  for (const double v : {3.5, 0.0}) {
    // The percentages divide a deviation of 0 by the sample: 0 / 3.5 is 0, but 0 / 0 is NaN. The
    // variance must be a plain 0 although n - 1 is 0 here.
    const double zero_pct = v == 0 ? NaN : 0.0;
    check_summary(make_summary(std::vector<double>{v}),
                  Summary{.sum = v,
                          .min = v,
                          .max = v,
                          .mean = v,
                          .median = v,
                          .var = 0,
                          .std_dev = 0,
                          .std_dev_pct = zero_pct,
                          .median_abs_dev = 0,
                          .median_abs_dev_pct = zero_pct,
                          .quartiles = {v, v, v},
                          .iqr = 0},
                  "one sample " + std::to_string(v));
  }
  // A single sample is returned whatever the percentage.
  const std::vector<double> one{5.0};
  // Neither 150 nor NaN lies within 0 to 100, so the return for a single sample has to come before
  // any check of the percentage.
  ZOLT_ASSERT_EQ(stats::percentile_of_sorted(one, 150), 5.0);
  ZOLT_ASSERT_EQ(stats::percentile_of_sorted(one, NaN), 5.0);
}

ZOLT_TEST(total_order_sorting_and_nan_handling) {
  const double neg_nan = -NaN;
  std::vector<double> v{NaN, 0.0, INF, -0.0, neg_nan, -INF, 1.0, -1.0};
  stats::local_sort(v);
  // The sign is kept apart from the value because == cannot tell -0.0 from 0.0, and a NaN has no
  // value to compare. For NaN slots `value` is ignored.
  struct Slot {
    bool nan;
    bool negative;
    double value;
  };
  const Slot want[] = {{true, true, 0},     {false, true, -INF},
                       {false, true, -1},   {false, true, 0},
                       {false, false, 0},   {false, false, 1},
                       {false, false, INF}, {true, false, 0}};
  // The loop runs over v but indexes `want`, so the two lists must keep the same length.
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string at = "position " + std::to_string(i);
    ZOLT_ASSERT_EQ(std::isnan(v[i]), want[i].nan, at);
    ZOLT_ASSERT_EQ(std::signbit(v[i]), want[i].negative, at);
    if (!want[i].nan) ZOLT_ASSERT_EQ(v[i], want[i].value, at);
  }

  // min and max skip NaN, yet give NaN rather than panic when nothing else is there. The median
  // counts it as a sample: the rank is 0.5 * 3 = 1.5, between 2 and 3, whereas skipping the NaN
  // would give 2.
  check_fields(
      {{"min skips NaN", stats::min(std::vector<double>{3, NaN, 1}), 1},
       {"max skips NaN", stats::max(std::vector<double>{NaN, 2}), 2},
       {"max of NaNs", stats::max(std::vector<double>{NaN, NaN}), NaN},
       {"min of NaN", stats::min(std::vector<double>{NaN}), NaN},
       // NaN sorts last: the middle of 1, 2, 3, NaN is 2.5.
       {"median with NaN", stats::median(std::vector<double>{NaN, 1, 2, 3}),
        2.5}},
      "NaN");
}

// This is the text min and mean give, not the one of median and quartiles, so a check with this
// wording has to fail before either of those is reached.
ZOLT_TEST(summary_of_empty_panics,
          zolt::test::should_panic("assertion failed: !self.is_empty()")) {
  make_summary(std::vector<double>{});
}

ZOLT_TEST(min_of_empty_panics,
          zolt::test::should_panic("assertion failed: !self.is_empty()")) {
  stats::min(std::vector<double>{});
}

ZOLT_TEST(mean_of_empty_panics,
          zolt::test::should_panic("assertion failed: !self.is_empty()")) {
  stats::mean(std::vector<double>{});
}

ZOLT_TEST(
    median_of_empty_panics,
    zolt::test::should_panic("assertion failed: !sorted_samples.is_empty()")) {
  stats::median(std::vector<double>{});
}

ZOLT_TEST(
    quartiles_of_empty_panics,
    zolt::test::should_panic("assertion failed: !sorted_samples.is_empty()")) {
  stats::quartiles(std::vector<double>{});
}

// Two samples are needed, because a single one may be returned whatever the percentage.
ZOLT_TEST(negative_percentile_panics,
          zolt::test::should_panic("assertion failed: zero <= pct")) {
  stats::percentile(std::vector<double>{1, 2}, -1);
}

// Comparisons with NaN are false, so `zero <= pct` rejects it at the lower bound. A check written
// as `pct < zero` would let it through.
ZOLT_TEST(nan_percentile_panics,
          zolt::test::should_panic("assertion failed: zero <= pct")) {
  stats::percentile(std::vector<double>{1, 2}, NaN);
}

ZOLT_TEST(percentile_above_hundred_panics,
          zolt::test::should_panic("assertion failed: pct <= hundred")) {
  stats::percentile(std::vector<double>{1, 2}, 100.5);
}

}  // namespace zolt::test::stats_tests
