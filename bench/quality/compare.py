#!/usr/bin/env python3
"""Compares what `--bench` reports with what Google Benchmark reports for the
same workloads, and prints the figures with their targets.

Called by bench/measure_quality.sh once both programs are built:

    compare.py --zolt ZOLT_PROGRAM --gbench GBENCH_PROGRAM [--runs N]
               [--max-rounds N] [--max-wait SECONDS] [--raw]

The two programs take turns, N runs each (the order alternates on every
round), so that whatever the machine does affects both alike. For every
workload it prints:

- the median ns/iter over the runs: zolttest's reported median against
  Google Benchmark's "Time" (its mean real time per iteration), and the
  ratio; target: within 5%. Google Benchmark's CPU time is shown as well:
  on a busy machine its real time includes the time it was preempted, its
  CPU time does not, and neither does a median of short samples.
- the spread of the per-run figures over the N runs (max / min); target:
  zolttest's no wider than Google Benchmark's.
- the wall time per benchmark (each program's whole run divided by its
  number of benchmarks); target: zolttest's no longer.

The machine may be shared. Before each round the script waits (up to a
limit) for other work to leave the processors, and it measures the share of
the machine that other work took during the round; it keeps taking rounds
until N of them were quiet (or it has tried 3 N), and compares the N least
disturbed. Google Benchmark's real time counts the time it was preempted,
so on a busy machine its figures drift upwards and spread out.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

WORKLOADS = ["add_loop", "copy_4k", "sort_1000"]
QUIET = 0.05  # share of the machine other work may take for a quiet round
MEDIAN_TOLERANCE = 0.05

ZOLT_LINE = re.compile(
    r"^test quality::(\w+) +\.\.\. bench: +([\d,]+\.\d\d) ns/iter", re.M)


def clean_env():
    env = dict(os.environ)
    for k in list(env):
        if k.startswith(("ZOLT_", "__ZOLT", "BENCHMARK_")):
            del env[k]
    return env


ENV = clean_env()


def cpu_ticks():
    """(all ticks, idle ticks) of the whole machine so far."""
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    return sum(v[:8]), v[3] + v[4]


def own_cpu():
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


class OtherWork:
    """The share of the machine that other processes took since start()."""

    def __init__(self):
        self.ticks = cpu_ticks()
        self.own = own_cpu()
        self.wall = time.monotonic()

    def share(self):
        (t1, i1), (t0, i0) = cpu_ticks(), self.ticks
        busy = ((t1 - t0) - (i1 - i0)) / os.sysconf("SC_CLK_TCK")
        wall = time.monotonic() - self.wall
        others = busy - (own_cpu() - self.own)
        return max(0.0, others) / (wall * os.cpu_count())


def wait_for_quiet(max_wait):
    deadline = time.monotonic() + max_wait
    while True:
        w = OtherWork()
        time.sleep(0.5)
        busy = w.share()
        if busy <= QUIET or time.monotonic() >= deadline:
            return busy


def run(argv):
    start = time.monotonic()
    r = subprocess.run(argv, env=ENV, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, check=False)
    wall = time.monotonic() - start
    if r.returncode != 0:
        sys.exit(f"error: {' '.join(argv)} exited with {r.returncode}\n"
                 f"{r.stdout}{r.stderr}")
    return r.stdout, wall


def run_zolt(prog):
    out, wall = run([prog, "--bench"])
    figures = {m.group(1): float(m.group(2).replace(",", ""))
               for m in ZOLT_LINE.finditer(out)}
    if sorted(figures) != sorted(WORKLOADS):
        sys.exit(f"error: unexpected output from {prog}:\n{out}")
    return figures, wall / len(figures)


def run_gbench(prog):
    out, wall = run([prog, "--benchmark_format=json"])
    real, cpu = {}, {}
    for b in json.loads(out)["benchmarks"]:
        if b["time_unit"] != "ns":
            sys.exit(f"error: {prog} reported {b['time_unit']}, not ns")
        real[b["name"]] = b["real_time"]
        cpu[b["name"]] = b["cpu_time"]
    if sorted(real) != sorted(WORKLOADS):
        sys.exit(f"error: unexpected benchmarks from {prog}: {sorted(real)}")
    return real, cpu, wall / len(real)


def spread(values):
    return max(values) / min(values)


def verdict(ok):
    return "ok" if ok else "MISSED"


class Round:
    """Both programs once, and the share of the machine other work took."""

    def __init__(self, index, zolt_prog, gbench_prog):
        self.index = index
        other = OtherWork()
        # The order alternates, so neither program always runs first.
        if index % 2 == 0:
            self.zolt, self.zolt_time = run_zolt(zolt_prog)
            self.gb_real, self.gb_cpu, self.gb_time = run_gbench(gbench_prog)
        else:
            self.gb_real, self.gb_cpu, self.gb_time = run_gbench(gbench_prog)
            self.zolt, self.zolt_time = run_zolt(zolt_prog)
        self.other = other.share()


def take_rounds(args):
    """Rounds until args.runs of them were quiet, or args.max_rounds ran;
    returns the quiet ones, or failing that the least disturbed."""
    rounds = []
    quiet = 0
    while quiet < args.runs and len(rounds) < args.max_rounds:
        before = wait_for_quiet(args.max_wait)
        r = Round(len(rounds), args.zolt, args.gbench)
        rounds.append(r)
        quiet += r.other <= QUIET
        note = "" if before <= QUIET else "  (machine busy before the round)"
        print(f"  round {len(rounds):2}: other work {r.other * 100:4.1f}% "
              f"of the machine{note}", flush=True)
        if args.raw:
            for w in WORKLOADS:
                print(f"    {w:12} zolttest {r.zolt[w]:10.2f}  gbench "
                      f"{r.gb_real[w]:10.2f} (cpu {r.gb_cpu[w]:10.2f})")
    kept = sorted(rounds, key=lambda r: r.other)[:args.runs]
    kept.sort(key=lambda r: r.index)
    dropped = len(rounds) - len(kept)
    if dropped:
        print(f"kept the {len(kept)} least disturbed rounds of {len(rounds)}")
    return kept


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zolt", required=True)
    parser.add_argument("--gbench", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--max-rounds", type=int, default=None,
                        help="rounds to try for quiet ones (default: 3 runs)")
    parser.add_argument("--max-wait", type=float, default=10.0,
                        help="seconds to wait for a quiet machine per round")
    parser.add_argument("--raw", action="store_true",
                        help="also print every run's figures")
    args = parser.parse_args()
    if args.max_rounds is None:
        args.max_rounds = 3 * args.runs

    print(f"{args.runs} runs of each program, taking turns", flush=True)
    rounds = take_rounds(args)
    zolt = {w: [r.zolt[w] for r in rounds] for w in WORKLOADS}
    gb_real = {w: [r.gb_real[w] for r in rounds] for w in WORKLOADS}
    gb_cpu = {w: [r.gb_cpu[w] for r in rounds] for w in WORKLOADS}
    zolt_time = [r.zolt_time for r in rounds]
    gb_time = [r.gb_time for r in rounds]
    disturbance = [r.other for r in rounds]

    print()
    print(f"{'median ns/iter':16}{'zolttest':>12}{'gbench':>12}{'ratio':>8}"
          f"{'gbench cpu':>12}{'ratio':>8}   target: ratio to gbench "
          f"within {MEDIAN_TOLERANCE:.0%}")
    ok_all = True
    for w in WORKLOADS:
        z = statistics.median(zolt[w])
        g = statistics.median(gb_real[w])
        c = statistics.median(gb_cpu[w])
        ok = abs(z / g - 1) <= MEDIAN_TOLERANCE
        ok_all &= ok
        print(f"  {w:14}{z:12.2f}{g:12.2f}{z / g:8.3f}{c:12.2f}{z / c:8.3f}"
              f"   {verdict(ok)}")

    print()
    print(f"{'spread max/min':16}{'zolttest':>12}{'gbench':>12}{'ratio':>8}"
          f"{'gbench cpu':>12}{'':>8}   target: zolttest no wider")
    for w in WORKLOADS:
        z, g, c = spread(zolt[w]), spread(gb_real[w]), spread(gb_cpu[w])
        ok = z <= g
        ok_all &= ok
        print(f"  {w:14}{z:12.4f}{g:12.4f}{z / g:8.3f}{c:12.4f}{'':8}"
              f"   {verdict(ok)}")

    print()
    zt, gt = statistics.mean(zolt_time), statistics.mean(gb_time)
    ok = zt <= gt
    ok_all &= ok
    print(f"{'s per benchmark':16}{'zolttest':>12}{'gbench':>12}{'ratio':>8}"
          f"{'':20}   target: zolttest no longer")
    print(f"  {'mean of runs':14}{zt:12.3f}{gt:12.3f}{zt / gt:8.3f}{'':20}"
          f"   {verdict(ok)}")
    print(f"  {'longest run':14}{max(zolt_time):12.3f}{max(gb_time):12.3f}"
          f"{max(zolt_time) / max(gb_time):8.3f}")

    print()
    worst = max(disturbance)
    print(f"in the rounds kept, other work took "
          f"{statistics.mean(disturbance) * 100:.1f}% of the machine on "
          f"average, {worst * 100:.1f}% in the busiest round")
    if worst > QUIET:
        print("the machine was not quiet: Google Benchmark's real time "
              "includes preemption; compare its CPU time column")
    print("all targets met" if ok_all else "some targets missed")
    return 0 if ok_all else 1


if __name__ == "__main__":
    sys.exit(main())
