// The workloads under Google Benchmark, with its defaults.
#include <benchmark/benchmark.h>

#include "workloads.hpp"

namespace {

void add_loop(benchmark::State& state) {
  for (auto _ : state) quality::add_loop();
}
BENCHMARK(add_loop);

void copy_4k(benchmark::State& state) {
  // Made before the timed loop, so allocating and filling the buffers is not measured.
  const auto owner = quality::make_copy_buffers();
  quality::CopyBuffers& buffers = *owner;
  for (auto _ : state) quality::copy_4k(buffers);
  // Set after the loop, when iterations() is final: 1,000 iterations report 4,096,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(quality::COPY_BYTES));
}
BENCHMARK(copy_4k);

void sort_1000(benchmark::State& state) {
  const auto owner = quality::make_sort_data();
  quality::SortData& data = *owner;
  // Each pass first copies the shuffled input into work, so no iteration sorts already sorted
  // data.
  for (auto _ : state) quality::sort_1000(data);
}
BENCHMARK(sort_1000);

}  // namespace

BENCHMARK_MAIN();
