// How Bencher::iter measures: timed batches of iterations, sized against the
// clock, taken within a time budget, with the batches during which the thread
// lost its processor, and the stretches during which the processor itself ran
// slow, set aside (README.md, "How benchmarks are measured", tells why). The
// strategy is separate from the clock and from the code measured, so tests
// can drive it with scripted batches.
#ifndef ZOLT_BENCH_MEASURE_HPP_
#define ZOLT_BENCH_MEASURE_HPP_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zolt::test {

struct MeasurePlan {
  // A batch at least this long makes each clock reading's error negligible.
  std::uint64_t batch_target_ns = 1'000'000;
  // Batches during which nothing is kept: caches, branch predictors and the
  // processor's clock settle. Sizing the batch counts towards it.
  std::uint64_t warmup_ns = 50'000'000;
  // The whole measurement, warm-up included, unless the code is so slow that
  // min_samples batches do not fit.
  std::uint64_t budget_ns = 500'000'000;
  std::size_t min_samples = 5;
  std::size_t max_samples = 1000;
  // Where a loop the optimiser emptied stops growing its batch.
  std::uint64_t max_batch = std::uint64_t{1} << 34;
  // The samples are cut, in the order taken, into this many stretches of
  // equal count (when each gets at least min_samples). The undisturbed level
  // is the lowest stretch median that steady_stretches stretches come within
  // stretch_tolerance of; a stretch whose median is further above it is set
  // aside.
  std::size_t stretches = 10;
  std::size_t steady_stretches = 3;
  double stretch_tolerance = 0.05;
  // Samples beyond these percentiles are clamped to them.
  double winsor_pct = 5.0;
};

// The plan Bencher::iter follows: the defaults, with the batch target raised
// on a clock coarser than a tenth of a microsecond.
MeasurePlan default_plan();

struct Batch {
  std::uint64_t elapsed_ns = 0;
  // The thread was switched out involuntarily while the batch ran, so the
  // elapsed time includes someone else's work.
  bool preempted = false;
};

class BatchSource {
 public:
  virtual ~BatchSource() = default;
  // Runs n iterations of the measured code.
  virtual Batch run(std::uint64_t n) = 0;
  // The monotonic clock that bounds the measurement, in nanoseconds.
  virtual std::uint64_t now_ns() = 0;
};

// Nanoseconds per iteration, one per sampled batch, in the order taken: the
// batches that ran undisturbed, or every batch when fewer than min_samples
// did (a machine so busy that nothing ran undisturbed still gets a figure).
// Never empty.
std::vector<double> take_samples(BatchSource& source, const MeasurePlan& plan);

// Sets aside the samples of every stretch that ran markedly slower than the
// undisturbed level (see MeasurePlan::stretches); keeps the order of the
// rest. The stretches that set the level stay, so the samples never run out.
void drop_slow_stretches(std::vector<double>& samples, const MeasurePlan& plan);

// Clamps the samples below the pct-th percentile up to it, and those above
// the (100 - pct)-th down to it. Leaves the median unchanged.
void winsorize(std::vector<double>& samples, double pct);

// The involuntary context switches of the calling thread so far.
std::uint64_t thread_preemptions() noexcept;

}  // namespace zolt::test

#endif  // ZOLT_BENCH_MEASURE_HPP_
