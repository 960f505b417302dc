#!/usr/bin/env python3
"""Measures zolttest against its references and prints the comparison table.

Called by bench/run.sh once everything is built:

    measure.py --build BUILD_DIR --source SOURCE_DIR [--quick] [--only NAME ...]

Every figure is measured against its reference in the same run: the two
programs take turns (the order flips on every repetition) and each side's
figure is the median of its repetitions. Standard output of every measured
program goes to /dev/null, the same way for both sides.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

DEVNULL = "/dev/null"


class Sample:
    __slots__ = ("wall", "cpu", "rss_kib")

    def __init__(self, wall, cpu, rss_kib):
        self.wall = wall
        self.cpu = cpu
        self.rss_kib = rss_kib


def clean_env():
    """The environment for every measured program: no harness settings."""
    env = dict(os.environ)
    for k in list(env):
        if k.startswith("ZOLT_") or k.startswith("GTEST_") or k.startswith("__ZOLT"):
            del env[k]
    return env


ENV = clean_env()


LAUNCH = None  # bench/launch in the build directory, set by main()


def run_once(argv, stdout=DEVNULL):
    """Runs argv through the launcher, stdout redirected; returns its wall
    time, CPU time and peak RSS."""
    r = subprocess.run([LAUNCH, stdout] + argv, env=ENV, stdout=subprocess.PIPE,
                       text=True, check=False)
    fields = r.stdout.split()
    if r.returncode != 0 or len(fields) != 4:
        sys.exit(f"error: could not run {' '.join(argv)}")
    code, wall_ns, cpu_ns, rss_kib = (int(x) for x in fields)
    if code != 0:
        sys.exit(f"error: {' '.join(argv)} exited with {code}")
    return Sample(wall_ns / 1e9, cpu_ns / 1e9, rss_kib)


def side_by_side(*cmds, reps, warmup=1):
    """Runs every command `reps` times, taking turns in an order that rotates
    on every repetition, after `warmup` unrecorded runs of each. Returns one
    list of samples per command."""
    for _ in range(warmup):
        for c in cmds:
            run_once(c)
    t0, i0 = cpu_times()
    own0 = own_cpu()
    start = time.perf_counter()
    samples = [[] for _ in cmds]
    n = len(cmds)
    for i in range(reps):
        order = list(range(n))
        order = order[i % n:] + order[:i % n]
        if (i // n) % 2 == 1:
            order.reverse()
        for k in order:
            samples[k].append(run_once(cmds[k]))
    report_other_work(t0, i0, start, own_cpu() - own0)
    return samples


def own_cpu():
    """CPU time of this script and of everything it ran and waited for."""
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


def report_other_work(t0, i0, start, our_cpu):
    """Prints how much of the machine other processes used while we measured:
    all busy time less what this script and its children used."""
    t1, i1 = cpu_times()
    wall = time.perf_counter() - start
    hz = os.sysconf("SC_CLK_TCK")
    busy = ((t1 - t0) - (i1 - i0)) / hz
    other = max(0.0, busy - our_cpu) / (wall * len(os.sched_getaffinity(0)))
    if other > 0.05:
        print(f"    warning: other work took {other * 100:.0f}% of the machine "
              f"while this figure was measured", flush=True)
        QUIET.append(False)


def cpu_times():
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    idle = v[3] + v[4]  # idle and iowait
    return sum(v[:8]), idle


def busy_fraction(interval=0.5):
    """The share of all processors that was busy during `interval`."""
    t0, i0 = cpu_times()
    time.sleep(interval)
    t1, i1 = cpu_times()
    return 1.0 - (i1 - i0) / max(1, t1 - t0)


def wait_for_quiet(max_wait=30.0, threshold=0.10):
    """Waits, up to max_wait seconds, until other work leaves the processors
    nearly idle; the figures are wall-clock times and suffer from it."""
    deadline = time.monotonic() + max_wait
    busy = busy_fraction()
    while busy > threshold and time.monotonic() < deadline:
        busy = busy_fraction()
    if busy > threshold:
        print(f"    warning: the machine is {busy * 100:.0f}% busy with other work",
              flush=True)
        QUIET.append(False)
    return busy


QUIET = []  # False for every figure that started on a busy machine


def med(samples, field):
    return statistics.median(getattr(s, field) for s in samples)


def spread(samples, field, scale):
    v = sorted(getattr(s, field) * scale for s in samples)
    return v[0], v[-1]


class Table:
    def __init__(self):
        self.rows = []
        self.notes = []

    def add(self, figure, ours, ref, ratio, target, holds):
        self.rows.append((figure, ours, ref, f"{ratio:.3f}", target,
                          "holds" if holds else "DOES NOT HOLD"))

    def print(self):
        head = ("figure", "ours", "reference", "ratio", "target", "verdict")
        rows = [head] + self.rows
        widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
        line = "  ".join("-" * w for w in widths)
        print()
        for n, r in enumerate(rows):
            print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
            if n == 0:
                print(line)
        print()


def detail(label, samples, field="wall", unit="ms", scale=1000.0):
    lo, hi = spread(samples, field, scale)
    cpu = med(samples, "cpu") * 1000.0
    print(f"    {label:<34} median {med(samples, field) * scale:9.1f} {unit}"
          f"   range {lo:.1f}..{hi:.1f}   cpu {cpu:8.1f} ms"
          f"   rss {med(samples, 'rss_kib'):8.0f} KiB", flush=True)


def ms(x):
    return f"{x * 1000.0:.1f} ms"


# --- the figures -----------------------------------------------------------


def fig_threads(cfg, table, count, reps):
    ours = [cfg.zolt_suite, "trivial", str(count)]
    floor = [cfg.thread_floor, "--in-flight", str(cfg.threads), str(count)]
    # The harness writes each result line in three flushed pieces; the floor
    # that does the same shows what those writes cost.
    floor_w = [cfg.thread_floor, "--in-flight", str(cfg.threads),
               "--writes-per-test", "3", str(count)]
    print(f"  thread per test, {count} trivial tests, {reps} runs each:", flush=True)
    wait_for_quiet()
    so, sf, sw = side_by_side(ours, floor, floor_w, reps=reps)
    detail("zolttest (default threads)", so)
    detail(f"floor ({cfg.threads} in flight)", sf)
    detail("floor, 3 writes per line", sw)
    o, f = med(so, "wall"), med(sf, "wall")
    table.add(f"thread per test, {count} tests", ms(o), ms(f) + " floor",
              o / f, "<= 1.2", o / f <= 1.2)
    table.notes.append(
        f"thread per test, {count}: {o / count * 1e6:.1f} us per test, floor "
        f"{f / count * 1e6:.1f} us ({med(sw, 'wall') / count * 1e6:.1f} us with 3 writes "
        f"per line); CPU {med(so, 'cpu') * 1000:.0f} ms vs {med(sf, 'cpu') * 1000:.0f} ms")


def fig_burn(cfg, table, reps):
    count = 1000
    ours = [cfg.zolt_suite, "burn", str(count)]
    ref = [cfg.gtest_suite, "burn", str(count)]
    # What any thread-per-test runner can reach here: the floor, same work.
    floor = [cfg.thread_floor, "--in-flight", str(cfg.threads), "--kind", "burn",
             str(count)]
    print(f"  {count} tests burning 1 ms of CPU each, {reps} runs each:", flush=True)
    wait_for_quiet()
    so, sg, sf = side_by_side(ours, ref, floor, reps=reps)
    detail("zolttest (default threads)", so)
    detail("GoogleTest (serial)", sg)
    detail(f"floor ({cfg.threads} in flight)", sf)
    o, g, f = med(so, "wall"), med(sg, "wall"), med(sf, "wall")
    speedup = g / o
    table.add(f"{count} x 1 ms CPU: speed-up", ms(o), ms(g) + " gtest",
              speedup, ">= 1.8", speedup >= 1.8)
    table.notes.append(
        f"1 ms CPU tests: the floor reaches a speed-up of {g / f:.3f} "
        f"({ms(f)}); ideal {ms(count * 1e-3 / cfg.threads)}")


def fig_sleep(cfg, table, reps):
    count, sleep_s = 200, 0.010
    ideal = count * sleep_s / cfg.threads
    ours = [cfg.zolt_suite, "sleep", str(count)]
    floor = [cfg.thread_floor, "--in-flight", str(cfg.threads), "--kind", "sleep",
             str(count)]
    print(f"  {count} tests sleeping 10 ms each, {reps} runs each:", flush=True)
    wait_for_quiet()
    so, sf = side_by_side(ours, floor, reps=reps)
    detail("zolttest (default threads)", so)
    detail(f"floor ({cfg.threads} in flight)", sf)
    o = med(so, "wall")
    table.add(f"{count} x 10 ms sleep vs ideal", ms(o),
              f"{ms(ideal)} ideal/{cfg.threads}", o / ideal, "<= 1.1",
              o / ideal <= 1.1)
    table.notes.append(
        f"10 ms sleep tests: the floor takes {ms(med(sf, 'wall'))}, "
        f"{med(sf, 'wall') / ideal:.3f} of the ideal")


def fig_startup(cfg, table, reps):
    print(f"  empty run, {reps} runs each:", flush=True)
    wait_for_quiet()
    so, sd = side_by_side([cfg.zolttest], [cfg.doctest_empty], reps=reps, warmup=5)
    detail("zolttest executable", so, unit="us", scale=1e6)
    detail("doctest, empty", sd, unit="us", scale=1e6)
    # Spawning, loading and waiting are in both figures; this is their floor.
    st = [run_once(["/bin/true"]) for _ in range(max(20, reps // 4))]
    detail("/bin/true (process floor)", st, unit="us", scale=1e6)
    o, d = med(so, "wall"), med(sd, "wall")
    table.add("start-up, empty run", f"{o * 1e6:.0f} us", f"{d * 1e6:.0f} us doctest",
              o / d, "<= 1.0", o <= d)


def fig_list(cfg, table, reps):
    count = 10000
    ours = [cfg.zolt_suite, "trivial", str(count), "--list"]
    ref = [cfg.gtest_suite, "trivial", str(count), "--gtest_list_tests"]
    print(f"  listing {count} tests, {reps} runs each:", flush=True)
    wait_for_quiet()
    so, sg = side_by_side(ours, ref, reps=reps)
    detail("zolttest --list", so)
    detail("GoogleTest --gtest_list_tests", sg)
    o, g = med(so, "wall"), med(sg, "wall")
    table.add(f"--list, {count} tests", ms(o), ms(g) + " gtest", o / g,
              "<= 1.0", o <= g)


def fig_rss(cfg, table, reps):
    count = 10000
    ours = [cfg.zolt_suite, "trivial", str(count)]
    ref = [cfg.gtest_suite, "trivial", str(count)]
    print(f"  peak memory running {count} trivial tests, {reps} runs each:", flush=True)
    wait_for_quiet()
    so, sg = side_by_side(ours, ref, reps=reps)
    detail("zolttest", so)
    detail("GoogleTest", sg)
    o, g = med(so, "rss_kib"), med(sg, "rss_kib")
    table.add(f"max RSS, {count} tests", f"{o / 1024:.1f} MiB",
              f"{g / 1024:.1f} MiB gtest", o / g, "<= 1.5", o / g <= 1.5)


def write_compile_units(dirname, count):
    zolt = os.path.join(dirname, "zolt_tests.cpp")
    doct = os.path.join(dirname, "doctest_tests.cpp")
    with open(zolt, "w") as f:
        f.write("#include <zolt/test.hpp>\n\n")
        for i in range(count):
            f.write(f"ZOLT_TEST(t{i:03d}) {{ ZOLT_ASSERT_EQ({i} + 1, {i + 1}); }}\n")
    with open(doct, "w") as f:
        f.write("#include <doctest/doctest.h>\n\n")
        for i in range(count):
            f.write(f'TEST_CASE("t{i:03d}") {{ CHECK_EQ({i} + 1, {i + 1}); }}\n')
    return zolt, doct


def fig_compile(cfg, table, reps, compiler, label):
    count = 100
    workdir = os.path.join(cfg.build, "bench", "compile")
    os.makedirs(workdir, exist_ok=True)
    zolt, doct = write_compile_units(workdir, count)
    flags = ["-std=c++20", "-O0", "-Wall", "-Wextra", "-Wpedantic",
             "-I", os.path.join(cfg.source, "include")]
    ours = [compiler] + flags + ["-c", zolt, "-o", os.path.join(workdir, "zolt.o")]
    ref = [compiler] + flags + ["-c", doct, "-o", os.path.join(workdir, "doctest.o")]
    print(f"  compiling {count} tests at -O0 with {label}, {reps} runs each:", flush=True)
    wait_for_quiet()
    so, sd = side_by_side(ours, ref, reps=reps)
    detail("ZOLT_TEST + ZOLT_ASSERT_EQ", so)
    detail("doctest TEST_CASE + CHECK_EQ", sd)
    o, d = med(so, "wall"), med(sd, "wall")
    table.add(f"compile {count} tests, {label}", ms(o), ms(d) + " doctest",
              o / d, "<= 1.0", o <= d)
    table.notes.append(
        f"compile, {label}: CPU {med(so, 'cpu') * 1000:.0f} ms vs "
        f"{med(sd, 'cpu') * 1000:.0f} ms (ratio {med(so, 'cpu') / med(sd, 'cpu'):.3f})")


# --- the run ---------------------------------------------------------------


FIGURES = ("threads", "parallel", "startup", "list", "rss", "compile")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="the build directory")
    p.add_argument("--source", required=True, help="the source directory")
    p.add_argument("--cxx", default="c++", help="compiler for the compile figure")
    p.add_argument("--quick", action="store_true", help="fewer repetitions")
    p.add_argument("--only", action="append", choices=FIGURES,
                   help="measure only these figures (repeatable)")
    cfg = p.parse_args()
    only = set(cfg.only or FIGURES)

    bench_dir = os.path.join(cfg.build, "bench")
    cfg.zolt_suite = os.path.join(bench_dir, "zolt_suite")
    cfg.gtest_suite = os.path.join(bench_dir, "gtest_suite")
    cfg.thread_floor = os.path.join(bench_dir, "thread_floor")
    cfg.doctest_empty = os.path.join(bench_dir, "doctest_empty")
    cfg.zolttest = os.path.join(cfg.build, "zolttest")
    global LAUNCH
    LAUNCH = os.path.join(bench_dir, "launch")
    for prog in (cfg.zolt_suite, cfg.gtest_suite, cfg.thread_floor,
                 cfg.doctest_empty, cfg.zolttest, LAUNCH):
        if not os.access(prog, os.X_OK):
            sys.exit(f"error: {prog} is missing; build with -DZOLT_BUILD_BENCH=ON")
    # The harness's default thread count: the processors this process may use.
    cfg.threads = len(os.sched_getaffinity(0))

    q = cfg.quick
    print(f"machine: {os.cpu_count()} processors, {cfg.threads} available; "
          f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print("medians of alternating runs; times are wall clock\n", flush=True)

    table = Table()
    start = time.perf_counter()
    if "threads" in only:
        fig_threads(cfg, table, 10000, 3 if q else 11)
        fig_threads(cfg, table, 100000, 1 if q else 5)
    if "parallel" in only:
        fig_burn(cfg, table, 3 if q else 7)
        fig_sleep(cfg, table, 3 if q else 5)
    if "startup" in only:
        fig_startup(cfg, table, 100 if q else 500)
    if "list" in only:
        fig_list(cfg, table, 5 if q else 11)
    if "rss" in only:
        fig_rss(cfg, table, 3 if q else 5)
    if "compile" in only:
        fig_compile(cfg, table, 3 if q else 7, cfg.cxx, os.path.basename(cfg.cxx))
        clang = shutil.which("clang++")
        if clang and os.path.basename(cfg.cxx) not in ("clang++", "clang++-14"):
            fig_compile(cfg, table, 3 if q else 7, clang, "clang++")

    table.print()
    if QUIET and not all(QUIET):
        print("  warning: other work kept the machine busy during some figures;"
              " run again when it is idle\n")
    for n in table.notes:
        print(f"  {n}")
    print(f"\nmeasured in {time.perf_counter() - start:.0f} s; load average now "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
