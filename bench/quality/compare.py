#!/usr/bin/env python3
"""Compares what `--bench` reports with what Google Benchmark reports for the
same workloads, and prints the figures with their targets.

Called by bench/measure_quality.sh once both programs are built:

    compare.py --zolt ZOLT_PROGRAM --gbench GBENCH_PROGRAM
               --host-speed HOST_SPEED_PROGRAM [--runs N] [--sets S]
               [--max-rounds N] [--max-wait SECONDS] [--raw]

The two programs take turns, S sets of N runs each (the order alternates on
every round), so that whatever the machine does affects both alike. For
every workload it prints:

- the median ns/iter over all runs: zolttest's reported median against
  Google Benchmark's "Time" (its mean real time per iteration), and the
  ratio; target: within 5%. Google Benchmark's CPU time is shown as well:
  on a busy machine its real time includes the time it was preempted, its
  CPU time does not, and neither does a median of short samples.
- the spread of the per-run figures over N runs (max / min), for each set
  and the median over the sets; target: zolttest's no wider than Google
  Benchmark's. The largest of ten figures over the smallest is a noisy
  statistic (one odd run sets it), so one set of ten says little about
  which harness spreads more; the median over a few sets does.
- the wall time per benchmark (each program's whole run divided by its
  number of benchmarks); target: zolttest's no longer.

The machine may be shared, in two ways. Other processes on it: before each
round the script waits (up to a limit) for other work to leave the
processors, and it measures the share of the machine that other work took
during the round. Other guests on the same physical machine, when this one
is virtual: they can slow every instruction by a third for seconds at a
time, with no sign of it inside this machine (no steal time, no other
process), and often on one of this machine's processors and not on the
others, so that a program runs a third slower or not depending on where the
kernel placed it; at other times the host lets the processor run 5-10%
faster than usual. HOST_SPEED_PROGRAM times a fixed loop for 0.1 s. Each
round starts by running it on every processor; the round then runs, both
programs and the probes, on the processor whose speed is closest to the
usual one (the median of all probes so far). The probe runs again between
and after the two programs, and a round is steady when its three figures
are all within 3% of the usual speed, as it stands at the end of the
session. Whatever slows the machine for a whole run slows it for
whichever program happens to be running, so only steady rounds say how well
each harness measures; what the probes miss (a slowdown that starts and
ends within one program's run) is what a harness must hold out against.

The script keeps taking rounds until S N of them were quiet and steady (or
it has tried 4 S N), and compares the S N least disturbed. Google Benchmark's real
time counts the time it was preempted, so on a busy machine its figures
drift upwards and spread out.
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
STEADY = 1.03  # how far from the usual speed a steady round's probes may be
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
CPUS = sorted(os.sched_getaffinity(0))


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


def run(argv, cpu):
    """Runs argv on processor `cpu` only; returns its output and wall time."""
    start = time.monotonic()
    r = subprocess.run(argv, env=ENV, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, check=False,
                       preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    wall = time.monotonic() - start
    if r.returncode != 0:
        sys.exit(f"error: {' '.join(argv)} exited with {r.returncode}\n"
                 f"{r.stdout}{r.stderr}")
    return r.stdout, wall


def run_zolt(prog, cpu):
    out, wall = run([prog, "--bench"], cpu)
    figures = {m.group(1): float(m.group(2).replace(",", ""))
               for m in ZOLT_LINE.finditer(out)}
    if sorted(figures) != sorted(WORKLOADS):
        sys.exit(f"error: unexpected output from {prog}:\n{out}")
    return figures, wall / len(figures)


def run_gbench(prog, cpu):
    out, wall = run([prog, "--benchmark_format=json"], cpu)
    real, cpu = {}, {}
    for b in json.loads(out)["benchmarks"]:
        if b["time_unit"] != "ns":
            sys.exit(f"error: {prog} reported {b['time_unit']}, not ns")
        real[b["name"]] = b["real_time"]
        cpu[b["name"]] = b["cpu_time"]
    if sorted(real) != sorted(WORKLOADS):
        sys.exit(f"error: unexpected benchmarks from {prog}: {sorted(real)}")
    return real, cpu, wall / len(real)


def host_speed(prog, cpu):
    out, _ = run([prog], cpu)
    return float(out)


def deviation(speeds, usual):
    """The largest ratio between a probe's figure and the usual one, either
    way round."""
    return max(max(s / usual, usual / s) for s in speeds)


def spread(values):
    return max(values) / min(values)


def verdict(ok):
    return "ok" if ok else "MISSED"


class Round:
    """Both programs once, the share of the machine other work took, and the
    machine's speed before, between and after them."""

    def __init__(self, index, args, usual):
        self.index = index
        other = OtherWork()
        # Everything in the round runs on the processor whose speed is
        # closest to the usual (the fastest, in the first round).
        speeds = {cpu: host_speed(args.host_speed, cpu) for cpu in CPUS}
        usual = usual or min(speeds.values())
        self.cpu = min(speeds, key=lambda c: deviation([speeds[c]], usual))
        self.probes = [speeds[self.cpu]]
        # The order alternates, so neither program always runs first.
        for which in ((0, 1) if index % 2 == 0 else (1, 0)):
            if which == 0:
                self.zolt, self.zolt_time = run_zolt(args.zolt, self.cpu)
            else:
                self.gb_real, self.gb_cpu, self.gb_time = run_gbench(
                    args.gbench, self.cpu)
            self.probes.append(host_speed(args.host_speed, self.cpu))
        self.other = other.share()

    def deviation(self, usual):
        """How far from its `usual` speed the machine ran around this round,
        as a ratio of at least 1."""
        return deviation(self.probes, usual)

    def fit(self, usual):
        return self.other <= QUIET and self.deviation(usual) <= STEADY


