// How fast the machine runs right now: the median time of 1,000 additions
// (the add_loop workload) over 1 ms batches for 100 ms, in ns, after 10 ms of
// warm-up. compare.py runs it around each program it compares: on a virtual
// machine, other guests on the same physical core can slow everything by a
// third for seconds at a time, without any sign inside this machine (no
// steal time, no other process), and a round measured during such a phase
// says nothing about either harness.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "workloads.hpp"

namespace {

std::uint64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(t.tv_nsec);
}

// Runs add_loop n times; returns the elapsed nanoseconds.
std::uint64_t batch(std::uint64_t n) {
  const std::uint64_t start = now_ns();
  for (std::uint64_t i = 0; i < n; ++i) quality::add_loop();
  return now_ns() - start;
}

}  // namespace

int main() {
  std::uint64_t n = 1;
  while (batch(n) < 1'000'000) n *= 2;
  const std::uint64_t start = now_ns();
  while (now_ns() - start < 10'000'000) batch(n);
  std::vector<double> samples;
  const std::uint64_t sampling = now_ns();
  while (now_ns() - sampling < 100'000'000) {
    samples.push_back(static_cast<double>(batch(n)) / static_cast<double>(n));
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2,
                   samples.end());
  std::printf("%.3f\n", samples[samples.size() / 2]);
  return 0;
}
