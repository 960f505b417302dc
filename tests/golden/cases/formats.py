# Cases of the terse, JSON and JUnit formats and of execution times.
#
# JSON and JUnit output is also handed to real consumers: every JSON line
# must parse with jq and the suite-end counts must equal what a reader
# rebuilds from the test lines; every JUnit report must pass xmllint and
# read back, through Python's XML parser, to the original names and
# messages. A consumer that disagrees puts "CONSUMER CHECK FAILED" in front
# of the compared output, so the case fails with the reason in its diff. A
# missing tool skips its check, and the run's summary names it.

import json
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

JSON_RUN = UNSTABLE + ["--format", "json"]
JUNIT_RUN = UNSTABLE + ["--format", "junit"]
# A threshold that a test sleeping 30 ms always reaches.
TINY_UNIT_LIMIT = dict(NIGHTLY, ZOLT_TEST_TIME_UNIT="1,2")


def _skip(tool, package):
    skip_check(f"{tool} not found (apt package {package})")


def _failed(out, reason):
    return b"CONSUMER CHECK FAILED: " + reason.encode() + b"\n" + out


def _json_problem(out):
    """What jq and a reader of its values find wrong, or None."""
    if shutil.which("jq") is None:
        _skip("jq", "jq")
        return None
    lines = out.split(b"\n")
    if lines[-1] != b"":
        return "the stream does not end with a line feed"
    lines = lines[:-1]
    proc = subprocess.run(["jq", "-c", "."], input=out, capture_output=True)
    if proc.returncode != 0:
        return "jq: " + proc.stderr.decode(errors="replace").strip()
    values = [json.loads(v) for v in proc.stdout.decode().splitlines()]
    if len(values) != len(lines) or not all(isinstance(v, dict)
                                            for v in values):
        return "not exactly one JSON object per line"
    if not values:
        return None
    last = values[-1]
    seen = {}
    if last.get("event") == "completed":
        for v in values:
            if v.get("event") == "discovered":
                kind = "tests" if v["type"] == "test" else "benchmarks"
                seen[kind] = seen.get(kind, 0) + 1
                seen["ignored"] = seen.get("ignored", 0) + int(v["ignore"])
        seen["total"] = seen.get("tests", 0) + seen.get("benchmarks", 0)
        names = ["tests", "benchmarks", "total", "ignored"]
    else:
        words = {"ok": "passed", "failed": "failed", "ignored": "ignored"}
        started = values[0].get("test_count")
        for v in values:
            if v["type"] == "bench":
                key = "measured"
            elif v["type"] == "test" and v["event"] in words:
                key = words[v["event"]]
            else:
                continue
            seen[key] = seen.get(key, 0) + 1
        if sum(seen.values()) != started:
            return f"{sum(seen.values())} results for test_count {started}"
        names = ["passed", "failed", "ignored", "measured"]
        verdict = "failed" if seen.get("failed") else "ok"
        if last["event"] != verdict:
            return f"suite event {last['event']}, results say {verdict}"
    for name in names:
        if last[name] != seen.get(name, 0):
            return f"{name} is {last[name]}, the lines say {seen.get(name, 0)}"
    return None


def check_json(out):
    """Parses every line with jq, checks the suite-end counts, then hides
    the measured figures."""
    problem = _json_problem(out)
    out = re.sub(rb'"(exec_time|median|deviation|mib_per_second)": [0-9.]+',
                 rb'"\1": N', out)
    return out if problem is None else _failed(out, problem)


