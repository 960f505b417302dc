// What the generated suites do, shared by every harness they are built for,
// and the command line they share:
//
//   suite KIND COUNT [runner arguments...]
//
// KIND is one of
//   trivial  passing tests that do nothing worth measuring
//   burn     tests that each spend 1 ms of CPU time in a busy loop
//   sleep    tests that each sleep 10 ms
//   crash    every tenth test writes through a null pointer, the others are
//            trivial (only for runners that survive a crashing test)
// COUNT is the number of tests. The arguments after COUNT go to the runner.
#ifndef ZOLT_BENCH_SUITES_WORK_HPP_
#define ZOLT_BENCH_SUITES_WORK_HPP_

#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace bench {

enum class Kind { Trivial, Burn, Sleep, Crash };

struct SuiteArgs {
  Kind kind = Kind::Trivial;
  std::size_t count = 0;
};

inline std::optional<Kind> parse_kind(std::string_view s) {
  if (s == "trivial") return Kind::Trivial;
  if (s == "burn") return Kind::Burn;
  if (s == "sleep") return Kind::Sleep;
  if (s == "crash") return Kind::Crash;
  return std::nullopt;
}

inline const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Trivial: return "trivial";
    case Kind::Burn: return "burn";
    case Kind::Sleep: return "sleep";
    case Kind::Crash: return "crash";
  }
  return "?";
}

// Reads KIND and COUNT or exits with a usage message.
inline SuiteArgs parse_suite_args(int argc, char** argv) {
  std::optional<Kind> kind;
  if (argc >= 3) kind = parse_kind(argv[1]);
  char* end = nullptr;
  const unsigned long long n = argc >= 3 ? std::strtoull(argv[2], &end, 10) : 0;
  if (!kind || end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "usage: %s trivial|burn|sleep|crash COUNT [runner args]\n",
                 argc > 0 ? argv[0] : "suite");
    std::exit(2);
  }
  return SuiteArgs{*kind, static_cast<std::size_t>(n)};
}

// "t000042": fixed width, so the names sort in the order they are made.
inline std::string test_name(std::size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "t%06zu", i);
  return buf;
}

inline long long thread_cpu_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Spins until this thread has used `ns` of CPU time, so the work is the same
// however the threads are scheduled.
inline void burn_cpu(long long ns) {
  const long long until = thread_cpu_ns() + ns;
  volatile unsigned long sink = 0;
  while (thread_cpu_ns() < until) {
    for (int i = 0; i < 64; ++i) sink = sink + static_cast<unsigned long>(i);
  }
}

constexpr long long BURN_NS = 1000000;                   // 1 ms of CPU
constexpr std::chrono::milliseconds SLEEP{10};          // 10 ms asleep

// The body of test `i`: true when it passed.
inline bool run_body(Kind kind, std::size_t i) {
  switch (kind) {
    case Kind::Trivial: {
      volatile std::size_t v = i;
      return v == i;
    }
    case Kind::Burn:
      burn_cpu(BURN_NS);
      return true;
    case Kind::Sleep:
      std::this_thread::sleep_for(SLEEP);
      return true;
    case Kind::Crash: {
      if (i % 10 == 9) {
        volatile int* volatile p = reinterpret_cast<volatile int*>(8);
        *p = 1;
      }
      volatile std::size_t v = i;
      return v == i;
    }
  }
  return false;
}

}  // namespace bench

#endif  // ZOLT_BENCH_SUITES_WORK_HPP_
