#!/usr/bin/env python3
"""Measures zolttest against its references and prints the comparison table.

Called by bench/run.sh once everything is built:

    measure.py --build BUILD_DIR --source SOURCE_DIR [--cxx COMPILER]
               [--quick] [--only FIGURE ...]

Every figure is measured against its reference in the same run: the programs
take turns (the order rotates on every repetition) and each side's figure is
the median of its repetitions. Standard output of every measured program goes
to /dev/null, the same way for every side. Each run goes through bench/launch,
which times it and reads its peak RSS.

The machine may be shared. Before each figure the script waits for the
processors to go quiet, and while it measures it counts the processor time
that neither it nor its children used; a figure that other work disturbed is
measured again, and the least disturbed attempt is kept and marked.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

DEVNULL = "/dev/null"
PIPE = "|"  # bench/launch's word for a pipe it reads to the end
DISTURBED = 0.05  # share of the machine other work may take during a figure


class Sample:
    __slots__ = ("wall", "cpu", "rss_kib")

    def __init__(self, wall, cpu, rss_kib):
        self.wall = wall
        self.cpu = cpu
        self.rss_kib = rss_kib


def clean_env():
    """The environment for every measured program: no runner settings."""
    env = dict(os.environ)
    for k in list(env):
        if k.startswith(("ZOLT_", "__ZOLT", "GTEST_")):
            del env[k]
    return env


ENV = clean_env()
LAUNCH = None  # bench/launch in the build directory, set by main()


# Commands that fail their run on purpose say so with this first word.
FAILS = "fails:"


def run_once(argv, stdout=DEVNULL):
    """Runs argv through the launcher with stdout redirected; returns its
    wall time, CPU time and peak RSS. A command that starts with FAILS must
    end with status 101, any other with 0."""
    expected = 0
    if argv and argv[0] == FAILS:
        argv, expected = argv[1:], 101
    r = subprocess.run([LAUNCH, stdout] + argv, env=ENV, stdout=subprocess.PIPE,
                       text=True, check=False)
    fields = r.stdout.split()
    if r.returncode != 0 or len(fields) != 4:
        sys.exit(f"error: could not run {' '.join(argv)}")
    code, wall_ns, cpu_ns, rss_kib = (int(x) for x in fields)
    if code != expected:
        sys.exit(f"error: {' '.join(argv)} exited with {code}")
    return Sample(wall_ns / 1e9, cpu_ns / 1e9, rss_kib)


# --- other work on the machine ----------------------------------------------


def cpu_ticks():
    """(all ticks, idle ticks) of the whole machine so far; steal counts as
    busy, since another guest had the processor."""
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    return sum(v[:8]), v[3] + v[4]


def own_cpu():
    """CPU seconds of this script and of everything it ran and waited for."""
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


class OtherWork:
    """Measures the share of the machine that other processes took between
    start() and share()."""

    def start(self):
        self.ticks = cpu_ticks()
        self.own = own_cpu()
        self.wall = time.perf_counter()
        return self

    def share(self):
        (t1, i1), (t0, i0) = cpu_ticks(), self.ticks
        busy = ((t1 - t0) - (i1 - i0)) / os.sysconf("SC_CLK_TCK")
        wall = time.perf_counter() - self.wall
        others = busy - (own_cpu() - self.own)
        return max(0.0, others) / (wall * len(os.sched_getaffinity(0)))


FIGURE_DISTURBANCE = []  # other work's share during each side_by_side call
# Waiting for quiet and measuring again stop once the run has taken this long,
# so that a busy machine still gets its table in about ten minutes.
PATIENCE_UNTIL = time.monotonic() + 360.0


def wait_for_quiet(max_wait=20.0):
    """Waits up to max_wait seconds for other work to leave the processors."""
    deadline = min(time.monotonic() + max_wait, PATIENCE_UNTIL)
    while True:
        w = OtherWork().start()
        time.sleep(0.5)
        busy = w.share()
        if busy <= DISTURBED or time.monotonic() >= deadline:
            break
    if busy > DISTURBED:
        print(f"    the machine is {busy * 100:.0f}% busy with other work; "
              "measuring anyway", flush=True)


def side_by_side(*cmds, reps, warmup=1, stdout=DEVNULL):
    """Runs every command `reps` times, taking turns in an order that rotates
    on every repetition, after `warmup` unrecorded runs of each. Returns one
    list of samples per command. `stdout` is a path, or PIPE for a pipe that
    the launcher drains."""
    for _ in range(warmup):
        for c in cmds:
            run_once(c, stdout)
    other = OtherWork().start()
    samples = [[] for _ in cmds]
    n = len(cmds)
    for i in range(reps):
        order = list(range(n))
        order = order[i % n:] + order[:i % n]
        if (i // n) % 2 == 1:
            order.reverse()
        for k in order:
            samples[k].append(run_once(cmds[k], stdout))
    FIGURE_DISTURBANCE.append(other.share())
    return samples


# --- reporting ---------------------------------------------------------------


def med(samples, field):
    return statistics.median(getattr(s, field) for s in samples)


def detail(label, samples, unit="ms", scale=1000.0):
    v = sorted(s.wall * scale for s in samples)
    print(f"    {label:<30} median {med(samples, 'wall') * scale:9.1f} {unit}"
          f"   range {v[0]:.1f}..{v[-1]:.1f}"
          f"   cpu {med(samples, 'cpu') * 1000:8.1f} ms"
          f"   max rss {med(samples, 'rss_kib'):7.0f} KiB", flush=True)


def ms(x):
    return f"{x * 1000.0:.1f} ms"


class Table:
    def __init__(self):
        self.rows = []
        self.notes = []

    def add(self, figure, ours, ref, ratio, target, holds):
        self.rows.append([figure, ours, ref, f"{ratio:.3f}", target,
                          "holds" if holds else "DOES NOT HOLD"])

    def info(self, figure, ours, ref, ratio):
        """A comparison shown for reference, with no target."""
        self.rows.append([figure, ours, ref, f"{ratio:.3f}", "-", "-"])

    def extend(self, other, disturbed):
        for r in other.rows:
            if disturbed:
                r[5] += f" (busy: {disturbed * 100:.0f}% other work)"
            self.rows.append(r)
        self.notes += other.notes

    def print(self):
        head = ["figure", "ours", "reference", "ratio", "target", "verdict"]
        rows = [head] + self.rows
        widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
        print()
        for n, r in enumerate(rows):
            print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
            if n == 0:
                print("  ".join("-" * w for w in widths))
        print()


# --- the figures -------------------------------------------------------------


def fresh_threads(argv):
    """The command with every test on a new thread of its own."""
    return ["/usr/bin/env", "ZOLT_TEST_FRESH_THREADS=1"] + argv


def fig_threads(cfg, table, count, reps):
    print(f"  {count} trivial tests, {reps} runs each:", flush=True)
    ours = [cfg.zolt_suite, "trivial", str(count)]
    fresh = fresh_threads([cfg.zolt_suite, "trivial", str(count)])
    ref = [cfg.gtest_suite, "trivial", str(count)]
    doct = [cfg.doctest_suite, "trivial", str(count)]
    floor = [cfg.thread_floor, "--in-flight", str(cfg.threads), str(count)]
    # The runs that start a thread per test take turns apart from the
    # others: the system's cleanup after thousands of ended threads runs on
    # into whatever runs next, and would count against the run beside them.
    so, sg, sd = side_by_side(ours, ref, doct, reps=reps)
    threaded = [fresh, floor]
    if cfg.before:
        threaded.append(["/usr/bin/env", cfg.before, "trivial", str(count)])
    samples = side_by_side(*threaded, reps=reps)
    sf, sl = samples[:2]
    detail("zolttest (default threads)", so)
    detail("ZOLT_TEST_FRESH_THREADS=1", sf)
    detail("GoogleTest (serial)", sg)
    detail("doctest (serial)", sd)
    detail("floor: a thread per test", sl)
    o, f, g, d, fl = (med(x, "wall") for x in (so, sf, sg, sd, sl))
    table.add(f"{count} trivial tests", ms(o), ms(g) + " gtest", o / g,
              "<= 1.0", o <= g)
    table.info(f"{count} trivial tests vs doctest", ms(o), ms(d) + " doctest",
               o / d)
    table.add(f"{count} tests, fresh threads", ms(f),
              ms(fl) + " floor", f / fl, "<= 1.2", f / fl <= 1.2)
    if cfg.before:
        sb = samples[2]
        detail("before: a new thread per test", sb)
        b = med(sb, "wall")
        table.add(f"{count} tests, fresh threads vs before", ms(f),
                  ms(b) + " before", f / b, "<= 1.05", f / b <= 1.05)
    us = 1e6 / count
    table.notes.append(
        f"{count} trivial tests, per test: reused threads {o * us:.1f} us wall, "
        f"{med(so, 'cpu') * us:.1f} us CPU; fresh threads {f * us:.1f} us wall, "
        f"{med(sf, 'cpu') * us:.1f} us CPU; GoogleTest {g * us:.1f} us wall, "
        f"{med(sg, 'cpu') * us:.1f} us CPU; doctest {d * us:.1f} us wall, "
        f"{med(sd, 'cpu') * us:.1f} us CPU; floor {fl * us:.1f} us wall")


def fig_serial(cfg, table, count, reps):
    print(f"  {count} trivial tests on one test thread, {reps} runs each:",
          flush=True)
    one = ["/usr/bin/env", "ZOLT_TEST_THREADS=1"]
    ours = one + [cfg.zolt_suite, "trivial", str(count)]
    ours_in = one + ["ZOLT_TEST_ISOLATE=0", cfg.zolt_suite, "trivial",
                     str(count)]
    ref = ["/usr/bin/env", cfg.gtest_suite, "trivial", str(count)]
    so, si, sg = side_by_side(ours, ours_in, ref, reps=reps)
    detail("ZOLT_TEST_THREADS=1", so)
    detail("ZOLT_TEST_THREADS=1, one process", si)
    detail("GoogleTest (serial)", sg)
    o, i, g = (med(x, "wall") for x in (so, si, sg))
    table.info(f"{count} trivial tests, one thread", ms(o), ms(g) + " gtest",
               o / g)
    table.info(f"{count} trivial tests, one thread, one process", ms(i),
               ms(g) + " gtest", i / g)


def fig_burn(cfg, table, reps):
    count = 1000
    print(f"  {count} tests burning 1 ms of CPU each, {reps} runs each:", flush=True)
    ours = [cfg.zolt_suite, "burn", str(count)]
    ref = [cfg.gtest_suite, "burn", str(count)]
    doct = [cfg.doctest_suite, "burn", str(count)]
    # What any runner with a thread per test can reach here: the floor.
    floor = [cfg.thread_floor, "--in-flight", str(cfg.threads), "--kind", "burn",
             str(count)]
    so, sg, sd, sf = side_by_side(ours, ref, doct, floor, reps=reps)
    detail("zolttest (default threads)", so)
    detail("GoogleTest (serial)", sg)
    detail("doctest (serial)", sd)
    detail(f"floor ({cfg.threads} in flight)", sf)
    o, g, d, f = (med(x, "wall") for x in (so, sg, sd, sf))
    table.add(f"{count} x 1 ms CPU: speed-up", ms(o), ms(g) + " gtest", g / o,
              ">= 1.9", g / o >= 1.9)
    table.info(f"{count} x 1 ms CPU: speed-up vs doctest", ms(o),
               ms(d) + " doctest", d / o)
    table.notes.append(
        f"1 ms CPU tests: the floor's speed-up is {g / f:.3f} ({ms(f)}); "
        f"perfect use of {cfg.threads} processors would take "
        f"{ms(count * 1e-3 / cfg.threads)}")


def fig_sleep(cfg, table, reps):
    count, sleep_s = 200, 0.010
    ideal = count * sleep_s / cfg.threads
    print(f"  {count} tests sleeping 10 ms each, {reps} runs each:", flush=True)
    ours = [cfg.zolt_suite, "sleep", str(count)]
    floor = [cfg.thread_floor, "--in-flight", str(cfg.threads), "--kind", "sleep",
             str(count)]
    so, sf = side_by_side(ours, floor, reps=reps)
    detail("zolttest (default threads)", so)
    detail(f"floor ({cfg.threads} in flight)", sf)
    o = med(so, "wall")
    table.add(f"{count} x 10 ms sleep vs ideal", ms(o),
              f"{ms(ideal)} ideal ({cfg.threads} threads)", o / ideal, "<= 1.05",
              o / ideal <= 1.05)
    table.notes.append(
        f"10 ms sleep tests: the floor takes {ms(med(sf, 'wall'))}, "
        f"{med(sf, 'wall') / ideal:.3f} of the ideal")


def fig_startup(cfg, table, reps):
    print(f"  empty run, {reps} runs each:", flush=True)
    # /bin/true takes turns too: spawning, loading and waiting are in both
    # figures, and this is their floor.
    cmds = [[cfg.zolttest], [cfg.doctest_empty], ["/bin/true"]]
    if cfg.before_zolttest:
        cmds.append([cfg.before_zolttest])
    samples = side_by_side(*cmds, reps=reps, warmup=5)
    so, sd, st = samples[:3]
    detail("zolttest executable", so, unit="us", scale=1e6)
    detail("doctest, empty", sd, unit="us", scale=1e6)
    detail("/bin/true", st, unit="us", scale=1e6)
    o, d, t = med(so, "wall"), med(sd, "wall"), med(st, "wall")
    table.add("start-up, empty run", f"{o * 1e6:.0f} us",
              f"{d * 1e6:.0f} us doctest", o / d, "<= 1.0", o <= d)
    if cfg.before_zolttest:
        detail("before", samples[3], unit="us", scale=1e6)
        b = med(samples[3], "wall")
        table.add("start-up vs before", f"{o * 1e6:.0f} us",
                  f"{b * 1e6:.0f} us before", o / b, "<= 1.05", o / b <= 1.05)
    table.notes.append(
        f"start-up: above /bin/true, zolttest takes {(o - t) * 1e6:.0f} us and "
        f"doctest {(d - t) * 1e6:.0f} us")


def fig_list(cfg, table, reps):
    count = 10000
    print(f"  listing {count} tests, {reps} runs each:", flush=True)
    # Tests registered statically, as users write them.
    for label, stdout in (("/dev/null", DEVNULL), ("a pipe", PIPE)):
        ours = [cfg.static_zolt, "--list"]
        ref = [cfg.static_gtest, "--gtest_list_tests"]
        cmds = [ours, ref]
        if cfg.before_static:
            cmds.append([cfg.before_static, "--list"])
        samples = side_by_side(*cmds, reps=reps, stdout=stdout)
        so, sg = samples[:2]
        detail(f"zolttest --list > {label}", so)
        detail(f"GoogleTest > {label}", sg)
        o, g = med(so, "wall"), med(sg, "wall")
        table.add(f"--list, {count} static tests > {label}", ms(o),
                  ms(g) + " gtest", o / g, "<= 1.0", o <= g)
        if cfg.before_static:
            detail(f"before --list > {label}", samples[2])
            b = med(samples[2], "wall")
            table.add(f"--list > {label} vs before", ms(o), ms(b) + " before",
                      o / b, "<= 1.05", o / b <= 1.05)
    # Tests made at run time, the way the other figures make them.
    ours = [cfg.zolt_suite, "trivial", str(count), "--list"]
    ref = [cfg.gtest_suite, "trivial", str(count), "--gtest_list_tests"]
    so, sg = side_by_side(ours, ref, reps=reps)
    detail("zolttest --list (run-time)", so)
    detail("GoogleTest (run-time)", sg)
    o, g = med(so, "wall"), med(sg, "wall")
    table.add(f"--list, {count} run-time tests", ms(o), ms(g) + " gtest", o / g,
              "<= 1.0", o <= g)


def write_discovery_inputs(cfg, count):
    """What each discovery script needs to list a generated suite of `count`
    trivial tests: the commands that run zolttest's and CMake's
    GoogleTest discovery, in a directory of their own."""
    work = os.path.join(cfg.build, "discovery")
    os.makedirs(work, exist_ok=True)
    commands = []
    for side, suite in (("zolt", cfg.zolt_suite), ("gtest", cfg.gtest_suite)):
        # The suites take their kind and count first: a script passes them.
        program = os.path.join(work, side + "_program")
        with open(program, "w") as f:
            f.write('#!/bin/sh\nexec %s trivial %d "$@"\n' % (suite, count))
        os.chmod(program, 0o755)
        commands.append(program)
    zolt_args = os.path.join(work, "zolt_args.cmake")
    with open(zolt_args, "w") as f:
        for name, value in (("TEST_EXECUTABLE", commands[0]),
                            ("TEST_WORKING_DIR", work),
                            ("TEST_LIST", "tests"),
                            ("TEST_DISCOVERY_TIMEOUT", "60"),
                            ("CTEST_FILE", os.path.join(work, "zolt_tests.cmake"))):
            f.write("set(%s [==[%s]==])\n" % (name, value))
    cmake = shutil.which("cmake")
    where = os.path.join(work, "cmake_root.cmake")
    with open(where, "w") as f:
        f.write('message("${CMAKE_ROOT}")\n')
    modules = os.path.join(subprocess.run(
        [cmake, "-P", where], capture_output=True, text=True).stderr.strip(),
        "Modules")
    ours = [cmake, "-D", "ZOLTTEST_ARGS_FILE=" + zolt_args, "-P",
            os.path.join(cfg.source, "cmake", "zolttestAddTests.cmake")]
    ref = [cmake, "-D", "TEST_EXECUTABLE=" + commands[1],
           "-D", "TEST_WORKING_DIR=" + work, "-D", "TEST_LIST=tests",
           "-D", "TEST_DISCOVERY_TIMEOUT=60",
           "-D", "CTEST_FILE=" + os.path.join(work, "gtest_tests.cmake"),
           "-P", os.path.join(modules, "GoogleTestAddTests.cmake")]
    return ours, ref


def fig_discovery(cfg, table, reps):
    count = 10000
    print(f"  CTest discovery of {count} tests (listing the program, writing "
          f"the CTest file), {reps} runs each:", flush=True)
    ours, ref = write_discovery_inputs(cfg, count)
    so, sg = side_by_side(ours, ref, reps=reps)
    detail("zolttest_discover_tests", so)
    detail("gtest_discover_tests", sg)
    o, g = med(so, "wall"), med(sg, "wall")
    table.add(f"CTest discovery, {count} tests", ms(o), ms(g) + " gtest",
              o / g, "<= 1 s", o <= 1.0)


def fig_rss(cfg, table, reps):
    count = 10000
    print(f"  peak memory running {count} trivial tests, {reps} runs each:",
          flush=True)
    ours = [cfg.zolt_suite, "trivial", str(count)]
    ref = [cfg.gtest_suite, "trivial", str(count)]
    # The same programs with no tests: what the memory is above.
    ours0 = [cfg.zolt_suite, "trivial", "0"]
    ref0 = [cfg.gtest_suite, "trivial", "0"]
    so, sg, so0, sg0 = side_by_side(ours, ref, ours0, ref0, reps=reps)
    detail("zolttest", so)
    detail("GoogleTest", sg)
    o, g = med(so, "rss_kib"), med(sg, "rss_kib")
    o0, g0 = med(so0, "rss_kib"), med(sg0, "rss_kib")
    table.add(f"max RSS, {count} tests", f"{o / 1024:.1f} MiB",
              f"{g / 1024:.1f} MiB gtest", o / g, "<= 1.5", o / g <= 1.5)
    table.notes.append(
        f"max RSS: with no tests zolttest {o0 / 1024:.1f} MiB, GoogleTest "
        f"{g0 / 1024:.1f} MiB; per test {(o - o0) * 1024 / count:.0f} B vs "
        f"{(g - g0) * 1024 / count:.0f} B")


def in_process(argv):
    """The command with tests run in the harness's own process. Both sides
    of a comparison start through env, so that both pay for it."""
    return ["/usr/bin/env", "ZOLT_TEST_ISOLATE=0"] + argv


def isolated(argv):
    return ["/usr/bin/env"] + argv


def fig_isolation(cfg, table, count, reps):
    print(f"  {count} trivial tests, isolated and in one process, {reps} runs "
          "each:", flush=True)
    suite = [cfg.zolt_suite, "trivial", str(count)]
    si, sp = side_by_side(isolated(suite), in_process(suite), reps=reps)
    detail("isolated (default)", si)
    detail("ZOLT_TEST_ISOLATE=0", sp)
    i, p = med(si, "wall"), med(sp, "wall")
    table.add(f"isolation, {count} tests", ms(i), ms(p) + " one process",
              i / p, "<= 1.10", i / p <= 1.10)
    table.notes.append(
        f"isolation, {count} tests: CPU {med(si, 'cpu') * 1000:.0f} ms isolated "
        f"vs {med(sp, 'cpu') * 1000:.0f} ms in one process")


def fig_recovery(cfg, table, reps):
    count = 1000
    print(f"  {count} tests of which every tenth crashes, {reps} runs each:",
          flush=True)
    crash = [FAILS] + isolated([cfg.zolt_suite, "crash", str(count)])
    passing = isolated([cfg.zolt_suite, "trivial", str(count)])
    # Starting a worker: one test isolated, less one test in one process.
    one = isolated([cfg.zolt_suite, "trivial", "1"])
    one_in = in_process([cfg.zolt_suite, "trivial", "1"])
    sc, sp, so, si = side_by_side(crash, passing, one, one_in, reps=reps)
    detail("every tenth crashes", sc)
    detail("all pass", sp)
    detail("1 test, isolated", so)
    detail("1 test, one process", si)
    c, p = med(sc, "wall"), med(sp, "wall")
    start = max(0.0, med(so, "wall") - med(si, "wall"))
    budget = 1.5 * (p + 100 * start)
    table.add(f"recovery, {count} tests, 100 crash", ms(c),
              f"{ms(budget)} = 1.5 x ({ms(p)} + 100 x {start * 1e6:.0f} us)",
              c / budget, "<= 1.0", c <= budget)
    table.notes.append(
        f"recovery: starting a worker costs {start * 1e6:.0f} us; each crash "
        f"costs {(c - p) / 100 * 1e6:.0f} us over a passing test")


def fig_reports(cfg, table, count, reps):
    print(f"  {count} trivial tests with a JUnit file, and one shard of four, "
          f"{reps} runs each:", flush=True)
    suite = [cfg.zolt_suite, "trivial", str(count)]
    junit = os.path.join(cfg.build, "bench", "report.xml")
    plain = ["/usr/bin/env"] + suite
    with_file = ["/usr/bin/env", f"ZOLT_TEST_JUNIT_FILE={junit}"] + suite
    shard = ["/usr/bin/env", "TEST_TOTAL_SHARDS=4", "TEST_SHARD_INDEX=1"] + suite
    # Start-up of the same program, making all its tests and running none.
    empty = ["/usr/bin/env"] + suite + ["--exact", "no_such_test"]
    sp, sj, ss, se = side_by_side(plain, with_file, shard, empty, reps=reps)
    detail("pretty", sp)
    detail("pretty + JUnit file", sj)
    detail("shard 1 of 4", ss)
    detail("start-up: every test made, none run", se)
    p, j, sh, e = (med(x, "wall") for x in (sp, sj, ss, se))
    table.add(f"JUnit file, {count} tests", ms(j), ms(p) + " pretty", j / p,
              "<= 1.2", j / p <= 1.2)
    share = (sh - e) / ((p - e) / 4)
    table.add(f"shard 1/4 of {count} tests", ms(sh),
              f"{ms((p - e) / 4)} = (whole - start-up) / 4", share,
              "<= 1.1", share <= 1.1)


def fig_repeat(cfg, table, count, rounds, reps):
    """A flake hunt: the selection run `rounds` times in one worker
    (ZOLT_TEST_REPEAT), against one round of the same program."""
    print(f"  {count} trivial tests, {rounds} rounds and one, {reps} runs each:",
          flush=True)
    suite = [cfg.zolt_suite, "trivial", str(count)]
    once = ["/usr/bin/env"] + suite
    repeated = ["/usr/bin/env", f"ZOLT_TEST_REPEAT={rounds}"] + suite
    so, sr = side_by_side(once, repeated, reps=reps)
    detail("one round", so)
    detail(f"ZOLT_TEST_REPEAT={rounds}", sr)
    o, r = med(so, "wall"), med(sr, "wall")
    table.add(f"{rounds} rounds of {count} tests", ms(r),
              f"{ms(o)} one round", r / o, f"<= {rounds * 1.05:.1f}",
              r / o <= rounds * 1.05)
    for label, env in (("in one process", "ZOLT_TEST_ISOLATE=0"),):
        so, sr = side_by_side(["/usr/bin/env", env] + suite,
                              ["/usr/bin/env", env,
                               f"ZOLT_TEST_REPEAT={rounds}"] + suite,
                              reps=reps)
        table.notes.append(
            f"{rounds} rounds of {count} tests {label}: "
            f"{ms(med(sr, 'wall'))} against {ms(med(so, 'wall'))} for one, "
            f"{med(sr, 'wall') / med(so, 'wall'):.2f}x")


def fig_sections(cfg, table, reps):
    """A test with ten leaf sections runs its body ten times: it may cost up
    to ten times what the same test costs without them, no more."""
    count = 2000
    print(f"  {count} tests with ten checks, flat and in ten leaf sections, "
          f"{reps} runs each:", flush=True)
    for work, what in (("", "trivial body"), ("_work", "100 us of work")):
        flat = in_process([cfg.sections_suite, "flat" + work, str(count)])
        secs = in_process([cfg.sections_suite, "sections" + work, str(count)])
        sf, ss = side_by_side(flat, secs, reps=reps)
        detail(f"ten checks, {what}", sf)
        detail(f"ten leaf sections, {what}", ss)
        f, s = med(sf, "wall"), med(ss, "wall")
        table.add(f"10 leaf sections, {what}", ms(s), ms(f) + " flat",
                  s / f, "<= 10", s / f <= 10)
        table.notes.append(
            f"10 leaf sections, {what}: {s / count * 1e6:.1f} us per test, "
            f"flat {f / count * 1e6:.1f} us; CPU {med(ss, 'cpu') * 1000:.0f} ms "
            f"vs {med(sf, 'cpu') * 1000:.0f} ms")


# What one test of each compile figure holds, under zolttest and doctest:
# (what comes first, zolttest test, doctest test), the tests formatted with
# their number n (t000...) and i, j = i + 1.
COMPILE_UNITS = {
    "trivial": ("",
                "ZOLT_TEST(t{n}) {{ ZOLT_ASSERT_EQ({i} + 1, {j}); }}",
                'TEST_CASE("t{n}") {{ CHECK_EQ({i} + 1, {j}); }}'),
    "vectors": ("#include <vector>\n",
                "ZOLT_TEST(t{n}) {{ const std::vector<int> a{{{i}, 1, 2}}, "
                "b{{{i}, 1, 2}}; ZOLT_CHECK_EQ(a, b); }}",
                'TEST_CASE("t{n}") {{ const std::vector<int> a{{{i}, 1, 2}}, '
                "b{{{i}, 1, 2}}; CHECK(a == b); }}"),
    # A suite as it comes from another framework: a fixture, sections and
    # comparisons written as conditions.
    "structured": ("#include <string>\n#include <vector>\n"
                   "struct Fixture {\n"
                   "  Fixture() : values{1, 2, 3}, name(\"fixture\") {}\n"
                   "  std::vector<int> values;\n"
                   "  std::string name;\n"
                   "};\n",
                   "ZOLT_TEST_F(Fixture, t{n}) {{\n"
                   "  ZOLT_SECTION(\"size\") {{ ZOLT_CHECK(values.size() == 3u); }}\n"
                   "  ZOLT_SECTION(\"name\") {{\n"
                   "    ZOLT_CHECK(name == \"fixture\");\n"
                   "    ZOLT_CHECK(values[0] + {i} == {j});\n"
                   "  }}\n"
                   "}}",
                   "TEST_CASE_FIXTURE(Fixture, \"t{n}\") {{\n"
                   "  SUBCASE(\"size\") {{ CHECK(values.size() == 3u); }}\n"
                   "  SUBCASE(\"name\") {{\n"
                   "    CHECK(name == \"fixture\");\n"
                   "    CHECK(values[0] + {i} == {j});\n"
                   "  }}\n"
                   "}}"),
}
# What each figure measures, and how its two sides are described.
COMPILE_WHAT = {
    "trivial": ("tests", "ZOLT_TEST + ZOLT_ASSERT_EQ",
                "doctest TEST_CASE + CHECK_EQ"),
    "vectors": ("checks on vectors", "ZOLT_TEST + ZOLT_CHECK_EQ(a, b)",
                "doctest TEST_CASE + CHECK(a == b)"),
    "structured": ("fixture tests with sections",
                   "ZOLT_TEST_F + ZOLT_SECTION + ZOLT_CHECK(a == b)",
                   "doctest TEST_CASE_FIXTURE + SUBCASE + CHECK(a == b)"),
}


def write_compile_units(dirname, count, kind):
    first, ours, theirs = COMPILE_UNITS[kind]
    zolt = os.path.join(dirname, f"zolt_{kind}.cpp")
    doct = os.path.join(dirname, f"doctest_{kind}.cpp")
    for path, header, test in ((zolt, "zolt/test.hpp", ours),
                               (doct, "doctest/doctest.h", theirs)):
        with open(path, "w") as f:
            f.write(f"#include <{header}>\n" + first + "\n")
            for i in range(count):
                f.write(test.format(n=f"{i:03d}", i=i, j=i + 1) + "\n")
    return zolt, doct


def fig_compile(cfg, table, reps, compiler, label, kind):
    count = 100
    what, ours_text, theirs_text = COMPILE_WHAT[kind]
    print(f"  compiling {count} {what} at -O0 with {label}, {reps} runs each:",
          flush=True)
    workdir = os.path.join(cfg.build, "bench", "compile")
    os.makedirs(workdir, exist_ok=True)
    zolt, doct = write_compile_units(workdir, count, kind)
    flags = ["-std=c++20", "-O0", "-Wall", "-Wextra", "-Wpedantic",
             "-I", os.path.join(cfg.source, "include")]
    ours = [compiler] + flags + ["-c", zolt, "-o", os.path.join(workdir, "zolt.o")]
    ref = [compiler] + flags + ["-c", doct, "-o", os.path.join(workdir, "doctest.o")]
    so, sd = side_by_side(ours, ref, reps=reps)
    detail(ours_text, so)
    detail(theirs_text, sd)
    o, d = med(so, "wall"), med(sd, "wall")
    # A compile is the same work each time; what varies is the machine.
    # Each repetition compiles both files one after the other, so the ratio
    # within a repetition leaves out a slow spell that both met, and the
    # median of those ratios is the figure.
    paired = statistics.median(a.wall / b.wall for a, b in zip(so, sd))
    print(f"    ratio within each run: {paired:.3f} (median); "
          f"of the medians: {o / d:.3f}", flush=True)
    table.add(f"compile {count} {what}, {label}", ms(o), ms(d) + " doctest",
              paired, "<= 1.0", paired <= 1.0)


# --- the run -----------------------------------------------------------------


def compiler_label(path):
    """g++-12 for /usr/bin/c++ and the like."""
    name = os.path.basename(os.path.realpath(path))
    for key in ("clang++", "g++", "clang"):
        if key in name:
            return name[name.index(key):]
    return name


FIGURES = ("threads", "serial", "parallel", "startup", "list", "discovery",
           "rss", "compile", "isolation", "reports", "repeat", "sections")


def measure(cfg, table, fig, *args, attempts=2):
    """Measures one figure, again when other work disturbed it; keeps the
    least disturbed attempt."""
    best = None
    for attempt in range(attempts):
        wait_for_quiet()
        FIGURE_DISTURBANCE.clear()
        t = Table()
        fig(cfg, t, *args)
        other = max(FIGURE_DISTURBANCE, default=0.0)
        if best is None or other < best[0]:
            best = (other, t)
        if other <= DISTURBED or time.monotonic() > PATIENCE_UNTIL:
            break
        print(f"    other work took {other * 100:.0f}% of the machine meanwhile"
              + ("; measuring again" if attempt + 1 < attempts
                 and time.monotonic() <= PATIENCE_UNTIL else ""), flush=True)
    table.extend(best[1], best[0] if best[0] > DISTURBED else 0.0)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="the build directory")
    p.add_argument("--source", required=True, help="the source directory")
    p.add_argument("--cxx", default="c++", help="compiler for the compile figure")
    p.add_argument("--quick", action="store_true", help="fewer repetitions")
    p.add_argument("--only", action="append", choices=FIGURES,
                   help="measure only these figures (repeatable)")
    p.add_argument("--before", default=None,
                   help="a zolt_suite built from an earlier revision, to "
                        "compare a new thread per test with")
    cfg = p.parse_args()
    only = set(cfg.only or FIGURES)

    global LAUNCH
    bench_dir = os.path.join(cfg.build, "bench")
    LAUNCH = os.path.join(bench_dir, "launch")
    cfg.zolt_suite = os.path.join(bench_dir, "zolt_suite")
    cfg.sections_suite = os.path.join(bench_dir, "sections_suite")
    cfg.gtest_suite = os.path.join(bench_dir, "gtest_suite")
    cfg.thread_floor = os.path.join(bench_dir, "thread_floor")
    cfg.doctest_empty = os.path.join(bench_dir, "doctest_empty")
    cfg.doctest_suite = os.path.join(bench_dir, "doctest_suite")
    # The start-up and listing programs built beside --before, when there.
    cfg.before_zolttest = cfg.before_static = None
    if cfg.before:
        before_dir = os.path.dirname(cfg.before)
        for attr, path in (("before_zolttest",
                            os.path.join(before_dir, "..", "zolttest")),
                           ("before_static",
                            os.path.join(before_dir, "static_zolt"))):
            if os.access(path, os.X_OK):
                setattr(cfg, attr, os.path.realpath(path))
    cfg.static_zolt = os.path.join(bench_dir, "static_zolt")
    cfg.static_gtest = os.path.join(bench_dir, "static_gtest")
    cfg.zolttest = os.path.join(cfg.build, "zolttest")
    for prog in (LAUNCH, cfg.zolt_suite, cfg.sections_suite, cfg.gtest_suite,
                 cfg.thread_floor, cfg.doctest_empty, cfg.doctest_suite,
                 cfg.zolttest, cfg.static_zolt,
                 cfg.static_gtest):
        if not os.access(prog, os.X_OK):
            sys.exit(f"error: {prog} is missing; build with -DZOLT_BUILD_BENCH=ON")
    # The harness's default thread count: the processors this process may use.
    cfg.threads = len(os.sched_getaffinity(0))

    q = cfg.quick
    print(f"{os.cpu_count()} processors, {cfg.threads} available; wall-clock "
          "medians of runs that take turns\n", flush=True)
    table = Table()
    start = time.perf_counter()
    if "threads" in only:
        measure(cfg, table, fig_threads, 10000, 3 if q else 11)
        measure(cfg, table, fig_threads, 100000, 1 if q else 5)
    if "serial" in only:
        measure(cfg, table, fig_serial, 10000, 3 if q else 9)
    if "parallel" in only:
        measure(cfg, table, fig_burn, 3 if q else 7)
        measure(cfg, table, fig_sleep, 3 if q else 5)
    if "startup" in only:
        measure(cfg, table, fig_startup, 100 if q else 500)
    if "list" in only:
        measure(cfg, table, fig_list, 5 if q else 15)
    if "discovery" in only:
        measure(cfg, table, fig_discovery, 3 if q else 7)
    if "rss" in only:
        measure(cfg, table, fig_rss, 3 if q else 5)
    if "isolation" in only:
        measure(cfg, table, fig_isolation, 100000, 1 if q else 5)
        measure(cfg, table, fig_recovery, 3 if q else 7)
    if "reports" in only:
        measure(cfg, table, fig_reports, 100000, 1 if q else 5)
    if "repeat" in only:
        measure(cfg, table, fig_repeat, 10000, 10, 3 if q else 7)
    if "sections" in only:
        measure(cfg, table, fig_sections, 3 if q else 7)
    if "compile" in only:
        cxx = shutil.which(cfg.cxx) or cfg.cxx
        compilers = [(cxx, compiler_label(cxx))]
        clang = shutil.which("clang++")
        if clang and os.path.realpath(clang) != os.path.realpath(cxx):
            compilers.append((clang, "clang++"))
        for kind in COMPILE_UNITS:
            for path, label in compilers:
                measure(cfg, table, fig_compile, 3 if q else 11, path, label,
                        kind)

    table.print()
    for n in table.notes:
        print(f"  {n}")
    print(f"\nmeasured in {time.perf_counter() - start:.0f} s")


if __name__ == "__main__":
    main()
