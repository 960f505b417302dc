#!/usr/bin/env python3
"""The cost of the machine-readable formats, measured side by side.

    bench/formats.py [--build-dir DIR] [--count N] [--reps R] [--cxx CXX]

Builds the library in its own directory (default build/formats-bench),
compiles a suite of N trivial tests (default 100,000) against it and the same
suite under GoogleTest, then runs, in turns whose order rotates every
repetition:

    pretty   the suite in the default format
    json     the suite with --format json
    junit    the suite with --format junit
    junit-1  the same with --test-threads 1, as GoogleTest runs its tests
    gtest    GoogleTest with --gtest_output=xml

Our standard output goes to a file, as GoogleTest's XML does (its console
output goes to /dev/null). Each figure is the median over the repetitions of
the wall time and of the peak resident set size; the ratios are taken
between medians:

    json / pretty   wall time, at most 1.2
    junit / gtest   wall time and peak memory, at most 2 each

and, for information, junit-1 / gtest: the same comparison on one thread,
which leaves out what running tests side by side costs, and the ratio of
the fastest runs, which other work on the machine disturbs least.

Needs cmake, ninja, a C++20 compiler and GoogleTest (apt package
libgtest-dev); without GoogleTest the junit comparison is skipped. The
machine may be shared: every figure is a wall-clock time, so run it when the
processors are otherwise quiet, or raise --reps.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
UNSTABLE = ["-Z", "unstable-options"]


def build(args):
    """The two suite executables; the GoogleTest one may be None."""
    os.makedirs(args.build_dir, exist_ok=True)
    log = os.path.join(args.build_dir, "build.log")
    with open(log, "w") as out:
        steps = [
            ["cmake", "-S", ROOT, "-B", args.build_dir, "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_CXX_COMPILER={args.cxx}",
             "-DZOLT_BUILD_TESTS=OFF", "-DZOLT_BUILD_EXAMPLES=OFF"],
            ["cmake", "--build", args.build_dir, "-j", "2", "--target",
             "zolttest"],
        ]
        zolt = os.path.join(args.build_dir, "trivial_zolt")
        steps.append([args.cxx, "-std=c++20", "-O2",
                      "-I", os.path.join(ROOT, "include"),
                      os.path.join(HERE, "formats", "trivial_zolt.cpp"),
                      os.path.join(args.build_dir, "libzolttest.a"),
                      "-pthread", "-ldl", "-o", zolt])
        for step in steps:
            if subprocess.run(step, stdout=out, stderr=out).returncode != 0:
                sys.exit(f"build failed: {' '.join(step)} (see {log})")
        gtest = os.path.join(args.build_dir, "trivial_gtest")
        step = [args.cxx, "-std=c++20", "-O2",
                os.path.join(HERE, "formats", "trivial_gtest.cpp"),
                "-lgtest", "-pthread", "-o", gtest]
        if subprocess.run(step, stdout=out, stderr=out).returncode != 0:
            print("GoogleTest not found (apt package libgtest-dev): the junit "
                  "comparison is skipped", file=sys.stderr)
            gtest = None
    return zolt, gtest


def run(argv, stdout_path, env):
    """Wall seconds, processor seconds and peak RSS in KiB of one run, which
    must succeed."""
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.PIPE,
                                env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        err = proc.stderr.read()
        proc.stderr.close()
        proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(argv)} exited with {proc.returncode}: "
                 f"{err.decode(errors='replace')}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def check_output(name, path, count):
    """A run that wrote the wrong thing measures nothing."""
    with open(path, "rb") as f:
        data = f.read()
    lines = data.count(b"\n")
    ok = {
        "json": lines == 2 * count + 2,
        "junit": lines == 1 and data.count(b"<testcase ") == count,
        "junit-1": lines == 1 and data.count(b"<testcase ") == count,
        "pretty": f"{count} passed".encode() in data,
    }.get(name, True)
    if not ok:
        sys.exit(f"{name}: unexpected output in {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("--build-dir",
                        default=os.path.join(ROOT, "build", "formats-bench"))
    parser.add_argument("--count", type=int, default=100_000)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--cxx", default=os.environ.get("CXX", "g++"))
    args = parser.parse_args()
    for tool in ("cmake", "ninja", args.cxx):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} not found")

    zolt, gtest = build(args)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("ZOLT", "__ZOLT", "GTEST_"))}
    env["ZOLTC_BOOTSTRAP"] = "1"
    count = str(args.count)
    tmp = tempfile.mkdtemp(prefix="zolt-formats-")
    sides = {
        "pretty": [zolt, count],
        "json": [zolt, count] + UNSTABLE + ["--format", "json"],
        "junit": [zolt, count] + UNSTABLE + ["--format", "junit"],
        "junit-1": [zolt, count] + UNSTABLE + ["--format", "junit",
                                               "--test-threads", "1"],
    }
    if gtest:
        sides["gtest"] = [gtest, count,
                          f"--gtest_output=xml:{os.path.join(tmp, 'g.xml')}"]
    names = list(sides)
    walls = {n: [] for n in names}
    cpus = {n: [] for n in names}
    rss = {n: [] for n in names}
    try:
        for rep in range(args.reps):
            order = names[rep % len(names):] + names[:rep % len(names)]
            for name in order:
                out = os.devnull if name == "gtest" else os.path.join(tmp, name)
                wall, cpu, peak = run(sides[name], out, env)
                if out != os.devnull:
                    check_output(name, out, args.count)
                walls[name].append(wall)
                cpus[name].append(cpu)
                rss[name].append(peak)
            print(f"repetition {rep + 1}/{args.reps}: " + ", ".join(
                f"{n} {walls[n][-1]:.2f}s" for n in names), file=sys.stderr)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    wall = {n: statistics.median(walls[n]) for n in names}
    mem = {n: statistics.median(rss[n]) / 1024 for n in names}
    # Other work on a shared machine only ever adds time: the fastest run
    # and the processor time say how much of a median is the program's own.
    print(f"\n{args.count} trivial tests, medians of {args.reps} runs")
    print(f"{'run':<8} {'wall s':>8} {'min s':>7} {'cpu s':>7} {'peak MiB':>9}")
    for n in names:
        print(f"{n:<8} {wall[n]:>8.3f} {min(walls[n]):>7.3f} "
              f"{statistics.median(cpus[n]):>7.3f} {mem[n]:>9.1f}")
    rows = [("json / pretty, wall", wall["json"] / wall["pretty"], 1.2)]
    if gtest:
        rows += [("junit / gtest, wall", wall["junit"] / wall["gtest"], 2.0),
                 ("junit / gtest, memory", mem["junit"] / mem["gtest"], 2.0),
                 ("junit / gtest, min wall",
                  min(walls["junit"]) / min(walls["gtest"]), None),
                 ("junit-1 / gtest, wall", wall["junit-1"] / wall["gtest"],
                  None)]
    print(f"\n{'ratio':<22} {'value':>6} {'target':>7}")
    failed = False
    for label, value, target in rows:
        if target is None:
            print(f"{label:<22} {value:>6.2f} {'-':>7}")
            continue
        verdict = "ok" if value <= target else "OVER"
        failed |= value > target
        print(f"{label:<22} {value:>6.2f} {'<= ' + str(target):>7}  {verdict}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
