#!/usr/bin/env bash
# Builds the libFuzzer targets listed in fuzz/CMakeLists.txt with clang and
# runs each for SECONDS seconds (default 60), one after another:
#
#   fuzz/run.sh [SECONDS]
#
# Exits non-zero when any target finds a crash, a sanitizer report, a leak
# or a slow input; the input that did it is kept in build/fuzz/findings/.
# Inputs that reach new code accumulate in build/fuzz/corpus/<target>/, so
# later runs go on where earlier ones stopped; fuzz/corpus/<target>/ and
# fuzz/<target>.dict, when present, seed and guide them.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZOLT_FUZZ_BUILD_DIR:-$root/build/fuzz}"

targets=$(sed -n '/^set(zolt_fuzz_targets/,/^)/{/[()]/d;p}' \
  "$root/fuzz/CMakeLists.txt")
if [ -z "$targets" ]; then
  echo "fuzz/run.sh: no targets in fuzz/CMakeLists.txt" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_WERROR=ON -DZOLT_BUILD_FUZZ=ON \
  -DZOLT_BUILD_TESTS=OFF -DZOLT_BUILD_EXAMPLES=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j 2 --target $targets

findings="$build/findings"
mkdir -p "$findings"
failed=()
for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  args=(-max_total_time="$seconds" -max_len=4096 -timeout=10
        -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$findings/$target-")
  [ -f "$root/fuzz/$target.dict" ] && args+=(-dict="$root/fuzz/$target.dict")
  dirs=("$corpus")
  [ -d "$root/fuzz/corpus/$target" ] && dirs+=("$root/fuzz/corpus/$target")
  log="$build/$target.log"
  echo "== $target: ${seconds}s (log: $log)"
  status=0
  "$build/fuzz/$target" "${args[@]}" "${dirs[@]}" >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb):' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "== $target FOUND SOMETHING (exit $status):"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" |
      head -20 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: findings in ${failed[*]}; inputs in $findings" >&2
  exit 1
fi
echo "fuzz/run.sh: nothing found"
