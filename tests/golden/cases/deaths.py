# Death checks: the statement ends a child process, the program started
# anew; isolated or not, while other tests and threads run, and without the
# child writing the run's reports or log.

DEATH_FILES = {"xml": "{tmp}/report.xml", "json": "{tmp}/events.json"}
DEATH_REPORTS = {"ZOLT_TEST_JUNIT_FILE": "{tmp}/report.xml",
                 "ZOLT_TEST_JSON_FILE": "{tmp}/events.json"}


def death_results(out):
    """Tests that finish in any order: their result lines as a set."""
    lines = [line for line in out.split(b"\n")
             if line.startswith((b"test ", b"running "))]
    return b"\n".join(sorted(lines)) + b"\n"


CHECKS = {"death_results": death_results}

CASES = [
    case("deaths_serial", "fixture_deaths", SERIAL, status=101,
         exact_columns=True),
    case("deaths_in_process", "fixture_deaths", SERIAL,
         env={"ZOLT_TEST_ISOLATE": "0"}, status=101, exact_columns=True),
    case("deaths_parallel", "fixture_deaths", ["--test-threads", "4"],
         status=101, stdout_check="death_results"),
    # The children run the tests again, up to their checks: the reports and
    # the log hold each test once.
    case("deaths_reports", "fixture_deaths",
         SERIAL + ["dies::", "--logfile", "{tmp}/deaths.log"],
         env=DEATH_REPORTS, files=DEATH_FILES, logfile="{tmp}/deaths.log"),
]
