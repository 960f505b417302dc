#!/usr/bin/env python3
"""Black-box tests of the zolttest executable and of fixture suites.

Each case runs one program with arguments and environment, and compares its
standard output and standard error, after normalising durations, thread ids
and benchmark figures, with tests/golden/expected/<case>.out and .err, and
its exit status with the table below; report files a case names (`files`)
with <case>.<kind>, their times, timestamps and host names normalised too. A mismatch writes <case>.out.actual
(or .err.actual) next to the build's copy and fails. --bless rewrites the
expected files from the actual output: review the diff before committing.

Where a fixture shows what its C++ library makes (the size of a std::string,
the message of a std::vector's exception), the expected file of a build
with another library than libstdc++ (--cxx-library) is
tests/golden/expected/<library>/<case>.<kind> when there is one.
"""

import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected")
NIGHTLY = {"ZOLTC_BOOTSTRAP": "1"}
UNSTABLE = ["-Z", "unstable-options"]

# Exit status of a process killed by SIGABRT, as subprocess reports it.
ABORTED = -6


def case(name, prog, args=(), env=None, status=0, stdin_closed=False,
         stdout_closed=False, broken_pipe=False, logfile=None, log=None,
         stderr_pattern=None, stdout_check=None, exact_columns=False,
         files=None):
    """exact_columns keeps the columns of panic reports in tests/, which
    both compilers must then agree on. `files` maps a kind ("xml", "json")
    to the path of a report file the run writes."""
    return dict(name=name, prog=prog, args=list(args), env=env or {},
                status=status, stdout_closed=stdout_closed,
                broken_pipe=broken_pipe, logfile=logfile, log=log,
                stdin_closed=stdin_closed, stderr_pattern=stderr_pattern,
                stdout_check=stdout_check, exact_columns=exact_columns,
                files=files or {})


SERIAL = ["--test-threads", "1"]


def load_cases():
    """Every cases/*.py file defines CASES, a list made with case(), and may
    define CHECKS, named functions that turn normalised standard output into
    what is compared (see stdout_check)."""
    cases = []
    folder = os.path.join(HERE, "cases")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".py"):
            continue
        scope = {"case": case, "SERIAL": SERIAL, "NIGHTLY": NIGHTLY,
                 "CXX_LIBRARY": CXX_LIBRARY,
                 "UNSTABLE": UNSTABLE, "ABORTED": ABORTED,
                 "skip_check": skip_check}
        with open(os.path.join(folder, name)) as f:
            exec(compile(f.read(), name, "exec"), scope)
        cases.extend(scope["CASES"])
        CHECKS.update(scope.get("CHECKS", {}))
    return cases


# The C++ library the fixtures were built with (--cxx-library).
CXX_LIBRARY = "libstdc++"

# Checks that could not run, with the reason, and how many cases lost them.
SKIPPED_CHECKS = {}


def skip_check(reason):
    """Records a check left out for want of a tool; the summary names it."""
    SKIPPED_CHECKS[reason] = SKIPPED_CHECKS.get(reason, 0) + 1


# Columns of reports in tests/ are left out unless a case keeps them.
TEST_COLUMN = (re.compile(rb"(panicked at tests/[\w/]+\.cpp:\d+):\d+:"),
               rb"\1:C:")

NORMALISE = [
    (re.compile(rb"finished in \d+\.\d\ds"), b"finished in T"),
    (re.compile(rb"' \(\d+\) panicked at"), b"' (TID) panicked at"),
    (re.compile(rb"(src/[\w/]+\.cpp):\d+:\d+"), rb"\1:L:C"),
    (re.compile(rb" <\d+\.\d{3}s>"), b" <T>"),
    (re.compile(rb" *[\d,]+\.\d\d ns/iter \(\+/- [\d,]+\.\d\d\)"),
     b" N ns/iter (+/- N)"),
    (re.compile(rb" = \d+ MB/s"), b" = N MB/s"),
    (re.compile(rb"\+0x[0-9a-f]+\n"), b"+0xN\n"),
]


# What differs from run to run in report files: times other than 0 (a test
# that never ran), the moment and the machine.
REPORT_NORMALISE = [
    (re.compile(rb'time="(?!0")[0-9.]+"'), b'time="T"'),
    (re.compile(rb'"exec_time": (?!0[ ,}])[0-9.]+'), b'"exec_time": T'),
    (re.compile(rb'timestamp="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"'),
     b'timestamp="TS"'),
    (re.compile(rb'hostname="[^"]*"'), b'hostname="HOST"'),
]


def normalise(data, tmp, prog_path, exact_columns=False):
    data = data.replace(tmp.encode(), b"{tmp}")
    data = data.replace(prog_path.encode(), b"{prog}")
    for pattern, repl in NORMALISE + ([] if exact_columns else [TEST_COLUMN]):
        data = pattern.sub(repl, data)
    return data


def check_sorted_lines(out):
    """Parallel runs finish in any order, and which failure panicked first
    (and so carries the backtrace note) varies: compare the result lines as
    a set, the failure names and the summary."""
    keep = [line for line in out.split(b"\n")
            if line.startswith((b"test ", b"running ", b"    "))]
    return b"\n".join(sorted(keep)) + b"\n"


