#!/usr/bin/env bash
# Builds the performance comparisons and measures them, then prints the table
# of figures, references, ratios and targets.
#
#   bench/run.sh [--build-dir DIR] [--quick] [--only FIGURE]... [--before PROG]
#
#   --build-dir DIR  where to configure and build (default: build/bench in the
#                    repository; CXX picks the compiler on the first configure)
#   --quick          fewer repetitions, for a look rather than a verdict
#   --only FIGURE    threads, serial, parallel, startup, list, discovery, rss,
#                    compile, isolation, reports, repeat or sections;
#                    repeatable
#   --before PROG    bench/zolt_suite built from an earlier revision (for
#                    one: git archive REV | tar -x -C DIR, then build the
#                    targets zolt_suite, zolttest_app and static_zolt there
#                    with -DZOLT_BUILD_BENCH=ON): the "threads" figure
#                    compares ZOLT_TEST_FRESH_THREADS=1, a new thread per
#                    test, with it; "startup" and "list" compare with the
#                    zolttest and bench/static_zolt built beside it
#
# Installs what it needs when missing (GoogleTest, doctest, cmake, ninja).
# A full run takes three to four minutes on an idle two-core machine. Every
# figure is a wall-clock time: when other work keeps the processors busy, the
# figures wait for quiet and are measured again, and the whole run may take
# about ten minutes; a figure still disturbed is marked "busy" in the table.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build/bench"
measure_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --build-dir=*) build="${1#*=}"; shift ;;
    --quick) measure_args+=(--quick); shift ;;
    --only) measure_args+=(--only "$2"); shift 2 ;;
    --only=*) measure_args+=(--only "${1#*=}"); shift ;;
    --before) measure_args+=(--before "$(realpath "$2")"); shift 2 ;;
    --before=*) measure_args+=(--before "$(realpath "${1#*=}")"); shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

# What the comparisons need, installed only when missing.
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v python3 >/dev/null || need+=(python3)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/doctest/doctest.h ] || need+=(doctest-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing: ${need[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

echo "building in $build"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOLT_BUILD_BENCH=ON -DZOLT_BUILD_TESTS=OFF -DZOLT_BUILD_EXAMPLES=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j 2 --target \
  zolttest_app zolt_suite sections_suite gtest_suite doctest_suite thread_floor \
  doctest_empty launch \
  static_zolt static_gtest \
  >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

sync  # let the build's writes settle before anything is timed

cxx="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
exec python3 "$here/measure.py" --build "$build" --source "$root" \
  --cxx "${cxx:-c++}" "${measure_args[@]}"
