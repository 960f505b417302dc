#!/usr/bin/env python3
"""zolttest_discover_tests and zolttest_add_sharded_tests through a real
CTest: builds the project in discovery/ against the installed harness, reads
what CTest registered (ctest --show-only=json-v1) and runs the tests through
CTest, checking each test's name, command, properties and outcome, and the
JUnit files the tests wrote.

    check_discovery.py --source-dir DIR --work-dir DIR --prefix DIR
        --generator G [--cxx-compiler C] [--cxx-flags F] [--linker-flags F]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

# The shared helpers; no compiled copy of them left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir))
import blackbox  # noqa: E402
from blackbox import Failure, check  # noqa: E402

NIGHTLY_LIST = ["--list", "--format", "json", "-Z", "unstable-options"]
# One name with each character that CMake, CTest, shells or JSON treat
# specially must be among the odd names.
SPECIAL = [";", "[", "]", "\\", "$", "\"", " ", ",", "\u00e9", "]=]", "#"]


def clean_env(**extra):
    return blackbox.clean_env(("CTEST_", "ODD_"), **extra)


def run(command, cwd=None, timeout=900, **env):
    p = subprocess.run(command, cwd=cwd, env=clean_env(**env),
                       capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), \
        p.stderr.decode(errors="replace")


def must(command, cwd=None, **env):
    status, out, err = run(command, cwd=cwd, **env)
    check(status == 0, "failed (%d): %s\n%s%s" % (status, " ".join(command),
                                                  out[-4000:], err[-4000:]))
    return out


def listing(prog):
    """name -> the JSON listing's line, as the program lists itself."""
    out = must([prog] + NIGHTLY_LIST, ZOLTC_BOOTSTRAP="1")
    items = [json.loads(l) for l in out.splitlines()]
    return {i["name"]: i for i in items if i.get("event") == "discovered"}


def registered(build):
    """name -> (command, properties) of every test CTest knows."""
    out = must(["ctest", "--show-only=json-v1"], cwd=build)
    tests = {}
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        check(t["name"] not in tests, "registered twice: %r" % t["name"])
        tests[t["name"]] = (t.get("command"), props)
    return tests


def source_lines(build, target):
    """name -> DEF_SOURCE_LINE, read from the CTest files discovery wrote
    (this CTest does not report the property)."""
    found = {}
    bracket = r"\[(=+)\[(.*?)\]\%d\]"
    for f in os.listdir(build):
        if not (f.startswith(target + "_zolttest") and f.endswith("_tests.cmake")):
            continue
        with open(os.path.join(build, f), encoding="utf-8") as text:
            for line in text:
                m = re.match(r"set_tests_properties\(" + bracket % 1, line)
                d = re.search(r"DEF_SOURCE_LINE " + bracket % 1, line)
                if m and d:
                    found[m.group(2)] = d.group(2)
    return found


def attribute(text):
    """`text` as an XML parser reads it back from an attribute that holds
    it raw, as CTest writes names: tabs and line ends become spaces."""
    return re.sub(r"[\t\n\r]", " ", text)


def ctest_outcomes(build, label, tmp):
    """name -> (status, output) of the tests with `label`, run by CTest
    (names as attribute() gives them)."""
    report = os.path.join(tmp, "ctest-%s.xml" % label)
    run(["ctest", "-L", "^%s$" % label, "-j2", "--output-junit", report],
        cwd=build)
    root = ET.parse(report).getroot()
    return {c.get("name"): (c.get("status"), c.findtext("system-out") or "")
            for c in root.iter("testcase")}


def junit_names(path):
    """The full names of a JUnit report's test cases, as the harness splits
    them ("a::b" is class "a", name "b"; a name without "::" has the class
    "crate", an integration test the class "integration" and its whole
    name), with whether each failed."""
    root = ET.parse(path).getroot()
    return [((c.get("name") if c.get("classname") in ("crate", "integration")
              else c.get("classname") + "::" + c.get("name")),
             c.find("failure") is not None) for c in root.iter("testcase")]


