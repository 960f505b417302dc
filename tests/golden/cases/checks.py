# Cases of the checks fixture, which fails in every way once, and of a
# program with two tests of one name. The reports keep their columns: the
# same expected files hold under g++ and clang.

JSON_RUN = UNSTABLE + ["--format", "json"]
JUNIT_RUN = UNSTABLE + ["--format", "junit"]
SKIPS = ["skips"]

CASES = [
    case("checks_serial", "fixture_checks", SERIAL, status=101,
         exact_columns=True),
    case("checks_list", "fixture_checks", ["--list"]),
    case("checks_exact_case", "fixture_checks",
         SERIAL + ["--exact", 'parses["0x1f", 31]'], exact_columns=True),
    # A skipped test is ignored in every format, with its reason where the
    # format shows one.
    case("checks_skips_terse", "fixture_checks", SERIAL + ["-q"] + SKIPS),
    case("checks_skip_alone_terse", "fixture_checks",
         SERIAL + ["-q", "--exact", "skips"]),
    case("checks_skips_json", "fixture_checks", SERIAL + JSON_RUN + SKIPS,
         env=NIGHTLY, stdout_check="json"),
    case("checks_skips_junit", "fixture_checks", SERIAL + JUNIT_RUN + SKIPS,
         env=NIGHTLY, stdout_check="junit"),
    case("checks_skips_log", "fixture_checks",
         SERIAL + SKIPS + ["--logfile", "{tmp}/skips.log"],
         logfile="{tmp}/skips.log"),
    case("checks_parallel", "fixture_checks", status=101,
         stdout_check="sorted_lines"),
    # Both places of the name, before anything runs, whatever the options.
    case("duplicates", "fixture_duplicates", status=101),
    case("duplicates_list", "fixture_duplicates", ["--list"], status=101),
]
