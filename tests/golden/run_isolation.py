#!/usr/bin/env python3
"""Black-box tests of isolated runs: tests that crash, exit or hang.

Each row of CASES runs fixture_crashes (or another fixture) on a selection
of its tests, in every output format, and checks what a user and a CI
system rely on, whatever the exact bytes: the exit status, the culprit
reported as failed with its text, every other test reported exactly once,
counts that add up, a JSON stream that jq reads line by line and a JUnit
document that xmllint accepts. The exact bytes of a few of these runs are
pinned by the golden cases (cases/isolation.py).

    run_isolation.py --bin-dir DIR [name-filter ...]
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The shared helpers; no compiled copy of them left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir))
from blackbox import (FORK_UNSAFE_SKIP, Failure,  # noqa: E402
                      add_fork_unsafe_heap_option, check, clean_env)

NIGHTLY = {"ZOLTC_BOOTSTRAP": "1"}
FORMATS = ("pretty", "terse", "json", "junit")
SEGV = "crashed: SIGSEGV (signal 11)"
ABRT = "crashed: SIGABRT (signal 6)"


def row(name, tests, culprits, threads=1, env=None, args=(), status=101,
        output=None, stderr=None, prog="fixture_crashes", not_run=(),
        run_failed=False, formats=FORMATS, only_with=None, forks=False):
    """`tests`: the tests selected (exact names); `culprits`: test -> the
    message it fails with; every other selected test passes, except those
    named in FAILING. `output`: text the first culprit's captured output
    holds. `stderr`: a pattern standard error must match. `not_run`: tests
    a stop leaves unreported. `run_failed`: the run fails with no culprit.
    `forks`: tests fork children that run on after fork (allocating)."""
    return dict(name=name, tests=list(tests), culprits=dict(culprits),
                threads=threads, env=env or {}, args=list(args),
                status=status, output=output, stderr=stderr, prog=prog,
                not_run=set(not_run), run_failed=run_failed, formats=formats,
                only_with=only_with, forks=forks)


# Tests that fail by an assertion, whatever else happens.
FAILING = {"c_fails": None}
CHILDREN = ["child_aborts", "child_segfaults", "child_exits",
            "spawned_process_crashes"]
# A forked child sees the memory its parent's other threads hold as leaked:
# LeakSanitizer would change the status of the child that calls exit.
CHILD_LEAKS_OFF = {"ASAN_OPTIONS": "detect_leaks=0"}

CASES = [
    row("segfault", ["a_passes", "segfault", "b_passes"], {"segfault": SEGV},
        output="printed before the crash"),
    row("abort", ["a_passes", "aborts"], {"aborts": ABRT}),
    row("exit", ["a_passes", "exits", "b_passes"], {"exits": r"called exit(3)"}),
    # exit(0) after another test failed is no success.
    row("exit_zero", ["c_fails", "exits_zero"],
        {"exits_zero": "called exit(0)"}),
    row("quick_exit", ["quick_exits", "b_passes"],
        {"quick_exits": "called exit(4)"}),
    row("underscore_exit", ["a_passes", "underscore_exits"],
        {"underscore_exits": "called exit(5)"}),
    row("noexcept_throw", ["noexcept_throw", "b_passes"],
        {"noexcept_throw": ABRT},
        output="panic in a function that cannot unwind"),
    row("thread_exception", ["a_passes", "thread_throws"],
        {"thread_throws": ABRT}, stderr="escaped a std::thread"),
    row("stack_overflow", ["stack_overflow", "a_passes"],
        {"stack_overflow": SEGV}),
    row("spawned_thread_crash", ["spawned_crash", "b_passes"],
        {"spawned_crash": SEGV}),
    row("exit_from_plain_thread", ["exit_from_plain_thread", "a_passes"],
        {"exit_from_plain_thread": "called exit(6)"}, threads=2),
    row("hang", ["a_passes", "hangs", "b_passes"],
        {"hangs": "timed out after 0.3 s"}, threads=2,
        env={"ZOLT_TEST_TIMEOUT": "0.3"}),
    # The neighbour is still running when the crash comes: it runs again.
    row("crash_beside_others",
        ["a_passes", "b_passes", "c_fails", "d_slow_neighbour", "segfault"],
        {"segfault": SEGV}, threads=4),
    row("kill_from_outside", ["a_passes", "kills_its_process", "b_passes"],
        {"kills_its_process": "crashed: SIGKILL (signal 9)"}, threads=2),
    # Killed once from outside: alone the test passes, so no test is at
    # fault; the run says so and fails.
    row("unexplained_death", ["a_passes", "killed_once", "d_slow_neighbour"],
        {}, threads=2, run_failed=True,
        stderr=r"error: a test worker was killed by SIGKILL \(signal 9\) "
               r"while .*killed_once.* running; run again one at a time, "
               r"none of them ended that way"),
    # Tests queued behind busy threads had not begun when the worker died:
    # they are no suspects (the quick tests before them are, should their
    # results not have left the worker yet on a busy machine).
    row("unexplained_death_queued",
        ["a_quick", "b_quick", "c_slow_neighbour", "d_killed_once"]
        + [f"queued_{i}" for i in range(6)],
        {}, threads=2, run_failed=True, prog="fixture_queued",
        stderr=r"error: a test worker was killed by SIGKILL \(signal 9\) "
               r"while (?:[ab]_quick(?:, | and ))*c_slow_neighbour and "
               r"d_killed_once were running; run again one at a time, none "
               r"of them ended that way"),
    row("benchmark_crash", ["bench_crashes", "a_passes"],
        {"bench_crashes": SEGV}, args=["--bench"]),
    # The crash is the first failure: the tests after it do not run.
    row("fail_fast", ["a_passes", "segfault", "thread_throws"],
        {"segfault": SEGV}, args=["-Z", "unstable-options", "--fail-fast"],
        env=NIGHTLY, not_run=["thread_throws"]),
    # What tests write directly never lands in a JSON or JUnit stream.
    row("direct_output", ["prints_directly", "a_passes"], {},
        status=0, formats=("json", "junit")),
    row("closed_stdout", ["closes_stdout", "a_passes", "b_passes"], {},
        status=0, threads=1),
    # Under AddressSanitizer, its report stays visible and names the test's
    # fault; the test fails.
    row("sanitizer_report", ["heap_overflow", "a_passes"],
        {"heap_overflow": "crashed: sanitizer error (exit status 1)"},
        stderr="AddressSanitizer: heap-buffer-overflow",
        only_with="heap_overflow"),  # not ignored in this build
    # Under ThreadSanitizer a race found while other tests run is its
    # test's; the report comes while the harness's threads are busy.
    row("race_report", ["data_race"] + [f"passes_{i}" for i in range(8)],
        {"data_race": "crashed: sanitizer error (exit status 66)"},
        threads=4, stderr="ThreadSanitizer: data race", prog="fixture_races",
        only_with="data_race"),
    # Workers started anew select their tests in list order, the supervisor
    # in the shuffled order: after the crash the plan is what counts.
    row("started_anew_shuffled", ["passes", "segfaults", "slow"],
        {"segfaults": SEGV}, threads=2, prog="fixture_static_threads",
        args=["-Z", "unstable-options", "--shuffle-seed", "7"],
        env=dict(NIGHTLY, STATIC_CRASH_MARK="")),
    # A test's own child processes crash and exit as the test wants: they
    # are not the process that runs the test, in or out of isolation.
    row("child_processes", CHILDREN + ["e_slow"], {}, status=0, threads=5,
        env=CHILD_LEAKS_OFF, prog="fixture_everyday",
        formats=("pretty", "junit"), forks=True),
    row("child_processes_serial", CHILDREN, {}, status=0, threads=1,
        env=CHILD_LEAKS_OFF, prog="fixture_everyday", forks=True),
    row("child_processes_in_process", CHILDREN, {}, status=0, threads=5,
        env=dict(CHILD_LEAKS_OFF, ZOLT_TEST_ISOLATE="0"),
        prog="fixture_everyday", forks=True),
    # Closing every descriptor cuts the worker off from its supervisor; it
    # never called exit.
    row("closed_descriptors", ["closes_descriptors", "a_passes"],
        {"closes_descriptors":
         "lost the test worker's connection to its supervisor"}, threads=2,
        prog="fixture_everyday"),
    row("static_init_crash", ["passes", "slow"], {},
        prog="fixture_static_threads", not_run=["passes", "slow"],
        run_failed=True,
        # Before main() the sanitizers' own handler may take the signal.
        stderr=r"error: the test worker (was killed by SIGSEGV \(signal 11\)|"
               r"exited with status \d+) before it ran a test"),
]


# Checks that could not run for want of a tool, reported at the end.
SKIPPED = set()


def run(bin_dir, r, fmt, tmp):
    args = [os.path.join(bin_dir, r["prog"]), "--exact"] + r["tests"]
    args += ["--test-threads", str(r["threads"])] + r["args"]
    env = clean_env()
    env["CRASHES_MARK_DIR"] = tmp
    env["STATIC_CRASH_MARK"] = os.path.join(tmp, "static_mark")
    env.update(r["env"])
    if fmt != "pretty":
        args += ["--format", fmt]
        if fmt in ("json", "junit"):
            env.update(NIGHTLY)
            if "unstable-options" not in r["args"]:
                args += ["-Z", "unstable-options"]
    p = subprocess.run(args, env=env, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(errors="replace"), \
        p.stderr.decode(errors="replace")


def expected_outcomes(r):
    """test -> None (passes) or its failure message."""
    out = {}
    for t in r["tests"]:
        if t in r["not_run"]:
            continue
        if t in r["culprits"]:
            out[t] = r["culprits"][t]
        elif t in FAILING:
            out[t] = ""
        elif r["args"] and "--bench" in r["args"] and not t.startswith("bench"):
            out[t] = "ignored"
        else:
            out[t] = None
    return out


def check_pretty(r, out, terse):
    outcomes = expected_outcomes(r)
    if not terse:
        for t, msg in outcomes.items():
            word = {None: "ok", "ignored": "ignored"}.get(msg, "FAILED")
            lines = [l for l in out.splitlines()
                     if re.match(r"test %s \.\.\. .*%s$" % (re.escape(t), word), l)
                     or l == "test %s ... %s" % (t, word)]
            check(len(lines) == 1 or (len(lines) == 0 and r["threads"] == 1
                                      and ("test %s ... " % t) in out),
                  f"{t} reported as {word} once in {out!r}")
    for t, msg in outcomes.items():
        if msg and msg != "ignored":
            check("note: " + msg in out, f"the note {msg!r} for {t}")
    passed = sum(1 for m in outcomes.values() if m is None)
    failed = sum(1 for m in outcomes.values() if m not in (None, "ignored"))
    ignored = sum(1 for m in outcomes.values() if m == "ignored")
    verdict = "ok" if failed == 0 and not r["run_failed"] else "FAILED"
    check(f"test result: {verdict}. {passed} passed; {failed} failed; "
          f"{ignored} ignored;" in out, f"the summary counts in {out!r}")


def check_json(r, out):
    lines = out.splitlines()
    if shutil.which("jq"):
        p = subprocess.run(["jq", "-c", "."], input=out.encode(),
                           capture_output=True)
        check(p.returncode == 0, "jq reads the stream: " + p.stderr.decode())
    else:
        SKIPPED.add("jq reading the JSON streams: jq not found (apt package jq)")
    events = [json.loads(l) for l in lines]
    results = [e for e in events if e.get("type") == "test"
               and e.get("event") not in ("started", "timeout")]
    names = [e["name"] for e in results]
    outcomes = expected_outcomes(r)
    check(sorted(names) == sorted(outcomes), f"one result each: {names}")
    for e in results:
        msg = outcomes[e["name"]]
        if msg is None:
            check(e["event"] == "ok", f"{e['name']} passed: {e}")
        elif msg == "ignored":
            check(e["event"] == "ignored", f"{e['name']} ignored: {e}")
        else:
            check(e["event"] == "failed", f"{e['name']} failed: {e}")
            if msg:
                check(e.get("message") == msg, f"the message of {e}")
    starts = [e["name"] for e in events if e.get("event") == "started"
              and e.get("type") == "test"]
    check(len(starts) == len(set(starts)), f"each test started once: {starts}")
    # A test that ran shows its start before its result, whether or not the
    # worker sent the start apart.
    shown = set()
    for e in events:
        if e.get("type") != "test":
            continue
        if e.get("event") == "started":
            shown.add(e["name"])
        elif e.get("event") in ("ok", "failed"):
            check(e["name"] in shown, f"{e['name']} started before its result")
    suite = events[-1]
    check(suite["type"] == "suite", "the stream ends with the suite")
    check(suite["passed"] + suite["failed"] + suite["ignored"]
          == len(results), f"counts add up: {suite}")
    ok = suite["failed"] == 0 and not r["run_failed"]
    check(suite["event"] == ("ok" if ok else "failed"), f"verdict {suite}")


def check_junit(r, out, tmp):
    path = os.path.join(tmp, "report.xml")
    with open(path, "w") as f:
        f.write(out)
    if shutil.which("xmllint"):
        p = subprocess.run(["xmllint", "--noout", path], capture_output=True)
        check(p.returncode == 0, "xmllint accepts it: " + p.stderr.decode())
    else:
        SKIPPED.add("xmllint reading the JUnit reports: xmllint not found "
                    "(apt package libxml2-utils)")
    import xml.etree.ElementTree as ET
    root = ET.fromstring(out.encode())
    cases = root.findall(".//testcase")
    names = [c.get("name") for c in cases]
    # The report has no entry for an ignored test.
    outcomes = {t: m for t, m in expected_outcomes(r).items() if m != "ignored"}
    check(sorted(names) == sorted(outcomes), f"one testcase each: {names}")
    for c in cases:
        msg = outcomes[c.get("name")]
        failure = c.find("failure")
        if msg in (None, "ignored"):
            check(failure is None, f"{c.get('name')} did not fail")
        else:
            check(failure is not None, f"{c.get('name')} failed")
            if msg:
                check(failure.get("message") == msg, f"message of {c.get('name')}")
    suite = root.find("testsuite")
    failed = sum(1 for m in outcomes.values() if m not in (None, "ignored"))
    check(suite.get("failures") == str(failed), "the failure count")
    check(suite.get("errors") == ("1" if r["run_failed"] else "0"),
          "the error count")


def run_row(bin_dir, r, fmt):
    tmp = tempfile.mkdtemp(prefix="zolt-isolation-")
    try:
        status, out, err = run(bin_dir, r, fmt, tmp)
        check(status == r["status"],
              f"exit status {status}, expected {r['status']}; stderr {err!r}")
        if r["stderr"]:
            check(re.search(r["stderr"], err), f"stderr {err!r} matches "
                  f"{r['stderr']!r}")
        if fmt in ("pretty", "terse"):
            check_pretty(r, out, fmt == "terse")
            if r["output"]:
                check(r["output"] in out, f"the culprit's output {r['output']!r}")
        elif fmt == "json":
            check_json(r, out)
        else:
            check_junit(r, out, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def processes_with(marker):
    """Pids of processes whose environment holds `marker`."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if marker.encode() in f.read():
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


