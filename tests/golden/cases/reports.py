# What report files carry beyond the console (every test's time, the
# suite's time, timestamp and host, a failure's message, type and report,
# skips), and the hunt for flaky tests: rounds (ZOLT_TEST_REPEAT), retries
# (ZOLT_TEST_RETRIES) and what the console, the files and the exit status
# say of them. run_schedulers.py reads such files with junitparser.
#
# Runs are serial, so that the report files list the tests in one order.
# Every case keeps the columns of its reports: both compilers must agree.

import re

SELECT = ["--exact"]
# As in isolation.py: the sanitizers leave a segfault to the harness.
NO_SANITIZER_SEGV = {
    "ASAN_OPTIONS": "detect_leaks=1:handle_segv=0",
    "TSAN_OPTIONS": "halt_on_error=1:handle_segv=0:report_signal_unsafe=0",
}
FILES = {"xml": "{tmp}/report.xml", "json": "{tmp}/events.json"}
TO_FILES = {"ZOLT_TEST_JUNIT_FILE": "{tmp}/report.xml",
            "ZOLT_TEST_JSON_FILE": "{tmp}/events.json"}
# One test of each outcome: a pass, a slow pass, an assertion, an exception,
# a skip, an ignored test, a crash, an exit and a timeout.
EVERY_OUTCOME = ["passes", "slow", "strings_differ", "throws", "skips",
                 "ignored", "segfault", "exits", "hangs"]
# Tests that fail their first attempts and pass on a later one, by an
# assertion, a crash and a timeout; and one that always fails.
FLAKY = ["passes", "flaky", "crashes_once", "hangs_once", "strings_differ"]
# Time limits leave room for a sanitizer's slow exit from a test that ends
# its process.
RETRY = {"ZOLT_TEST_RETRIES": "2", "ZOLT_TEST_TIMEOUT": "1",
         "REPORTS_MARK_DIR": "{tmp}"}



def hide_exec_times(out):
    """A JSON stream's measured times."""
    return re.sub(rb'"exec_time": [0-9.]+', b'"exec_time": T', out)


CHECKS = {"exec_times": hide_exec_times}


def reports_case(*args, **kwargs):
    return case(*args, exact_columns=True, **kwargs)


CASES = [
    # The console keeps its bytes; the files say more.
    reports_case("reports_every_outcome", "fixture_reports",
         SERIAL + SELECT + EVERY_OUTCOME,
         env=dict(NO_SANITIZER_SEGV, ZOLT_TEST_TIMEOUT="2", **TO_FILES),
         status=101, files=FILES),
    # Bazel's variable gets the same report.
    reports_case("reports_bazel_xml", "fixture_reports",
         SERIAL + SELECT + ["passes", "throws", "skips"],
         env={"XML_OUTPUT_FILE": "{tmp}/test.xml"}, status=101,
         files={"xml": "{tmp}/test.xml"}),
    # Failed attempts run again; those that then pass are flaky, named on
    # the console and in both files, and counted in the summary.
    reports_case("reports_flaky", "fixture_reports", SERIAL + SELECT + FLAKY,
         env=dict(NO_SANITIZER_SEGV, **RETRY, **TO_FILES), status=101,
         files=FILES),
    reports_case("reports_flaky_passes", "fixture_reports",
         SERIAL + SELECT + ["passes", "flaky"],
         env=dict(RETRY)),
    reports_case("reports_flaky_fails_the_run", "fixture_reports",
         SERIAL + SELECT + ["passes", "flaky"],
         env=dict(RETRY, ZOLT_TEST_RETRIES_FAIL_ON_FLAKY="1"), status=101),
    reports_case("reports_flaky_in_process", "fixture_reports",
         SERIAL + SELECT + ["passes", "flaky", "strings_differ"],
         env={"ZOLT_TEST_RETRIES": "2", "REPORTS_MARK_DIR": "{tmp}",
              "ZOLT_TEST_ISOLATE": "0"}, status=101),
    reports_case("reports_flaky_terse", "fixture_reports",
         ["-q"] + SERIAL + SELECT + ["passes", "flaky"], env=dict(RETRY)),
    # Rounds share their worker: the third run of every_third fails, and
    # until-fail stops there.
    reports_case("reports_until_fail", "fixture_reports",
         SERIAL + SELECT + ["passes", "every_third"],
         env=dict(ZOLT_TEST_REPEAT="until-fail:10", **TO_FILES), status=101,
         files=FILES),
    reports_case("reports_until_fail_in_process", "fixture_reports",
         SERIAL + SELECT + ["passes", "every_third"],
         env={"ZOLT_TEST_REPEAT": "until-fail:10", "ZOLT_TEST_ISOLATE": "0"},
         status=101),
    reports_case("reports_rounds_terse", "fixture_reports",
         ["-q"] + SERIAL + SELECT + ["passes", "skips"],
         env={"ZOLT_TEST_REPEAT": "3"}),
    # Each round its own seed, which --shuffle-seed replays.
    reports_case("reports_rounds_shuffled", "fixture_reports",
         SERIAL + UNSTABLE + ["--shuffle-seed", "5"] + SELECT +
         ["passes", "slow", "skips"],
         env=dict(NIGHTLY, ZOLT_TEST_REPEAT="3")),
    reports_case("reports_round_two_replayed", "fixture_reports",
         SERIAL + UNSTABLE + ["--shuffle-seed", "6"] + SELECT +
         ["passes", "slow", "skips"], env=NIGHTLY),
    # JSON on the console keeps its kinds of lines: one result per round.
    reports_case("reports_rounds_json_console", "fixture_reports",
         SERIAL + UNSTABLE + ["--format", "json"] + SELECT + ["passes"],
         env=dict(NIGHTLY, ZOLT_TEST_REPEAT="2"), stdout_check="exec_times"),
    # CTest's SKIP_RETURN_CODE: the status only when every test skipped.
    reports_case("reports_skip_status", "fixture_reports",
         SERIAL + SELECT + ["skips", "ignored"], env={"ZOLT_TEST_SKIP_STATUS": "77"},
         status=77),
    reports_case("reports_skip_status_with_a_pass", "fixture_reports",
         SERIAL + SELECT + ["skips", "passes"], env={"ZOLT_TEST_SKIP_STATUS": "77"}),
    reports_case("reports_skip_status_with_a_failure", "fixture_reports",
         SERIAL + SELECT + ["skips", "throws"], env={"ZOLT_TEST_SKIP_STATUS": "77"},
         status=101),
    # Bad values name the variable, before anything runs.
    case("app_repeat_env_word", "app", env={"ZOLT_TEST_REPEAT": "forever"},
         status=101),
    case("app_repeat_env_until_fail_zero", "app",
         env={"ZOLT_TEST_REPEAT": "until-fail:0"}, status=101),
    case("app_retries_env_negative", "app", env={"ZOLT_TEST_RETRIES": "-1"},
         status=101),
    case("app_fail_on_flaky_env_yes", "app",
         env={"ZOLT_TEST_RETRIES_FAIL_ON_FLAKY": "yes"}, status=101),
    case("app_skip_status_env_101", "app",
         env={"ZOLT_TEST_SKIP_STATUS": "101"}, status=101),
]