def check_fail_fast(out):
    """With two threads the run stops at t2; which others ran may vary."""
    failed = out.count(b" ... FAILED\n")
    summary = re.search(rb"test result: FAILED\. \d+ passed; 1 failed;", out)
    return b"FAILED once, summary ok\n" if failed == 1 and summary else out


def check_full_backtrace(out):
    """A full backtrace shows the harness's frames around the test's."""
    frames = [b"zolt::test::panic_at", b"zolt_test_fn_fails_assert()",
              b"zolt::test::detail::begin_short_backtrace"]
    positions = [out.find(f) for f in frames]
    if -1 not in positions and positions == sorted(positions):
        return b"frames in order\n"
    return out


CHECKS = {"sorted_lines": check_sorted_lines, "fail_fast": check_fail_fast,
          "full_backtrace": check_full_backtrace}


def run_case(c, args, tmp):
    prog = args.app if c["prog"] == "app" else os.path.join(args.bin_dir,
                                                            c["prog"])
    argv = [prog] + [a if isinstance(a, bytes) else a.format(tmp=tmp)
                     for a in c["args"]]
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("ZOLT", "TERM"))}
    env.update({k: v.format(tmp=tmp) for k, v in c["env"].items()})
    kwargs = dict(env=env, stderr=subprocess.PIPE, timeout=120)
    read_fd = None
    if c["broken_pipe"]:
        read_fd, write_fd = os.pipe()
        os.close(read_fd)
        kwargs["stdout"] = write_fd
    elif c["stdout_closed"]:
        kwargs["stdout"] = subprocess.DEVNULL
        kwargs["preexec_fn"] = lambda: os.close(1)
    else:
        kwargs["stdout"] = subprocess.PIPE
    if c["stdin_closed"]:
        kwargs["preexec_fn"] = lambda: os.close(0)
    proc = subprocess.run(argv, **kwargs)
    if c["broken_pipe"]:
        os.close(write_fd)
    out = proc.stdout or b""
    exact = c["exact_columns"]
    results = {
        "out": normalise(out, tmp, prog, exact),
        "err": normalise(proc.stderr, tmp, prog, exact),
    }
    if c["stdout_check"]:
        results["out"] = CHECKS[c["stdout_check"]](results["out"])
    for kind, path in c["files"].items():
        path = path.format(tmp=tmp)
        if not os.path.exists(path):
            results[kind] = b"<no report file>\n"
            continue
        with open(path, "rb") as f:
            data = normalise(f.read(), tmp, prog, exact)
        for pattern, repl in REPORT_NORMALISE:
            data = pattern.sub(repl, data)
        results[kind] = data
    if c["logfile"]:
        path = c["logfile"].format(tmp=tmp)
        if not os.path.exists(path):
            results["log"] = b"<no log file>\n"
        else:
            with open(path, "rb") as f:
                results["log"] = normalise(f.read(), tmp, prog, exact)
    return proc.returncode, results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--bless", action="store_true")
    parser.add_argument("--cxx-library", default="libstdc++")
    parser.add_argument("--actual-dir", default=None)
    parser.add_argument("filters", nargs="*")
    args = parser.parse_args()
    global CXX_LIBRARY
    CXX_LIBRARY = args.cxx_library
    actual_dir = args.actual_dir or os.path.join(args.bin_dir, "golden-actual")
    os.makedirs(actual_dir, exist_ok=True)
    passed = failed = 0
    for c in load_cases():
        if args.filters and not any(f in c["name"] for f in args.filters):
            continue
        with tempfile.TemporaryDirectory(prefix="zolt-golden-") as tmp:
            status, results = run_case(c, args, tmp)
        problems = []
        if status != c["status"]:
            problems.append(f"exit status {status}, expected {c['status']}")
        for kind, data in results.items():
            path = os.path.join(EXPECTED, f"{c['name']}.{kind}")
            own = os.path.join(EXPECTED, args.cxx_library,
                               f"{c['name']}.{kind}")
            if os.path.exists(own):
                path = own
            if args.bless:
                if data or kind == "log" or kind in c["files"] or \
                        os.path.exists(path):
                    with open(path, "wb") as f:
                        f.write(data)
                continue
            expected = b""
            if os.path.exists(path):
                with open(path, "rb") as f:
                    expected = f.read()
            if data != expected:
                actual = os.path.join(actual_dir, f"{c['name']}.{kind}.actual")
                with open(actual, "wb") as f:
                    f.write(data)
                diff = difflib.unified_diff(
                    expected.decode(errors="replace").splitlines(True),
                    data.decode(errors="replace").splitlines(True),
                    os.path.relpath(path, HERE), actual)
                problems.append("".join(diff))
        if problems:
            failed += 1
            print(f"FAIL {c['name']}")
            for p in problems:
                print(p)
        else:
            passed += 1
            print(f"ok   {c['name']}")
    for reason, count in SKIPPED_CHECKS.items():
        print(f"skipped in {count} cases: a check, {reason}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