# What the formats fixture's report must read back to, whatever escaping it
# took: (class name, test name) -> failure message (None: no message).
FORMATS_READBACK = {
    ("esc", "quote\"amp&lt<gt>apos'"): None,
    ("esc", "fails & <markup>"): None,
    ("esc", "line\nfeed"): None,
    ("esc", "tab\tesc\ufffd"): None,
    ("esc", "caf\u00e9"): None,
    ("esc", "should_panic \"mismatch\""):
        "panic did not contain expected string\n"
        "      panic message: \"got \\\"other\\\" & <more>\"\n"
        " expected substring: \"wanted <&>\"",
    ("integration", "kinds::integration_runs"): None,
    ("src/parser.cpp", "Parser::new (line 12)"): None,
    ("src/x.cpp", "X - y (line 3)"): None,
    ("doctest", "docs_without_separator"): None,
    ("unknown", "kinds::unknown"): None,
    ("slow", "sleeps"): None,
    ("unknown", "slow::unknown_type"): None,
    ("benchmark::bench", "sums"): None,
}
MARKUP_OUTPUT = ("end ]]> pi <?xml?> & <tag> \"q\"\n"
                 "bad \ufffd\ufffd utf-8, esc \ufffd[0m bell \ufffd, tab\t")


def _junit_problem(out):
    if out.count(b"\n") != 1 or not out.endswith(b"\n"):
        return "the report is not exactly one line"
    if shutil.which("xmllint") is None:
        _skip("xmllint", "libxml2-utils")
    else:
        proc = subprocess.run(["xmllint", "--noout", "-"], input=out,
                              capture_output=True)
        if proc.returncode != 0:
            return "xmllint: " + proc.stderr.decode(errors="replace").strip()
    try:
        root = ElementTree.fromstring(out)
    except ElementTree.ParseError as e:
        return f"XML parser: {e}"
    for tc in root.iter("testcase"):
        key = (tc.get("classname"), tc.get("name"))
        if key[0].startswith("esc") or key in FORMATS_READBACK:
            if key not in FORMATS_READBACK:
                return f"unexpected names read back: {key!r}"
            failure = tc.find("failure")
            message = None if failure is None else failure.get("message")
            if message != FORMATS_READBACK[key]:
                return f"message of {key!r} reads back as {message!r}"
        output = tc.findtext("system-out")
        if key == ("esc", "fails & <markup>") and \
                not output.startswith(MARKUP_OUTPUT):
            return f"output reads back as {output!r}"
    return None


def check_junit(out):
    """Checks the report with xmllint and reads names and messages back,
    then hides measured times (unmeasured ones stay "0")."""
    problem = _junit_problem(out)
    out = re.sub(rb'time="(?!0")[0-9.]+"', b'time="T"', out)
    return out if problem is None else _failed(out, problem)


CHECKS = {"json": check_json, "junit": check_junit}