def name_of(sig):
    return signal.Signals(sig).name


def wait_for_start(events, test):
    """Waits (at most 30 s) until the JSON event file says that the test
    started, then a little more."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            with open(events) as f:
                if f'"event": "started", "name": "{test}"' in f.read():
                    break
        except OSError:
            pass
        time.sleep(0.05)
    time.sleep(0.1)


def stop_checks(bin_dir):
    """SIGTERM and SIGINT end the run at once with every report closed; a
    killed supervisor takes its worker with it."""
    prog = os.path.join(bin_dir, "fixture_crashes")
    for sig, fmt in ((signal.SIGTERM, "junit"), (signal.SIGINT, "json"),
                     (signal.SIGTERM, "pretty")):
        marker = f"ZOLT_ISOLATION_CHECK={os.getpid()}_{sig}_{fmt}"
        env = dict(os.environ, **NIGHTLY)
        env[marker.split("=")[0]] = marker.split("=")[1]
        args = [prog, "--exact", "hangs", "--test-threads", "2"]
        if fmt != "pretty":
            args += ["-Z", "unstable-options", "--format", fmt]
        # The signal comes once the test has started, however slowly the
        # machine gets there: the event file says when.
        events = os.path.join(tempfile.gettempdir(),
                              f"stop-{os.getpid()}-{name_of(sig)}-{fmt}.json")
        env["ZOLT_TEST_JSON_FILE"] = events
        p = subprocess.Popen(args, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        wait_for_start(events, "hangs")
        p.send_signal(sig)
        out, err = p.communicate(timeout=20)
        os.remove(events)
        out = out.decode()
        name = signal.Signals(sig).name
        check(p.returncode == 101, f"{name}: status {p.returncode}")
        text = f"stopped by {name}"
        r = row("stop", ["hangs"], {"hangs": text}, threads=2, run_failed=True)
        if fmt == "junit":
            check_junit(r, out, tempfile.gettempdir())
        elif fmt == "json":
            check_json(r, out)
        else:
            check_pretty(r, out, False)
        check(not processes_with(marker), f"{name}: no worker left behind")

    marker = f"ZOLT_ISOLATION_CHECK={os.getpid()}_kill"
    env = dict(os.environ)
    env[marker.split("=")[0]] = marker.split("=")[1]
    events = os.path.join(tempfile.gettempdir(), f"stop-{os.getpid()}-kill.json")
    env["ZOLT_TEST_JSON_FILE"] = events
    p = subprocess.Popen([prog, "--exact", "hangs"], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_start(events, "hangs")
    p.kill()
    p.wait()
    os.remove(events)
    deadline = time.monotonic() + 5
    while processes_with(marker) and time.monotonic() < deadline:
        time.sleep(0.05)
    check(not processes_with(marker), "the worker dies with its supervisor")


def tracer_checks(bin_dir):
    """strace stops at nothing: isolation stays on under it, and
    ZOLT_TEST_ISOLATE=1 keeps it on under any tracer, ZOLT_TEST_ISOLATE=0
    off."""
    if not shutil.which("strace"):
        SKIPPED.add("runs under strace: strace not found (apt package strace)")
        return
    prog = os.path.join(bin_dir, "fixture_crashes")
    args = [prog, "--exact", "a_passes", "segfault", "--test-threads", "1"]
    # LeakSanitizer cannot work under a tracer.
    env = dict(clean_env(), ASAN_OPTIONS="detect_leaks=0:handle_segv=0",
               TSAN_OPTIONS="handle_segv=0:report_signal_unsafe=0")
    for isolate, status in ((None, 101), ("1", 101), ("0", -11)):
        e = dict(env)
        if isolate:
            e["ZOLT_TEST_ISOLATE"] = isolate
        p = subprocess.run(["strace", "-f", "-o", "/dev/null"] + args, env=e,
                           capture_output=True, timeout=60)
        out = p.stdout.decode(errors="replace")
        what = f"under strace, ZOLT_TEST_ISOLATE={isolate}"
        # strace ends as its tracee did: a signal is 128 + its number.
        got = -(p.returncode - 128) if p.returncode > 128 else p.returncode
        check(got == status, f"{what}: status {p.returncode}, expected "
              f"{status}: {out!r} {p.stderr.decode(errors='replace')!r}")
        if status == 101:
            check("note: " + SEGV in out and "1 passed; 1 failed" in out,
                  f"{what}: the crash is the test's: {out!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    add_fork_unsafe_heap_option(ap)
    ap.add_argument("filters", nargs="*")
    a = ap.parse_args()
    failures = 0
    count = 0
    ignored = {}  # fixture -> its listing of ignored tests

    def ignored_in(prog):
        if prog not in ignored:
            ignored[prog] = subprocess.run(
                [os.path.join(a.bin_dir, prog), "--list", "--ignored"],
                capture_output=True, text=True).stdout
        return ignored[prog]

    for r in CASES:
        if a.filters and not any(f in r["name"] for f in a.filters):
            continue
        if r["only_with"] and \
                f"{r['only_with']}: test" in ignored_in(r["prog"]):
            print(f"skip {r['name']}: this build has no {r['only_with']} test")
            continue
        if r["forks"] and a.heap_not_fork_safe:
            print(f"skip {r['name']}: {FORK_UNSAFE_SKIP}")
            continue
        for fmt in r["formats"]:
            count += 1
            try:
                run_row(a.bin_dir, r, fmt)
                print(f"ok   {r['name']} ({fmt})")
            except (Failure, subprocess.TimeoutExpired, ValueError) as e:
                failures += 1
                print(f"FAIL {r['name']} ({fmt}): {e}")
    if not a.filters or any(f in "stop" for f in a.filters):
        count += 1
        try:
            stop_checks(a.bin_dir)
            print("ok   stop signals")
        except (Failure, subprocess.TimeoutExpired) as e:
            failures += 1
            print(f"FAIL stop signals: {e}")
    if not a.filters or any(f in "tracer" for f in a.filters):
        count += 1
        try:
            tracer_checks(a.bin_dir)
            print("ok   tracers")
        except (Failure, subprocess.TimeoutExpired) as e:
            failures += 1
            print(f"FAIL tracers: {e}")
    for what in sorted(SKIPPED):
        print(f"skipped: {what}")
    print(f"{count - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
