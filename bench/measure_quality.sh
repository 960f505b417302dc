#!/usr/bin/env bash
# Measures how well `--bench` measures: three workloads of known cost (1,000
# additions kept alive with black_box, a 4 KiB memcpy, a std::sort of 1,000
# integers) under zolttest and under Google Benchmark, compiled the same way
# and run in turns, then prints the medians, their spread over repeated runs
# and the time per benchmark, with ratios and targets.
#
#   bench/measure_quality.sh [--build-dir DIR] [--runs N] [--sets S]
#                            [--max-rounds N] [--max-wait S] [--raw]
#
#   --build-dir DIR    where to build (default: build/quality in the repository)
#   --runs N           runs of each program in a set (default 10)
#   --sets S           sets of N runs (default 3); the spread over N runs is
#                      reported for each set, and judged on their median
#   --max-rounds N     rounds to try for S N quiet, steady ones (default
#                      4 S N): a round in which other work took more than 5%
#                      of the machine, or around which the machine itself ran
#                      more than 3% off its usual speed (other guests of a
#                      virtual machine's host), is repeated, and the S N
#                      least disturbed are compared
#   --max-wait S       seconds to wait for other work to leave the processors
#                      before each round (default 10)
#   --raw              also print every round's figures
#
# Needs g++ (or $CXX), cmake, ninja and Google Benchmark (libbenchmark-dev).
# Takes about four minutes on an idle machine, more on a busy one. Exit
# status 0 when every target is met.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build/quality"
compare_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --build-dir=*) build="${1#*=}"; shift ;;
    --runs|--sets|--max-rounds|--max-wait) compare_args+=("$1" "$2"); shift 2 ;;
    --runs=*|--sets=*|--max-rounds=*|--max-wait=*|--raw)
      compare_args+=("$1"); shift ;;
    -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "measure_quality.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

cxx="${CXX:-g++}"
for tool in "$cxx" cmake ninja python3; do
  command -v "$tool" >/dev/null || { echo "error: $tool not found" >&2; exit 1; }
done
if [ ! -f /usr/include/benchmark/benchmark.h ]; then
  echo "error: Google Benchmark not found (apt-get install libbenchmark-dev)" >&2
  exit 1
fi

echo "building in $build"
mkdir -p "$build"
cmake -S "$root" -B "$build/lib" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Release \
  -DZOLT_BUILD_TESTS=OFF -DZOLT_BUILD_EXAMPLES=OFF -DZOLT_BUILD_BENCH=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build/lib" -j 2 --target zolttest zolttest_main \
  >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

# One command line for both programs: only the harness around the workloads
# differs. Every function starts on a cache line, so that where the linker
# happens to place the sort's callees in each program cannot make one
# program's sort faster than the other's (it did, by 5%, without this).
flags=(-std=c++20 -O2 -DNDEBUG -falign-functions=64 -I "$root/include")
"$cxx" "${flags[@]}" "$here/quality/zolt_quality.cpp" -o "$build/zolt_quality" \
  "$build/lib/libzolttest_main.a" "$build/lib/libzolttest.a" -pthread -ldl
"$cxx" "${flags[@]}" "$here/quality/gbench_quality.cpp" \
  -o "$build/gbench_quality" -lbenchmark -pthread
"$cxx" "${flags[@]}" "$here/quality/host_speed.cpp" -o "$build/host_speed"

sync  # let the build's writes settle before anything is timed

exec python3 "$here/quality/compare.py" --zolt "$build/zolt_quality" \
  --gbench "$build/gbench_quality" --host-speed "$build/host_speed" \
  "${compare_args[@]}"