def check_odd_registration(build, tests, odd):
    for special in SPECIAL:
        check(any(special in n for n in odd), "no odd name holds %r" % special)
    exe = os.path.join(build, "odd_names")
    work = os.path.join(build, "work")
    lines = source_lines(build, "odd_names")
    for name, item in odd.items():
        full = "odd: %s [x]" % name
        check(full in tests, "not registered: %r" % full)
        command, props = tests[full]
        args = ["--exact", name, "--test-threads", "1"]
        if item["ignore"]:
            args = ["--exact", name, "--include-ignored", "--test-threads", "1"]
        if name.startswith("-"):
            args = ["--exact", "--test-threads", "1", "--", name]
        check(command == [exe] + args, "command of %r: %r" % (full, command))
        check(props.get("WORKING_DIRECTORY") == work,
              "working directory of %r: %r" % (full, props))
        where = None  # a test made without a place has none
        if item["source_path"] and item["start_line"]:
            where = "%s:%d" % (item["source_path"], item["start_line"])
        check(lines.get(full) == where,
              "DEF_SOURCE_LINE of %r: %r" % (full, lines.get(full)))
        labels = ["odd"] + {"kinds::integration": ["integration"],
                            "kinds::bench": ["benchmark"]}.get(name, [])
        check(sorted(props.get("LABELS", [])) == sorted(labels),
              "labels of %r: %r" % (full, props.get("LABELS")))
        check(props.get("DISABLED", False) == item["ignore"],
              "DISABLED of %r: %r" % (full, props.get("DISABLED")))
        check(props.get("TIMEOUT") == 60, "TIMEOUT of %r: %r"
              % (full, props.get("TIMEOUT")))
        env = props.get("ENVIRONMENT_MODIFICATION")
        check(env == ["ZOLT_TEST_REQUIRE_MATCH=set:1",
                      "ZOLT_TEST_SKIP_STATUS=set:77"],
              "environment of %r: %r" % (full, env))
        check(props.get("SKIP_RETURN_CODE") == 77,
              "SKIP_RETURN_CODE of %r: %r" % (full, props.get("SKIP_RETURN_CODE")))
        # Only names a CMake list can hold are in TEST_LIST (COST 7 marks
        # them): names whose square brackets pair.
        bare = full
        while re.search(r"\[[^][]*\]", bare):
            bare = re.sub(r"\[[^][]*\]", "", bare)
        listed = not re.search(r"[][]", bare)
        check((props.get("COST") == 7) == listed,
              "TEST_LIST and %r: COST %r" % (full, props.get("COST")))


def check_odd_runs(build, odd, tmp):
    outcomes = ctest_outcomes(build, "odd", tmp)
    for name, item in odd.items():
        full = attribute("odd: %s [x]" % name)
        status, output = outcomes.get(full, (None, ""))
        if item["ignore"]:
            check(status in ("disabled", "notrun"),
                  "%r should be disabled: %r" % (full, status))
            continue
        expected = "fail" if name == "kinds::fails" else "run"
        check(status == expected, "%r: %r, not %r\n%s"
              % (full, status, expected, output))


def check_no_match_fails(build, tests, tmp):
    check("dropped: vanishes" in tests, "PRE_TEST registered nothing")
    # Listed again by the CTest that runs the tests.
    os.remove(os.path.join(build, "odd_names_zolttest2_tests.cmake"))
    outcomes = ctest_outcomes(build, "dropped", tmp)
    check(outcomes.get("dropped: environment::clean", ("",))[0] == "run",
          "the listing changed CTest's environment: %r"
          % (outcomes.get("dropped: environment::clean"),))
    status, output = outcomes["dropped: vanishes"]
    check(status == "fail" and "no test matches the selection" in output,
          "a discovered test that selects nothing: %r\n%s" % (status, output))
    passed = [n for n, (s, _) in outcomes.items() if s == "run"]
    check(len(passed) >= 15, "the other dropped: tests: %r" % outcomes)


