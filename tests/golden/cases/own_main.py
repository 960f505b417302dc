# A program with its own main() that calls zolt::test::run(argc, argv): the
# status comes back to main(), which goes on after the run (it prints the
# status and exits with 3 for a failure), with or without isolation.

NO_ISOLATION = {"ZOLT_TEST_ISOLATE": "0"}
NO_SANITIZER_SEGV = {
    "ASAN_OPTIONS": "detect_leaks=1:handle_segv=0",
    "TSAN_OPTIONS": "halt_on_error=1:handle_segv=0:report_signal_unsafe=0",
}



def check_own_main_json(out):
    """The events, then main()'s line; the run's time hidden."""
    import re
    return re.sub(rb'"exec_time": [0-9.]+', rb'"exec_time": N', out)


CHECKS = {"own_main_json": check_own_main_json}

CASES = [
    case("own_main_passes", "fixture_own_main", ["set_up"]),
    case("own_main_passes_in_process", "fixture_own_main", ["set_up"],
         env=NO_ISOLATION),
    case("own_main_fails", "fixture_own_main", ["fails"], status=3),
    case("own_main_fails_in_process", "fixture_own_main", ["fails"],
         env=NO_ISOLATION, status=3),
    case("own_main_crash", "fixture_own_main", ["--test-threads", "1"],
         env=NO_SANITIZER_SEGV, status=3),
    case("own_main_help", "fixture_own_main", ["--help"]),
    case("own_main_list", "fixture_own_main", ["--list"]),
    case("own_main_bad_option", "fixture_own_main", ["--frobnicate"],
         status=3),
    case("own_main_junit_file_missing_dir", "fixture_own_main",
         env={"ZOLT_TEST_JUNIT_FILE": "/nonexistent/dir/report.xml"},
         status=3),
    # The report goes to standard output, and main()'s own output after it.
    case("own_main_json", "fixture_own_main",
         ["set_up", "--format", "json"] + UNSTABLE, env=NIGHTLY,
         stdout_check="own_main_json"),
]
