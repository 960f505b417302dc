#!/usr/bin/env python3
"""What the everyday faults cost: a test that prints a great deal, isolated
and in one process, and the search for the culprit when a worker with many
tests in flight dies of no test's doing.

    bench/everyday.py --bin-dir build/default/tests/golden [--runs N]
        [--megabytes 200] [--compare-bin-dir OTHER]

Prints medians side by side: seconds, processor seconds (what counts on a
busy machine) and peak memory (the largest process) of the output run, isolated against in one process, with their ratio; and
the seconds the search takes and how many tests it left unjudged. With
--compare-bin-dir the same figures for another build (an earlier one).
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MEASURE = ("import resource, subprocess, sys, time;"
           "t = time.monotonic();"
           "p = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL,"
           " stderr=subprocess.PIPE);"
           "t = time.monotonic() - t;"
           "r = resource.getrusage(resource.RUSAGE_CHILDREN);"
           "print(p.returncode, t, r.ru_utime + r.ru_stime, r.ru_maxrss);"
           "sys.stderr.write(p.stderr.decode(errors='replace'))")


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("ZOLT", "__ZOLT", "TEST_", "GTEST_"))}
    env.update(extra)
    return env


def measure(args, **env):
    """(status, seconds, processor seconds, peak KiB of the largest
    process, stderr)"""
    p = subprocess.run([sys.executable, "-c", MEASURE] + args,
                       env=clean_env(**env), capture_output=True, text=True)
    status, seconds, cpu, kib = p.stdout.split()
    return int(status), float(seconds), float(cpu), int(kib), p.stderr


def output_figures(bin_dir, runs, megabytes):
    prog = os.path.join(bin_dir, "fixture_everyday")
    figures = {}
    for isolate in ("1", "0"):
        times, cpus, peaks = [], [], []
        for _ in range(runs):
            status, seconds, cpu, kib, err = measure(
                [prog, "--exact", "prints_megabytes"],
                PRINT_MEGABYTES=str(megabytes), ZOLT_TEST_ISOLATE=isolate)
            if status != 0:
                sys.exit(f"the output run failed ({status}): {err}")
            times.append(seconds)
            cpus.append(cpu)
            peaks.append(kib / 1024)
        figures[isolate] = (statistics.median(times), statistics.median(cpus),
                            statistics.median(peaks))
    return figures


def probe_figures(bin_dir, runs, each_ms):
    prog = os.path.join(bin_dir, "fixture_everyday")
    names = [f"slow_case[{i}]" for i in range(32)]
    times, unjudged = [], []
    for _ in range(runs):
        tmp = tempfile.mkdtemp(prefix="zolt-bench-")
        try:
            t = time.monotonic()
            p = subprocess.run([prog, "--exact", "--test-threads", "32"] + names,
                               env=clean_env(CRASHES_MARK_DIR=tmp,
                                             SLOW_CASE_MS=str(each_ms)),
                               capture_output=True, text=True)
            times.append(time.monotonic() - t)
            unjudged.append(len(re.findall(r"note: not judged", p.stdout)))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return statistics.median(times), statistics.median(unjudged)


def report(label, bin_dir, a):
    out = output_figures(bin_dir, a.runs, a.megabytes)
    (ti, ci, mi), (tp, cp, mp) = out["1"], out["0"]
    print(f"{label}: {a.megabytes} MB printed by a passing test "
          f"(wall, processor time, peak memory)")
    print(f"  isolated      {ti:7.2f} s  {ci:7.2f} s  {mi:8.0f} MiB")
    print(f"  one process   {tp:7.2f} s  {cp:7.2f} s  {mp:8.0f} MiB")
    print(f"  ratio         {ti / tp:7.2f} x  {ci / cp:7.2f} x  {mi / mp:8.2f} x")
    seconds, unjudged = probe_figures(bin_dir, a.runs, a.case_ms)
    print(f"{label}: 32 tests of {a.case_ms} ms in flight, their worker "
          f"killed from outside")
    print(f"  search        {seconds:7.2f} s, {unjudged:.0f} tests unjudged "
          f"(one at a time, all 32: {32 * a.case_ms / 1000:.1f} s of tests)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--compare-bin-dir")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--megabytes", type=int, default=200)
    ap.add_argument("--case-ms", type=int, default=1000)
    a = ap.parse_args()
    report("this build", a.bin_dir, a)
    if a.compare_bin_dir:
        report("compared", a.compare_bin_dir, a)


if __name__ == "__main__":
    main()
