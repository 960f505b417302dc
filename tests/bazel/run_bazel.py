#!/usr/bin/env python3
"""The harness under a real Bazel, offline: a user's workspace takes
zolttest as the repository @zolttest, and `bazel test` runs a cc_test of
three shards over a suite with one failing test. The union of the shards'
test.xml files holds every test of the program exactly once, each with its
time, the failing one failed with its message, and Bazel reports the target
failed. A second target, whose tests all skip themselves, passes in both
its shards, its test.xml files naming the skips.

Bazel 4 would download rules_cc, rules_java and its coverage tools; the
stand-ins under stand_ins/ take their place (--override_repository).

    run_bazel.py --source-dir DIR --work-dir DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

# The shared helpers; no compiled copy of them left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir))
import blackbox  # noqa: E402
from blackbox import Failure, check  # noqa: E402

SHARDS = 3
# `bazel test`: the build succeeded and at least one test failed.
TESTS_FAILED = 3


def clean_env():
    """The environment without what would steer the harness or Bazel."""
    return blackbox.clean_env(("BAZEL", "CC", "CXX"))


def make_workspace(source_dir, work_dir):
    ws = os.path.join(work_dir, "workspace")
    shutil.rmtree(ws, ignore_errors=True)
    shutil.copytree(os.path.join(source_dir, "tests", "bazel", "workspace"), ws)
    with open(os.path.join(ws, "WORKSPACE"), "w") as f:
        f.write('local_repository(name = "zolttest", path = %r)\n'
                % os.path.abspath(source_dir))
    return ws


def bazel_test(bazel, source_dir, work_dir, ws):
    stand_ins = os.path.join(os.path.abspath(source_dir), "tests", "bazel",
                             "stand_ins")
    command = [bazel, "--batch",
               "--output_user_root=" + os.path.join(work_dir, "root"),
               "test", "//:suite", "//:skips", "--nocache_test_results",
               "--test_output=summary"]
    for repo in ("rules_cc", "rules_java", "remote_coverage_tools"):
        command.append("--override_repository=%s=%s"
                       % (repo, os.path.join(stand_ins, repo)))
    p = subprocess.run(command, cwd=ws, env=clean_env(), capture_output=True,
                       timeout=1500)
    output = p.stdout.decode(errors="replace") + p.stderr.decode(errors="replace")
    return p.returncode, output


def shard_cases(ws):
    """(class name, name) -> [failed?] over every shard's test.xml."""
    cases = {}
    logs = os.path.join(ws, "bazel-testlogs", "suite")
    for i in range(1, SHARDS + 1):
        path = os.path.join(logs, "shard_%d_of_%d" % (i, SHARDS), "test.xml")
        check(os.path.exists(path), "no report from shard %d: %s" % (i, path))
        if shutil.which("xmllint"):
            p = subprocess.run(["xmllint", "--noout", path], capture_output=True)
            check(p.returncode == 0, "xmllint reads %s: %s"
                  % (path, p.stderr.decode()))
        root = ET.parse(path).getroot()
        shard = list(root.iter("testcase"))
        check(shard, "shard %d ran no test" % i)
        suite = root.find("testsuite")
        check(suite is not None and suite.get("timestamp") and
              suite.get("hostname") and suite.get("time"),
              "shard %d's suite has no time, timestamp or host" % i)
        for c in shard:
            key = (c.get("classname"), c.get("name"))
            failure = c.find("failure")
            cases.setdefault(key, []).append(failure is not None)
            if failure is not None:
                check(failure.get("message") ==
                      "assertion `1 + 1 == 3` failed: the one failing test",
                      "the failure's message: %r" % failure.get("message"))
    return cases


def skipped_cases(ws):
    """Names of the skipped cases over the skips target's shards."""
    names = []
    logs = os.path.join(ws, "bazel-testlogs", "skips")
    for i in (1, 2):
        path = os.path.join(logs, "shard_%d_of_2" % i, "test.xml")
        check(os.path.exists(path), "no report from skips shard %d" % i)
        for c in ET.parse(path).getroot().iter("testcase"):
            check(c.find("skipped") is not None and c.find("failure") is None,
                  "skips: %s did not skip" % c.get("name"))
            names.append(c.get("name"))
    return sorted(names)


def listed(ws):
    prog = os.path.join(ws, "bazel-bin", "suite")
    p = subprocess.run([prog, "--list"], env=clean_env(), capture_output=True,
                       timeout=60)
    check(p.returncode == 0, "%s --list failed: %s" % (prog, p.stderr.decode()))
    names = [l.split(": ")[0] for l in p.stdout.decode().splitlines()
             if l.endswith(": test")]
    return {tuple(n.split("::", 1)) for n in names}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--work-dir", required=True)
    args = ap.parse_args()
    bazel = shutil.which("bazel")
    if bazel is None:
        print("skipped: bazel not found (apt package bazel-bootstrap)")
        return 0
    os.makedirs(args.work_dir, exist_ok=True)
    ws = make_workspace(args.source_dir, args.work_dir)
    status, output = bazel_test(bazel, args.source_dir, args.work_dir, ws)
    try:
        check(status == TESTS_FAILED,
              "bazel test ended with status %d, not %d (tests failed)"
              % (status, TESTS_FAILED))
        check(any(l.startswith("//:suite") and "FAILED" in l
                  for l in output.splitlines()),
              "bazel does not report //:suite as failed")
        check(any(l.startswith("//:skips") and "PASSED" in l
                  for l in output.splitlines()),
              "bazel does not report //:skips, whose tests skipped, as passed")
        check(skipped_cases(ws) == ["needs_a_gpu", "needs_the_network",
                                    "not_here"],
              "the skips target's reports: %r" % skipped_cases(ws))
        everything = listed(ws)
        check(len(everything) == 301, "the suite lists %d tests, not 301"
              % len(everything))
        cases = shard_cases(ws)
        twice = sorted(k for k, v in cases.items() if len(v) > 1)
        check(not twice, "in more than one shard: %s" % twice[:5])
        check(set(cases) == everything,
              "the shards' reports and the listing differ: missing %s, extra %s"
              % (sorted(everything - set(cases))[:5],
                 sorted(set(cases) - everything)[:5]))
        failed = sorted(k for k, v in cases.items() if v[0])
        check(failed == [("odd", "fails")], "failed in the reports: %s" % failed)
    except Failure as e:
        print(output[-6000:])
        print("FAILED: %s" % e)
        return 1
    print("bazel: %d tests in %d shards, each once; odd::fails failed"
          % (len(cases), SHARDS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
