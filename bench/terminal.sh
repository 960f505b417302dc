#!/usr/bin/env bash
# What the terminal lookup costs: the empty run of the zolttest executable
# with TERM=xterm-256color against the same run with TERM unset, side by
# side (medians of COUNT runs each, alternated), and loading every entry of
# the terminfo database on the machine (median of 5 passes).
#
#   bench/terminal.sh [--build-dir DIR] [--count N]
#
#   --build-dir DIR  where to configure and build (default: build/bench-terminal)
#   --count N        runs of each kind (default 300)
#
# Targets: the lookup adds at most 10% to the empty run; the whole corpus
# loads in under a second. Exits 1 when a target is missed. Run it on an
# otherwise idle machine: every figure is a wall-clock time. Installs
# ncurses-term when missing, for the ~2,800 entries of the full corpus.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build/bench-terminal"
count=300
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --build-dir=*) build="${1#*=}"; shift ;;
    --count) count="$2"; shift 2 ;;
    --count=*) count="${1#*=}"; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "terminal.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ ! -d /usr/share/terminfo/v ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing: ncurses-term"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq ncurses-term >/dev/null
fi

echo "building in $build"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOLT_BUILD_TESTS=OFF -DZOLT_BUILD_EXAMPLES=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j 2 --target zolttest zolttest_app \
  >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
cxx="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
"$cxx" -std=c++20 -O2 -I"$root/src" -I"$root/include" \
  "$here/terminal_bench.cpp" "$build/libzolttest.a" -pthread -ldl \
  -o "$build/terminal_bench"
sync

field() { sed -n "s/^$1 //p" <<<"$2"; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.3f ms", ns / 1e6 }'; }
failed=0

printf '\n%-28s %14s %22s %9s\n' "empty run, medians of $count" "TERM unset" \
  "TERM=xterm-256color" "added"
for args in "" "--color always"; do
  # shellcheck disable=SC2086
  out="$("$build/terminal_bench" runs "$build/zolttest" "$count" $args)"
  unset_ns="$(field unset "$out")"
  xterm_ns="$(field xterm-256color "$out")"
  added="$(awk -v a="$unset_ns" -v b="$xterm_ns" \
    'BEGIN { printf "%+.1f%%", (b - a) * 100 / a }')"
  verdict="$(awk -v a="$unset_ns" -v b="$xterm_ns" \
    'BEGIN { print (b <= a * 1.10) ? "ok" : "OVER 10%" }')"
  [ "$verdict" = ok ] || failed=1
  printf '%-28s %14s %22s %9s  %s\n' "zolttest ${args:-(no options)}" \
    "$(ms "$unset_ns")" "$(ms "$xterm_ns")" "$added" "$verdict"
done

dirs=()
for d in /lib/terminfo /usr/share/terminfo /etc/terminfo; do
  [ -d "$d" ] && dirs+=("$d")
done
out="$("$build/terminal_bench" corpus 5 "${dirs[@]}")"
pass_ns="$(field pass "$out")"
verdict="$(awk -v p="$pass_ns" 'BEGIN { print (p < 1e9) ? "ok" : "OVER 1 s" }')"
[ "$verdict" = ok ] || failed=1
printf '\nwhole corpus (%s): %s entries, %s not loaded, %s per pass  %s\n' \
  "${dirs[*]}" "$(field entries "$out")" "$(field failed "$out")" \
  "$(ms "$pass_ns")" "$verdict"
exit "$failed"