def take_rounds(args):
    """Rounds until args.sets * args.runs of them were quiet and steady, or
    args.max_rounds ran; returns those, or failing that the least disturbed,
    in the order taken."""
    wanted = args.sets * args.runs
    rounds = []
    probes = []

    def usual():
        return statistics.median(probes) if probes else None

    def fit_count():
        return sum(r.fit(usual()) for r in rounds)

    while fit_count() < wanted and len(rounds) < args.max_rounds:
        before = wait_for_quiet(args.max_wait)
        r = Round(len(rounds), args, usual())
        rounds.append(r)
        probes.extend(r.probes)
        note = "" if before <= QUIET else "  (machine busy before the round)"
        shown = " ".join(f"{p:.1f}" for p in r.probes)
        print(f"  round {len(rounds):2}: other work {r.other * 100:4.1f}% "
              f"of the machine, cpu {r.cpu}, probes {shown} ns "
              f"(off the usual by {r.deviation(usual()):.3f}){note}",
              flush=True)
        if args.raw:
            for w in WORKLOADS:
                print(f"    {w:12} zolttest {r.zolt[w]:10.2f}  gbench "
                      f"{r.gb_real[w]:10.2f} (cpu {r.gb_cpu[w]:10.2f})")
    # The least disturbed: fit rounds first, then by deviation and other work.
    kept = sorted(rounds, key=lambda r: (not r.fit(usual()),
                                         r.deviation(usual()), r.other))
    kept = sorted(kept[:wanted], key=lambda r: r.index)
    unfit = sum(not r.fit(usual()) for r in kept)
    if len(rounds) > len(kept):
        print(f"kept the {len(kept)} least disturbed rounds of {len(rounds)}")
    if unfit:
        print(f"warning: {unfit} of the rounds kept were not quiet and steady")
    return kept, usual()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zolt", required=True)
    parser.add_argument("--gbench", required=True)
    parser.add_argument("--host-speed", required=True)
    parser.add_argument("--runs", type=int, default=10,
                        help="runs of each program in a set")
    parser.add_argument("--sets", type=int, default=3)
    parser.add_argument("--max-rounds", type=int, default=None,
                        help="rounds to try for steady ones "
                        "(default: 4 sets runs)")
    parser.add_argument("--max-wait", type=float, default=10.0,
                        help="seconds to wait for a quiet machine per round")
    parser.add_argument("--raw", action="store_true",
                        help="also print every run's figures")
    args = parser.parse_args()
    if args.max_rounds is None:
        args.max_rounds = 4 * args.sets * args.runs

    print(f"{args.sets} sets of {args.runs} runs of each program, taking "
          "turns", flush=True)
    rounds, usual = take_rounds(args)
    zolt = {w: [r.zolt[w] for r in rounds] for w in WORKLOADS}
    gb_real = {w: [r.gb_real[w] for r in rounds] for w in WORKLOADS}
    gb_cpu = {w: [r.gb_cpu[w] for r in rounds] for w in WORKLOADS}
    zolt_time = [r.zolt_time for r in rounds]
    gb_time = [r.gb_time for r in rounds]
    disturbance = [r.other for r in rounds]
    off = [r.deviation(usual) for r in rounds]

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
    sets = [rounds[i:i + args.runs] for i in range(0, len(rounds), args.runs)]
    sets = [s for s in sets if len(s) == args.runs] or [rounds]
    print(f"{'spread max/min':16}{'zolttest':>12}{'gbench':>12}{'ratio':>8}"
          f"{'gbench cpu':>12}{'':>8}   target: zolttest no wider")
    for w in WORKLOADS:
        per_set = [(spread([r.zolt[w] for r in s]),
                    spread([r.gb_real[w] for r in s]),
                    spread([r.gb_cpu[w] for r in s])) for s in sets]
        z, g, c = (statistics.median(x) for x in zip(*per_set))
        ok = z <= g
        ok_all &= ok
        print(f"  {w:14}{z:12.4f}{g:12.4f}{z / g:8.3f}{c:12.4f}{'':8}"
              f"   {verdict(ok)}")
        if len(sets) > 1:
            for i, (zs, gs, cs) in enumerate(per_set, 1):
                print(f"    {'set ' + str(i):12}{zs:12.4f}{gs:12.4f}"
                      f"{zs / gs:8.3f}{cs:12.4f}")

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
    print(f"around the rounds kept, the machine's speed was at most "
          f"{(max(off) - 1) * 100:.1f}% off its usual")
    print("all targets met" if ok_all else "some targets missed")
    return 0 if ok_all else 1


if __name__ == "__main__":
    sys.exit(main())
