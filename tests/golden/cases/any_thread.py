# Checks and assertions on threads the tests start themselves (std::thread,
# a pool, std::async): the failure is the test's, reported once in its
# report, and the process goes on. Several tests at once run again alone to
# find the owner; a failure nobody owns, or one after every test ended,
# fails the run with a message on standard error.

ALONE = ["alone::"]
IN_PROCESS = {"ZOLT_TEST_ISOLATE": "0"}


def owner_reported_once(out):
    """Three tests at once finish in any order: the result lines as a set,
    and the owner's failure once, in the owner's report."""
    lines = out.split(b"\n")
    results = sorted(line for line in lines if line.startswith(b"test "))
    failure = b'assertion `state == "fresh"` failed'
    sections = out.split(b"\n---- ")
    owner = [s for s in sections if s.startswith(b"together::owner stdout")]
    once = out.count(failure) == 1 and len(owner) == 1 and failure in owner[0]
    return b"\n".join(results + [b"owner's failure once, in its report: " +
                                 (b"yes" if once else b"no\n" + out)]) + b"\n"


def result_lines(out):
    """Tests that finish in any order: their result lines as a set."""
    lines = [line for line in out.split(b"\n")
             if line.startswith((b"test ", b"running "))]
    return b"\n".join(sorted(lines)) + b"\n"


CHECKS = {"owner_reported_once": owner_reported_once,
          "result_lines": result_lines}

CASES = [
    # One test at a time: each failure is its test's, on a std::thread, in a
    # pool that swallows exceptions, through std::async.
    case("any_thread_serial", "fixture_any_thread", SERIAL + ALONE,
         status=101),
    # With libc++ on glibc a thread cannot end itself through C++ frames:
    # an assertion on a std::thread with no handler ends the process as C++
    # does (std::terminate), which in one process is the whole run's end.
    case("any_thread_serial_in_process", "fixture_any_thread",
         SERIAL + ALONE + (["--skip", "alone::assert_on_std_thread"]
                           if CXX_LIBRARY == "libc++" else []),
         env=IN_PROCESS, status=101),
    # The failure comes while three tests run: each runs again alone, and
    # the owner's report is its run's.
    case("any_thread_together", "fixture_any_thread",
         ["--test-threads", "3", "together::"], status=101,
         stdout_check="owner_reported_once"),
    case("any_thread_together_in_process", "fixture_any_thread",
         ["--test-threads", "3", "together::"], env=IN_PROCESS, status=101,
         stdout_check="owner_reported_once"),
    # Nobody's: it came only while both ran.
    case("any_thread_nobody", "fixture_any_thread",
         ["--test-threads", "2", "nobody::"], status=101,
         stdout_check="result_lines"),
    # After every test ended: the run fails after the summary.
    case("any_thread_late", "fixture_any_thread", ["late::"], status=101),
    case("any_thread_late_in_process", "fixture_any_thread", ["late::"],
         env=IN_PROCESS, status=101),
]
