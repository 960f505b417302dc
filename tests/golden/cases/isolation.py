# Isolated runs, byte for byte: what a run prints of a test that crashes,
# exits or hangs, and of what tests print directly. run_isolation.py checks
# every format on many more.

SELECT = ["--exact"]
# Under a sanitizer a segfault also gets the sanitizer's report, which is
# not the harness's output: these cases leave the signal to the harness.
# Reporting a death from its signal handler allocates, which
# ThreadSanitizer would report too.
NO_SANITIZER_SEGV = {
    "ASAN_OPTIONS": "detect_leaks=1:handle_segv=0",
    "TSAN_OPTIONS": "halt_on_error=1:handle_segv=0:report_signal_unsafe=0",
}


def check_crash_backtrace(out):
    """Each crashed test shows the crashing thread's frames, innermost
    first (which frames the optimiser keeps differs by build), then the
    crash."""
    frames = out.count(b"stack backtrace:\n   0: (anonymous namespace)::"
                       b"write_through_null()\n")
    crashes = out.count(b"\nnote: crashed: SIGSEGV (signal 11)\n")
    if frames == 2 and crashes == 2:
        return b"two crashes with their frames\n"
    return out


CHECKS = {"crash_backtrace": check_crash_backtrace}

CASES = [
    case("isolation_segfault", "fixture_crashes",
         SERIAL + SELECT + ["a_passes", "segfault", "b_passes"],
         env=NO_SANITIZER_SEGV, status=101),
    case("isolation_exit_zero_after_a_failure", "fixture_crashes",
         SERIAL + SELECT + ["c_fails", "exits_zero"], status=101),
    case("isolation_timeout", "fixture_crashes",
         SERIAL + SELECT + ["a_passes", "hangs"],
         env={"ZOLT_TEST_TIMEOUT": "0.25"}, status=101),
    case("isolation_backtrace", "fixture_crashes",
         SERIAL + SELECT + ["segfault", "spawned_crash"],
         env=dict(NO_SANITIZER_SEGV, ZOLT_BACKTRACE="1"), status=101,
         stdout_check="crash_backtrace"),
    # Workers started anew (a static initialiser started a thread) read the
    # command line again, but its warning is said once, however many start.
    case("isolation_started_anew_warns_once", "fixture_static_threads",
         SERIAL + SELECT + ["passes", "segfaults", "slow", "--logfile",
                            "{tmp}/anew.log"],
         env=NO_SANITIZER_SEGV, status=101, logfile="{tmp}/anew.log"),
    # Direct output follows the test's name in a serial run, captured or not.
    case("isolation_direct_output", "fixture_crashes",
         SERIAL + SELECT + ["a_passes", "prints_directly"]),
    case("isolation_direct_output_nocapture", "fixture_crashes",
         SERIAL + SELECT + ["--nocapture", "a_passes", "prints_directly"]),
    # JSON on standard output stays JSON: direct output goes to standard
    # error.
    case("isolation_direct_output_json", "fixture_crashes",
         SERIAL + UNSTABLE + ["--format", "json"] + SELECT +
         ["a_passes", "prints_directly"], env=NIGHTLY, stdout_check="json"),
    # Without isolation a crash still names its test and closes the report.
    case("isolation_off_segfault", "fixture_crashes",
         SERIAL + SELECT + ["a_passes", "segfault", "b_passes"],
         env=dict(NO_SANITIZER_SEGV, ZOLT_TEST_ISOLATE="0"), status=-11),
    case("isolation_off_junit_segfault", "fixture_crashes",
         SERIAL + UNSTABLE + ["--format", "junit"] + SELECT +
         ["a_passes", "segfault", "b_passes"],
         env=dict(NIGHTLY, ZOLT_TEST_ISOLATE="0", **NO_SANITIZER_SEGV), status=-11),
    case("isolation_off_timeout_warning", "fixture_crashes",
         SERIAL + SELECT + ["a_passes"],
         env={"ZOLT_TEST_ISOLATE": "0", "ZOLT_TEST_TIMEOUT": "10"}),
    case("app_timeout_env_word", "app", env={"ZOLT_TEST_TIMEOUT": "soon"},
         status=101),
    case("app_timeout_env_zero", "app", env={"ZOLT_TEST_TIMEOUT": "0"},
         status=101),
]