CASES = [
    # The executable: terse listing prints nothing at all.
    case("app_terse_list", "app", ["-q", "--list"]),
    case("app_terse_format_list", "app", ["--format", "terse", "--list"]),
    case("app_json_empty_run", "app", JSON_RUN, env=NIGHTLY,
         stdout_check="json"),
    case("app_json_list", "app", JSON_RUN + ["--list"], env=NIGHTLY,
         stdout_check="json"),
    case("app_junit_empty_run", "app", JUNIT_RUN, env=NIGHTLY,
         stdout_check="junit"),
    case("app_junit_list", "app", JUNIT_RUN + ["--list"], env=NIGHTLY),

    # Terse: result characters, failure lines, progress counts, benchmarks.
    case("basic_terse_serial", "fixture_basic", SERIAL + ["-q"], status=101),
    case("basic_terse_show_output", "fixture_basic",
         SERIAL + ["-q", "--show-output", "pass"]),
    case("basic_terse_list", "fixture_basic", ["--format", "terse", "--list"]),
    case("many_terse_serial", "fixture_many", SERIAL + ["-q"], status=101),
    case("many_terse_passing", "fixture_many",
         SERIAL + ["-q", "--skip", "t09"]),
    case("passing_terse_bench_and_tests", "fixture_passing",
         SERIAL + ["-q", "--bench", "--test"]),
    case("passing_terse_parallel_bench", "fixture_passing",
         ["-q", "--bench", "--test-threads", "2"]),
    case("passing_terse_one_ignored", "fixture_passing",
         SERIAL + ["-q", "--exact", "math::slow"]),
    case("formats_terse_ensure_time", "fixture_formats",
         SERIAL + UNSTABLE + ["-q", "--ensure-time", "slow::"],
         env=TINY_UNIT_LIMIT, status=101),

    # JSON event stream.
    case("basic_json_serial", "fixture_basic", SERIAL + JSON_RUN, env=NIGHTLY,
         status=101, stdout_check="json"),
    case("formats_json_serial", "fixture_formats", SERIAL + JSON_RUN,
         env=NIGHTLY, status=101, stdout_check="json"),
    case("formats_json_show_output", "fixture_formats",
         SERIAL + JSON_RUN + ["--show-output", "esc::", "--skip", "fails"],
         env=NIGHTLY, status=101, stdout_check="json"),
    case("formats_json_list", "fixture_formats", JSON_RUN + ["--list"],
         env=NIGHTLY, stdout_check="json"),
    # For test runners: each item's test type as well.
    case("formats_json_list_test_types", "fixture_formats",
         JSON_RUN + ["--list"], env=dict(NIGHTLY, ZOLT_TEST_LIST_TEST_TYPE="1"),
         stdout_check="json"),
    case("formats_json_list_filtered", "fixture_formats",
         JSON_RUN + ["--list", "ignored::"], env=NIGHTLY, stdout_check="json"),
    case("formats_json_report_time", "fixture_formats",
         SERIAL + JSON_RUN + ["--report-time", "kinds::"], env=NIGHTLY,
         stdout_check="json"),
    case("formats_json_ensure_time", "fixture_formats",
         SERIAL + JSON_RUN + ["--ensure-time", "slow::"], env=TINY_UNIT_LIMIT,
         status=101, stdout_check="json"),
    case("formats_json_shuffle", "fixture_formats",
         SERIAL + JSON_RUN + ["--shuffle-seed", "3", "kinds::"], env=NIGHTLY,
         stdout_check="json"),
    case("formats_json_bench", "fixture_formats",
         JSON_RUN + ["--bench", "bench::", "esc::caf"], env=NIGHTLY,
         stdout_check="json"),

    # JUnit report.
    case("basic_junit_serial", "fixture_basic", SERIAL + JUNIT_RUN,
         env=NIGHTLY, status=101, stdout_check="junit"),
    case("formats_junit_serial", "fixture_formats", SERIAL + JUNIT_RUN,
         env=NIGHTLY, status=101, stdout_check="junit"),
    case("formats_junit_show_output", "fixture_formats",
         SERIAL + JUNIT_RUN + ["--show-output"], env=NIGHTLY, status=101,
         stdout_check="junit"),
    case("formats_junit_list", "fixture_formats", JUNIT_RUN + ["--list"],
         env=NIGHTLY),
    case("formats_junit_report_time", "fixture_formats",
         SERIAL + JUNIT_RUN + ["--report-time", "kinds::"], env=NIGHTLY,
         stdout_check="junit"),
    case("formats_junit_ensure_time", "fixture_formats",
         SERIAL + JUNIT_RUN + ["--ensure-time", "slow::"],
         env=TINY_UNIT_LIMIT, status=101, stdout_check="junit"),
    case("formats_junit_bench", "fixture_formats",
         JUNIT_RUN + ["--bench", "bench::", "esc::caf"], env=NIGHTLY,
         stdout_check="junit"),

    # Execution times in the pretty format and the log.
    case("formats_pretty_report_time", "fixture_formats",
         SERIAL + UNSTABLE + ["--report-time", "kinds::",
                              "--logfile", "{tmp}/times.log"],
         env=NIGHTLY, logfile="{tmp}/times.log"),
    case("formats_pretty_ensure_time", "fixture_formats",
         SERIAL + UNSTABLE + ["--ensure-time", "slow::"],
         env=TINY_UNIT_LIMIT, status=101),
    # A critical time of 0 ms fails every passing test, here one judged in
    # a child process.
    case("child_ensure_time", "fixture_child",
         SERIAL + UNSTABLE + ["--ensure-time", "passes", "writes_both"],
         env=dict(NIGHTLY, ZOLT_TEST_TIME_UNIT="0,0"), status=101),
    case("formats_pretty_time_env_number", "fixture_formats",
         UNSTABLE + ["--report-time"],
         env=dict(NIGHTLY, ZOLT_TEST_TIME_DOCTEST="5, 6"), status=101),
]
