// The three workloads of known cost that bench/measure_quality.sh times under
// both harnesses. Each keeps its own result alive and is compiled out of line
// at a fixed alignment, so that both programs run the same machine code laid
// out the same way (measure_quality.sh also aligns every function, so the
// library code they call is placed alike), on data at the same offsets, and
// the two benchmark loops around it are the only difference between them.
#ifndef ZOLT_BENCH_ZOLT_QUALITY_WORKLOADS_HPP_
#define ZOLT_BENCH_ZOLT_QUALITY_WORKLOADS_HPP_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>

#include "zolt/test/bench.hpp"

#define ZOLT_QUALITY_WORKLOAD [[gnu::noinline, gnu::aligned(64)]] inline

namespace quality {

constexpr std::uint64_t ADDITIONS = 1000;
constexpr std::size_t COPY_BYTES = 4096;
constexpr std::size_t SORT_COUNT = 1000;

// ADDITIONS dependent additions; black_box hides every addend, so the loop
// can be neither vectorised nor folded into a formula.
ZOLT_QUALITY_WORKLOAD void add_loop() {
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < ADDITIONS; ++i) {
    sum += zolt::test::black_box(i);
  }
  zolt::test::black_box(sum);
}

// Page-aligned, so that both programs see the same offsets within pages and
// the same cache sets, whatever their heaps held before.
struct alignas(4096) CopyBuffers {
  unsigned char src[COPY_BYTES];
  unsigned char dst[COPY_BYTES];
};

inline std::unique_ptr<CopyBuffers> make_copy_buffers() {
  auto b = std::make_unique<CopyBuffers>();
  for (std::size_t i = 0; i < COPY_BYTES; ++i) {
    b->src[i] = static_cast<unsigned char>(i * 7);
  }
  std::memset(b->dst, 0, COPY_BYTES);
  return b;
}

// The barrier on the destination makes the copied bytes observable, so the
// copy cannot be dropped or merged with the next iteration's.
ZOLT_QUALITY_WORKLOAD void copy_4k(CopyBuffers& b) {
  std::memcpy(b.dst, b.src, COPY_BYTES);
  zolt::test::black_box(static_cast<unsigned char*>(b.dst));
}

struct alignas(4096) SortData {
  int input[SORT_COUNT];  // the same shuffled sequence in both programs
  int work[SORT_COUNT];
};

inline std::unique_ptr<SortData> make_sort_data() {
  auto d = std::make_unique<SortData>();
  std::mt19937 gen(12345);
  for (int& x : d->input) x = static_cast<int>(gen() % 1'000'000);
  std::fill(std::begin(d->work), std::end(d->work), 0);
  return d;
}

// Sorts the unsorted input afresh each time: the copy (4 KB) is part of the
// cost, the same in both programs.
ZOLT_QUALITY_WORKLOAD void sort_1000(SortData& d) {
  std::copy(std::begin(d.input), std::end(d.input), std::begin(d.work));
  std::sort(std::begin(d.work), std::end(d.work));
  zolt::test::black_box(static_cast<int*>(d.work));
}

}  // namespace quality

#endif  // ZOLT_BENCH_ZOLT_QUALITY_WORKLOADS_HPP_