def check_launcher_and_emulator(build, tests, tmp):
    for name in ("emulated: emulated::only", "emulated: launched::only"):
        check(name in tests, "discovery did not go through the launcher and "
              "the emulator: %r missing" % name)
        command, _ = tests[name]
        check(command[1:4] == ["-E", "env", "ODD_LAUNCHED=1"] and
              command[5:8] == ["-E", "env", "ODD_EMULATED=1"],
              "the launcher, then the emulator, run %r: %r" % (name, command))
    outcomes = ctest_outcomes(build, "emulated", tmp)
    for name in ("emulated: emulated::only", "emulated: launched::only",
                 "emulated: semi;colon"):
        check(outcomes.get(name, ("",))[0] == "run", "%r: %r"
              % (name, outcomes.get(name)))
    # Each test that ran wrote its own JUnit file, holding that test alone.
    ran = sorted((n[len("emulated: "):], s == "fail")
                 for n, (s, _) in outcomes.items() if s in ("run", "fail"))
    seen = []
    for report in os.listdir(os.path.join(build, "junit")):
        cases = junit_names(os.path.join(build, "junit", report))
        check(len(cases) == 1, "%s holds %r" % (report, cases))
        seen.append((attribute(cases[0][0]), cases[0][1]))
    check(sorted(seen) == ran, "the JUnit files hold %r, not %r"
          % (sorted(seen), ran))
    check(("kinds::fails", True) in seen and len(seen) >= 20,
          "the JUnit files: %r" % seen)


def check_skips(build, tests, tmp):
    """Tests that skip themselves are skipped for CTest, alone and in a
    shard of nothing else; a test that fails never is, whatever it did
    after. CTest's own JUnit report says so."""
    for name, code in (("skipping: a_skips", 77), ("own code: a_skips", 4),
                       ("skipping_shard_2_of_2", 77)):
        check(name in tests, "not registered: %r" % name)
        _, props = tests[name]
        check(props.get("SKIP_RETURN_CODE") == code and
              "ZOLT_TEST_SKIP_STATUS=set:%d" % code
              in props.get("ENVIRONMENT_MODIFICATION", []),
              "the skip status of %r: %r" % (name, props))
    expected = {"skipping: a_skips": "skipped", "skipping: b_skips": "skipped",
                "skipping: c_skips": "skipped",
                "skipping: d_ignored": "disabled",
                "skipping: e_check_fails_then_skips": "fail",
                # Shard 1 has a, c and e; shard 2 has b and d.
                "skipping_shard_1_of_2": "fail",
                "skipping_shard_2_of_2": "skipped"}
    report = os.path.join(tmp, "ctest-skipping.xml")
    status, out, _ = run(["ctest", "-L", "^(skipping|own_code)$", "-j2",
                          "--output-junit", report], cwd=build)
    check(status != 0, "ctest passed with failing tests")
    seen = {}
    for c in ET.parse(report).getroot().iter("testcase"):
        skipped = c.find("skipped") is not None
        seen[c.get("name")] = ("skipped" if skipped and c.get("status") ==
                               "notrun" else c.get("status"))
    for name, outcome in expected.items():
        check(seen.get(name) == outcome, "%r in CTest's JUnit report: %r, not "
              "%r" % (name, seen.get(name), outcome))
    check(seen.get("own code: a_skips") == "skipped",
          "a skip with the user's SKIP_RETURN_CODE: %r"
          % seen.get("own code: a_skips"))
    skipped_lines = [l for l in out.splitlines() if "***Skipped" in l]
    check(len(skipped_lines) == 4 + len([n for n in seen
                                         if n.startswith("own code: ") and
                                         seen[n] == "skipped"]),
          "ctest's ***Skipped lines: %r" % skipped_lines)


# The tests of structured.cpp as CTest names them, and whether each passes.
STRUCTURED = {
    "parses a --flag": "run",
    "net::connects; then \"closes\" [twice]": "run",
    "net::fails on one path": "fail",
    "db::Db::starts_empty": "run",
    "db::Db::grows[1]": "run",
    "db::Db::grows[2]": "run",
}


