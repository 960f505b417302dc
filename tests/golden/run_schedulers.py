#!/usr/bin/env python3
"""Black-box tests of what test schedulers (Bazel, CTest, CI matrices) rely
on: shards that together run every test once, reports written to files
whatever happens to a test, and Bazel's test protocol files and variables.
The exact error messages are pinned by the golden cases
(cases/schedulers.py).

    run_schedulers.py --bin-dir DIR [name-filter ...]
"""

import argparse
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

# The shared helpers; no compiled copy of them left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir))
from blackbox import (FORK_UNSAFE_SKIP, Failure,  # noqa: E402
                      add_fork_unsafe_heap_option, check, clean_env)

NIGHTLY = {"ZOLTC_BOOTSTRAP": "1"}


def run(prog, args=(), **env):
    p = subprocess.run([prog] + list(args), env=clean_env(**env),
                       capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def listed(prog):
    _, out, _ = run(prog, ["--list"])
    return [l.split(": ")[0] for l in out.splitlines() if ": " in l]


def json_results(path):
    """Names in the order they started, and name -> outcome."""
    with open(path) as f:
        events = [json.loads(l) for l in f]
    check(events[-1]["type"] == "suite", f"{path} ends with the suite")
    started = [e["name"] for e in events if e.get("event") == "started"
               and e.get("type") == "test"]
    results = {e["name"]: e["event"] for e in events if e.get("type") == "test"
               and e.get("event") not in ("started", "timeout")}
    return started, results


def junit_cases(path):
    if shutil.which("xmllint"):
        p = subprocess.run(["xmllint", "--noout", path], capture_output=True)
        check(p.returncode == 0, f"xmllint reads {path}: {p.stderr.decode()}")
    root = ET.parse(path).getroot()
    # The report splits "a::b" into the class name "a" and the name "b";
    # a name without a path has the class name "crate".
    return {(c.get("name") if c.get("classname") == "crate"
             else c.get("classname") + "::" + c.get("name")): c.find("failure")
            for c in root.iter("testcase")}


def shards_run_every_test_once(bin_dir, tmp):
    many = os.path.join(bin_dir, "fixture_many")
    everything = listed(many)
    for total in (1, 2, 3, 7):
        seen = []
        for index in range(total):
            path = os.path.join(tmp, f"shard{index}.json")
            status, _, err = run(many, ["-q"], TEST_TOTAL_SHARDS=str(total),
                                 TEST_SHARD_INDEX=str(index),
                                 ZOLT_TEST_JSON_FILE=path)
            # The suite has tests that fail.
            check(status in (0, 101), f"shard {index}/{total}: {err}")
            seen += list(json_results(path)[1])
        check(sorted(seen) == sorted(everything),
              f"{total} shards run every test once")
    # GoogleTest's names for the same.
    status, out, _ = run(many, ["-q"], GTEST_TOTAL_SHARDS="200",
                         GTEST_SHARD_INDEX="5")
    check("running 1 test\n" in out, "GTEST_ shard of one")


def shuffled_shards_share_one_order(bin_dir, tmp):
    prog = os.path.join(bin_dir, "fixture_many")
    args = ["-Z", "unstable-options", "--shuffle-seed", "11",
            "--test-threads", "1"]
    whole = os.path.join(tmp, "whole.json")
    run(prog, args, ZOLT_TEST_JSON_FILE=whole, **NIGHTLY)
    order = json_results(whole)[0]
    for index in range(3):
        path = os.path.join(tmp, f"s{index}.json")
        run(prog, args, ZOLT_TEST_JSON_FILE=path, TEST_TOTAL_SHARDS="3",
            TEST_SHARD_INDEX=str(index), **NIGHTLY)
        part = json_results(path)[0]
        check(part == [n for n in order if n in set(part)],
              f"shard {index} runs its tests in the whole run's order")


def reports_survive_a_crash(bin_dir, tmp):
    prog = os.path.join(bin_dir, "fixture_crashes")
    junit = os.path.join(tmp, "report.xml")
    events = os.path.join(tmp, "events.json")
    status, out, _ = run(prog, ["--exact", "a_passes", "segfault", "b_passes"],
                         ZOLT_TEST_JUNIT_FILE=junit, ZOLT_TEST_JSON_FILE=events)
    check(status == 101, "the crash fails the run")
    check("test result: FAILED" in out, "the console keeps its own format")
    cases = junit_cases(junit)
    check(sorted(cases) == ["a_passes", "b_passes", "segfault"],
          f"every test in the JUnit file: {sorted(cases)}")
    check(cases["segfault"].get("message") == "crashed: SIGSEGV (signal 11)",
          "the crash in the JUnit file")
    check(json_results(events)[1] == {"a_passes": "ok", "b_passes": "ok",
                                      "segfault": "failed"},
          "every test in the JSON file")
    check(not [f for f in os.listdir(tmp) if f.startswith(".report.xml")],
          "no temporary file is left beside the report")


def bazel_names_and_protocol_files(bin_dir, tmp):
    prog = os.path.join(bin_dir, "fixture_passing")
    xml = os.path.join(tmp, "test.xml")
    mine = os.path.join(tmp, "mine.xml")
    status_file = os.path.join(tmp, "shard_status")
    premature = os.path.join(tmp, "premature_exit")
    status, out, err = run(prog, ["--test-threads", "1"],
                           XML_OUTPUT_FILE=xml,
                           TEST_SHARD_STATUS_FILE=status_file,
                           TEST_PREMATURE_EXIT_FILE=premature,
                           TESTBRIDGE_TEST_ONLY="math::adds",
                           TEST_TOTAL_SHARDS="1", TEST_SHARD_INDEX="0")
    check(status == 0, f"a Bazel run passes: {err}")
    check(list(junit_cases(xml)) == ["math::adds"],
          "TESTBRIDGE_TEST_ONLY filters, XML_OUTPUT_FILE gets the report")
    check(os.path.exists(status_file), "the shard status file is touched")
    check(not os.path.exists(premature),
          "the premature exit file is gone after a run that ended")
    # ZOLT_TEST_JUNIT_FILE wins over XML_OUTPUT_FILE.
    os.remove(xml)
    run(prog, ["math::adds"], XML_OUTPUT_FILE=xml, ZOLT_TEST_JUNIT_FILE=mine)
    check(os.path.exists(mine) and not os.path.exists(xml),
          "ZOLT_TEST_JUNIT_FILE wins")
    # Fail-fast through Bazel's variable: the run stops at the first failure.
    prog = os.path.join(bin_dir, "fixture_fail_fast")
    events = os.path.join(tmp, "ff.json")
    status, _, _ = run(prog, ["--test-threads", "1"],
                       TESTBRIDGE_TEST_RUNNER_FAIL_FAST="1",
                       ZOLT_TEST_JSON_FILE=events)
    results = json_results(events)[1]
    check(status == 101 and list(results.values())[-1] == "failed"
          and len(results) < len(listed(prog)), "fail-fast stops the run")


def stopped_run_leaves_a_whole_report(bin_dir, tmp):
    """SIGTERM, as a CI time limit sends it: the report is complete, and the
    premature exit file stays only for a run that did not end."""
    prog = os.path.join(bin_dir, "fixture_crashes")
    junit = os.path.join(tmp, "stopped.xml")
    premature = os.path.join(tmp, "premature")
    p = subprocess.Popen([prog, "--exact", "a_passes", "hangs"],
                         env=clean_env(ZOLT_TEST_JUNIT_FILE=junit,
                                       TEST_PREMATURE_EXIT_FILE=premature),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    check(os.path.exists(premature), "the premature exit file exists meanwhile")
    p.send_signal(signal.SIGTERM)
    check(p.wait(timeout=20) == 101, "a stopped run fails")
    cases = junit_cases(junit)
    check(cases["hangs"].get("message") == "stopped by SIGTERM",
          f"the stopped test in the report: {cases}")
    check(not os.path.exists(premature), "the run ended as a run ends")


def leftovers(tmp):
    """Temporary files of reports left in `tmp`."""
    return [f for f in os.listdir(tmp) if f.endswith(".zolt-partial")
            or (f.startswith(".") and ".xml." in f)]


def check_report_pair(junit, events, what, errors=None):
    """Both report files are whole documents of one run each: the JUnit
    file one document that xmllint accepts, the JSON file one stream that
    ends with the suite. Returns the JUnit cases and the JSON results."""
    with open(junit) as f:
        text = f.read()
    check(text.count("<?xml") == 1, f"{what}: one JUnit document: {text!r}")
    cases = junit_cases(junit)
    if errors is not None:
        suite = ET.parse(junit).getroot().find("testsuite")
        check(suite.get("errors") == errors,
              f"{what}: errors=\"{errors}\" in {text!r}")
    with open(events) as f:
        lines = [json.loads(l) for l in f.read().splitlines()]
    check(sum(1 for e in lines if e["type"] == "suite"
              and e["event"] != "started") == 1,
          f"{what}: one suite end in {lines}")
    if errors == "1":
        check(lines[-1]["event"] == "failed", f"{what}: the run failed")
    return cases, json_results(events)[1]


def forked_children_touch_no_report(bin_dir, tmp):
    """A test's forked child that exits or crashes is the test's business:
    with the tests in one process too, the reports are the parent's alone."""
    prog = os.path.join(bin_dir, "fixture_everyday")
    tests = ["child_aborts", "child_exits", "child_segfaults",
             "spawned_process_crashes", "a_passes"]
    for isolate in ("1", "0"):
        junit = os.path.join(tmp, f"children{isolate}.xml")
        events = os.path.join(tmp, f"children{isolate}.json")
        status, out, err = run(prog, ["--exact", "--test-threads", "3"] + tests,
                               ZOLT_TEST_JUNIT_FILE=junit,
                               ZOLT_TEST_JSON_FILE=events,
                               ZOLT_TEST_ISOLATE=isolate,
                               ASAN_OPTIONS="detect_leaks=0")
        what = f"ZOLT_TEST_ISOLATE={isolate}"
        check(status == 0, f"{what}: the run passes: {out!r} {err!r}")
        check(out.count("test result:") == 1, f"{what}: one summary: {out!r}")
        cases, results = check_report_pair(junit, events, what, errors="0")
        check(sorted(cases) == sorted(tests) and
              not any(f is not None for f in cases.values()),
              f"{what}: every test passed once in the JUnit file: {cases}")
        check(results == {t: "ok" for t in tests},
              f"{what}: every test passed once in the JSON file: {results}")
        check(not leftovers(tmp), f"{what}: no temporary file left")


def reports_written_through_links(bin_dir, tmp):
    """A report path that is a symbolic link: the target gets the report and
    the link stays; a link to a FIFO or a device is written in place."""
    prog = os.path.join(bin_dir, "fixture_passing")
    target = os.path.join(tmp, "target.xml")
    with open(target, "w") as f:
        f.write("an earlier run's report")
    link = os.path.join(tmp, "report.xml")
    os.symlink("target.xml", link)
    dangling = os.path.join(tmp, "dangling.xml")
    os.symlink("made.xml", dangling)
    for path, real in ((link, target), (dangling, os.path.join(tmp, "made.xml"))):
        status, _, err = run(prog, ["math::adds"], ZOLT_TEST_JUNIT_FILE=path)
        check(status == 0, f"the run passes: {err}")
        check(os.path.islink(path), f"{path} is still a link")
        check(list(junit_cases(real)) == ["math::adds"],
              f"the link's target {real} holds the report")
    # A FIFO behind a link: read as it is written, never renamed over.
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)
    fifo_link = os.path.join(tmp, "fifo.xml")
    os.symlink(fifo, fifo_link)
    p = subprocess.Popen([prog, "math::adds"],
                         env=clean_env(ZOLT_TEST_JUNIT_FILE=fifo_link),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    with open(fifo) as f:
        text = f.read()
    check(p.wait(timeout=60) == 0, "the run through a FIFO passes")
    check('name="adds"' in text and text.count("<?xml") == 1,
          f"the FIFO carried the report: {text!r}")
    check(os.path.islink(fifo_link) and stat.S_ISFIFO(os.stat(fifo).st_mode),
          "the link and the FIFO stay as they were")
    # A link to a device.
    null_link = os.path.join(tmp, "null.xml")
    os.symlink("/dev/null", null_link)
    status, _, _ = run(prog, ["math::adds"], ZOLT_TEST_JUNIT_FILE=null_link)
    check(status == 0 and os.path.islink(null_link)
          and stat.S_ISCHR(os.stat("/dev/null").st_mode),
          "a link to /dev/null stays, and /dev/null too")
    check(not leftovers(tmp), f"no temporary file left: {os.listdir(tmp)}")


def closed_stdout_finishes_the_reports(bin_dir, tmp):
    """`my_tests | head -1`: the console stops with its error, the reports
    are finished and say the run was cut short."""
    prog = os.path.join(bin_dir, "fixture_many")
    for isolate in ("1", "0"):
        junit = os.path.join(tmp, f"cut{isolate}.xml")
        events = os.path.join(tmp, f"cut{isolate}.json")
        with open(junit, "w") as f:
            f.write("an earlier run's report")
        p = subprocess.Popen([prog, "--test-threads", "1"],
                             env=clean_env(ZOLT_TEST_JUNIT_FILE=junit,
                                           ZOLT_TEST_JSON_FILE=events,
                                           ZOLT_TEST_ISOLATE=isolate),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.readline()
        p.stdout.close()
        err = p.stderr.read().decode()
        status = p.wait(timeout=60)
        what = f"ZOLT_TEST_ISOLATE={isolate}"
        check(status == 101 and "Broken pipe" in err,
              f"{what}: the console's error stays: {status} {err!r}")
        check_report_pair(junit, events, what, errors="1")
        check(not leftovers(tmp), f"{what}: no temporary file left")


def hangups_stop_the_run(bin_dir, tmp):
    """SIGHUP and SIGQUIT stop a run as SIGTERM does, isolated or not; no
    temporary file stays behind."""
    prog = os.path.join(bin_dir, "fixture_everyday")
    for sig, isolate in ((signal.SIGHUP, "1"), (signal.SIGQUIT, "1"),
                         (signal.SIGHUP, "0"), (signal.SIGTERM, "0")):
        name = signal.Signals(sig).name
        what = f"{name} with ZOLT_TEST_ISOLATE={isolate}"
        junit = os.path.join(tmp, f"{name}{isolate}.xml")
        events = os.path.join(tmp, f"{name}{isolate}.json")
        # In one process the reports are closed from the signal handler,
        # which allocates: ThreadSanitizer would say so.
        tsan = os.environ.get("TSAN_OPTIONS", "") + ":report_signal_unsafe=0"
        p = subprocess.Popen([prog, "--exact", "a_passes", "hangs",
                              "--test-threads", "2"],
                             env=clean_env(ZOLT_TEST_JUNIT_FILE=junit,
                                           ZOLT_TEST_JSON_FILE=events,
                                           ZOLT_TEST_ISOLATE=isolate,
                                           TSAN_OPTIONS=tsan),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The signal comes once a_passes has ended and hangs has started,
        # however slowly the machine gets there.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                with open(events) as f:
                    text = f.read()
            except OSError:
                text = ""
            if ('"name": "hangs"' in text and
                    re.search(r'"name": "a_passes", "event": "ok"', text)):
                break
            time.sleep(0.05)
        time.sleep(0.1)
        p.send_signal(sig)
        out, _ = p.communicate(timeout=20)
        cases, results = check_report_pair(junit, events, what, errors="1")
        check(results.get("a_passes") == "ok", f"{what}: {results}")
        if isolate == "1":
            check(p.returncode == 101, f"{what}: status {p.returncode}")
            check(cases["hangs"].get("message") == f"stopped by {name}",
                  f"{what}: the stopped test in the report: {cases}")
            check(b"stopped by " + name.encode() in out, f"{what}: {out!r}")
        else:
            # In one process the signal takes its course once the reports
            # are closed; the running test is in none of them.
            check(p.returncode == -sig, f"{what}: status {p.returncode}")
        check(not leftovers(tmp), f"{what}: no temporary file left: "
              f"{os.listdir(tmp)}")


def killed_runs_leave_no_temporary_for_long(bin_dir, tmp):
    """A supervisor killed outright leaves its temporary file; the next run
    with the same report path removes it."""
    prog = os.path.join(bin_dir, "fixture_everyday")
    junit = os.path.join(tmp, "killed.xml")
    p = subprocess.Popen([prog, "--exact", "hangs"],
                         env=clean_env(ZOLT_TEST_JUNIT_FILE=junit),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not leftovers(tmp) and time.monotonic() < deadline:
        time.sleep(0.05)
    p.kill()
    p.wait()
    check(leftovers(tmp), "a killed run leaves its temporary file")
    status, _, _ = run(prog, ["--exact", "a_passes"], ZOLT_TEST_JUNIT_FILE=junit)
    check(status == 0 and not leftovers(tmp),
          f"the next run removed it: {os.listdir(tmp)}")
    check(list(junit_cases(junit)) == ["a_passes"], "and wrote its own")


def memory_exhaustion_reports_this_run(bin_dir, tmp):
    """Under a memory limit a test takes all there is while others finish:
    whatever the run can say, its report files say it, never an earlier
    run's."""
    prog = os.path.join(bin_dir, "fixture_everyday")
    with open(prog, "rb") as f:
        if re.search(rb"__(asan|tsan|msan)_init", f.read()):
            # A sanitizer reserves more address space than any such limit.
            print("skipped: memory exhaustion under a sanitizer")
            return
    tests = ["hogs_memory", "prints_a_lot", "a_passes", "b_passes"]
    junit = os.path.join(tmp, "oom.xml")
    events = os.path.join(tmp, "oom.json")

    def limit():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

    for attempt in range(3):
        for isolate in ("1", "0"):
            what = f"attempt {attempt}, ZOLT_TEST_ISOLATE={isolate}"
            with open(junit, "w") as f:
                f.write("an earlier run's report")
            p = subprocess.run([prog, "--exact", "--test-threads", "4"] + tests,
                               env=clean_env(ZOLT_TEST_JUNIT_FILE=junit,
                                             ZOLT_TEST_JSON_FILE=events,
                                             ZOLT_TEST_ISOLATE=isolate),
                               capture_output=True, timeout=120,
                               preexec_fn=limit)
            # In one process a thread of no test may die of it: the signal
            # then ends the run, once the reports are closed.
            check(p.returncode in (0, 101) or
                  (isolate == "0" and p.returncode < 0),
                  f"{what}: status {p.returncode} {p.stderr!r}")
            if p.returncode != 0 and not os.path.exists(junit):
                # The dying process could not write the report: there is
                # none, which is better than an earlier run's. The JSON
                # stream is this run's, as far as it came.
                with open(events) as f:
                    first = json.loads(f.readline())
                check(first.get("type") == "suite", f"{what}: {first}")
                # Nor could it remove its temporary file: the next run does
                # (killed_runs_leave_no_temporary_for_long).
                for f in leftovers(tmp):
                    os.remove(os.path.join(tmp, f))
                continue
            with open(junit) as f:
                check("earlier run" not in f.read(),
                      f"{what}: no earlier run's report")
            cases, results = check_report_pair(junit, events, what)
            check(set(results) <= set(tests) and set(cases) <= set(tests),
                  f"{what}: {results}")
            check(not leftovers(tmp), f"{what}: no temporary file left")


# Reads a JUnit file with junitparser and prints, per test case, its name,
# time and results (kind, message, type) as JSON.
JUNITPARSER_READER = r"""
import json, sys
from junitparser import JUnitXml
cases = {}
for suite in JUnitXml.fromfile(sys.argv[1]):
    for case in suite:
        cases[case.name] = {
            "time": case.time,
            "results": [[type(r).__name__, r.message, r.type]
                        for r in case.result]}
print(json.dumps(cases))
"""


def junitparser_python():
    """An interpreter that has junitparser: this one, or Debian's, where
    its package (python3-junitparser) installs it."""
    for python in (sys.executable, "/usr/bin/python3"):
        if not os.path.exists(python):
            continue
        p = subprocess.run([python, "-c", "import junitparser"],
                           capture_output=True)
        if p.returncode == 0:
            return python
    return None


def junitparser_reads_every_outcome(bin_dir, tmp):
    """A dashboard's reader, Debian's python3-junitparser, finds every test
    of a run with a pass, a failure, a crash, a timeout, a skip and a flaky
    test with its status, time and message."""
    python = junitparser_python()
    if python is None:
        SKIPPED.append("junitparser reading a JUnit file: junitparser not "
                       "found (apt package python3-junitparser)")
        return
    prog = os.path.join(bin_dir, "fixture_reports")
    junit = os.path.join(tmp, "report.xml")
    # One at a time: a test in flight when another crashes or hangs runs
    # again, and the flaky test's attempts would no longer be its own.
    status, _, err = run(prog, ["--exact", "--test-threads", "1", "passes",
                                "slow", "strings_differ", "segfault", "hangs",
                                "skips", "flaky"],
                         ZOLT_TEST_JUNIT_FILE=junit, ZOLT_TEST_RETRIES="2",
                         ZOLT_TEST_TIMEOUT="0.5", REPORTS_MARK_DIR=tmp,
                         ASAN_OPTIONS="detect_leaks=1:handle_segv=0",
                         TSAN_OPTIONS="halt_on_error=1:handle_segv=0:"
                                      "report_signal_unsafe=0")
    check(status == 101, f"the failures fail the run: {err}")
    p = subprocess.run([python, "-c", JUNITPARSER_READER, junit],
                       capture_output=True, timeout=60)
    check(p.returncode == 0, f"junitparser: {p.stderr.decode()}")
    cases = json.loads(p.stdout)
    expected = {
        "passes": [],
        "slow": [],
        "strings_differ": [["Failure", 'assertion `got == "create"` failed',
                            "assertion"]],
        "segfault": [["Failure", "crashed: SIGSEGV (signal 11)", "crash"]],
        "hangs": [["Failure", "timed out after 0.5 s", "timeout"]],
        "skips": [["Skipped", "needs a GPU", None]],
        # Passed on its third attempt: its failures are flakyFailure
        # elements, which a plain JUnit reader passes over.
        "flaky": [],
    }
    check(sorted(cases) == sorted(expected), f"the cases: {sorted(cases)}")
    for name, results in expected.items():
        check(cases[name]["results"] == results,
              f"{name}: {cases[name]['results']}, not {results}")
    check(cases["slow"]["time"] >= 0.12, f"slow took {cases['slow']['time']}")
    check(all(0 < c["time"] < 60 for c in cases.values()),
          f"times: {[(n, c['time']) for n, c in cases.items()]}")
    flaky = [c for c in ET.parse(junit).getroot().iter("testcase")
             if c.get("name") == "flaky"][0]
    check(len(flaky.findall("flakyFailure")) == 2,
          "the flaky test's two failed attempts")


CHECKS = [shards_run_every_test_once, shuffled_shards_share_one_order,
          reports_survive_a_crash, bazel_names_and_protocol_files,
          stopped_run_leaves_a_whole_report, junitparser_reads_every_outcome,
          forked_children_touch_no_report, reports_written_through_links,
          closed_stdout_finishes_the_reports, hangups_stop_the_run,
          killed_runs_leave_no_temporary_for_long,
          memory_exhaustion_reports_this_run]
# Checks that could not run, with the reason.
SKIPPED = []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    add_fork_unsafe_heap_option(ap)
    ap.add_argument("filters", nargs="*")
    a = ap.parse_args()
    failures = 0
    checks = [c for c in CHECKS
              if not a.filters or any(f in c.__name__ for f in a.filters)]
    if a.heap_not_fork_safe and forked_children_touch_no_report in checks:
        checks.remove(forked_children_touch_no_report)
        print(f"skip forked_children_touch_no_report: {FORK_UNSAFE_SKIP}")
    if not shutil.which("xmllint"):
        print("skipped: xmllint reading the JUnit files: xmllint not found "
              "(apt package libxml2-utils)")
    for c in checks:
        tmp = tempfile.mkdtemp(prefix="zolt-schedulers-")
        try:
            c(a.bin_dir, tmp)
            print(f"ok   {c.__name__}")
        except (Failure, subprocess.TimeoutExpired, OSError, KeyError,
                ValueError) as e:
            failures += 1
            print(f"FAIL {c.__name__}: {e}")
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    for reason in SKIPPED:
        print(f"skipped: {reason}")
    print(f"{len(checks) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