def check_structured(build, tests, tmp):
    names = sorted(n for n, (_, p) in tests.items()
                   if "structured" in p.get("LABELS", []))
    check(names == sorted("structured: " + n for n in STRUCTURED),
          "structured tests registered: %r" % names)
    exe = os.path.join(build, "structured")
    for name in STRUCTURED:
        command, _ = tests["structured: " + name]
        check(command == [exe, "--exact", name],
              "command of %r: %r" % (name, command))
    outcomes = ctest_outcomes(build, "structured", tmp)
    for name, expected in STRUCTURED.items():
        status, output = outcomes.get("structured: " + name, (None, ""))
        check(status == expected, "%r: %r, not %r\n%s"
              % (name, status, expected, output))
    _, output = outcomes["structured: net::fails on one path"]
    check('in section: "bad"' in output and "on the bad path" in output,
          "the failing path is named:\n%s" % output)


def check_many(build, tests, tmp):
    many = [n for n, (_, p) in tests.items() if "many" in p.get("LABELS", [])]
    check(len(many) == 10000, "%d tests of many_tests registered" % len(many))
    outcomes = ctest_outcomes(build, "shards", tmp)
    check(sorted(outcomes) == ["many_tests_shard_%d_of_4" % i
                               for i in range(1, 5)], "shards: %r" % outcomes)
    check(all(s == "run" for s, _ in outcomes.values()), "shards: %r" % outcomes)
    names = []
    for i in range(1, 5):
        path = os.path.join(build, "shards", "many_tests_shard_%d_of_4.xml" % i)
        names += [n for n, _ in junit_names(path)]
    check(len(names) == 10000 and set(names) == set(many),
          "the shards ran %d tests, %d different" % (len(names), len(set(names))))


def discovery_seconds(build):
    """How long listing many_tests and writing its CTest file takes."""
    args = [f for f in os.listdir(build)
            if f.startswith("many_tests_zolttest1_args")]
    check(len(args) == 1, "the arguments file of many_tests: %r" % args)
    best = None
    for _ in range(3):
        start = time.monotonic()
        must(["cmake", "-D", "ZOLTTEST_ARGS_FILE=" + os.path.join(build, args[0]),
              "-P", SCRIPT])
        elapsed = time.monotonic() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    global SCRIPT
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--work-dir", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--libdir", required=True)
    ap.add_argument("--generator", required=True)
    ap.add_argument("--cxx-compiler", default="")
    ap.add_argument("--cxx-flags", default="")
    ap.add_argument("--linker-flags", default="")
    a = ap.parse_args()
    SCRIPT = os.path.join(a.prefix, a.libdir, "cmake", "zolttest",
                          "zolttestAddTests.cmake")
    build = os.path.join(a.work_dir, "build")
    tmp = os.path.join(a.work_dir, "tmp")
    shutil.rmtree(a.work_dir, ignore_errors=True)
    os.makedirs(tmp)
    try:
        configure = ["cmake", "-S",
                     os.path.join(a.source_dir, "tests", "package", "discovery"),
                     "-B", build, "-G", a.generator,
                     "-DCMAKE_PREFIX_PATH=" + a.prefix,
                     "-DCMAKE_CXX_FLAGS=" + a.cxx_flags,
                     "-DCMAKE_EXE_LINKER_FLAGS=" + a.linker_flags]
        if a.cxx_compiler:
            configure.append("-DCMAKE_CXX_COMPILER=" + a.cxx_compiler)
        must(configure)
        must(["cmake", "--build", build, "-j2"])
        tests = registered(build)
        odd = listing(os.path.join(build, "odd_names"))
        check_odd_registration(build, tests, odd)
        check_odd_runs(build, odd, tmp)
        check_no_match_fails(build, tests, tmp)
        check_launcher_and_emulator(build, tests, tmp)
        check_skips(build, tests, tmp)
        check_structured(build, tests, tmp)
        check_many(build, tests, tmp)
        seconds = discovery_seconds(build)
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    print("discovery of 10,000 tests: %.3f s (best of 3: listing the program "
          "and writing its CTest file)" % seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
