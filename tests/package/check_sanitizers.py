#!/usr/bin/env python3
"""A user program under AddressSanitizer, UndefinedBehaviorSanitizer and
ThreadSanitizer: builds sanitizers/ against the installed harness, one
program per sanitizer, and runs each with isolation on and off. Passing
tests pass without a word from the sanitizer; a planted heap overflow,
signed overflow, data race and leak are each blamed on their test.

    check_sanitizers.py --source-dir DIR --work-dir DIR --prefix DIR
        --generator G [--cxx-compiler C] [--cxx-flags F] [--linker-flags F]

The flags are the harness's own (its C++ library: -stdlib=libc++), which
the program must share; each program adds its sanitizer's.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir))
from blackbox import Failure, check, clean_env  # noqa: E402

# Words of a sanitizer's report.
REPORT = re.compile(r"Sanitizer|runtime error:")

# sanitizer -> (the tests run, what the isolated run says of the planted
# fault, what a run in one process says of it)
PLANTED = {
    "address": [
        (["planted::heap_overflow", "passing::adds"],
         r"test planted::heap_overflow \.\.\. FAILED.*crashed: sanitizer error",
         r"test planted::heap_overflow crashed: sanitizer error"),
        (["planted::leak"],
         r"error: LeakSanitizer found memory leaked by planted::leak",
         r"error: LeakSanitizer found memory leaked by planted::leak"),
        (["planted::leak", "passing::adds"],
         r"error: LeakSanitizer found memory leaks after the tests ended",
         r"error: LeakSanitizer found memory leaks after the tests ended"),
    ],
    "undefined": [
        (["planted::signed_overflow", "passing::adds"],
         r"test planted::signed_overflow \.\.\. FAILED.*crashed: sanitizer error",
         r"test planted::signed_overflow crashed: sanitizer error"),
    ],
    "thread": [
        # A race seen on the test's plain std::thread is the test's while
        # it runs alone.
        (["planted::data_race", "passing::adds", "--test-threads", "1"],
         r"test planted::data_race \.\.\. FAILED.*sanitizer error",
         r"test planted::data_race \.\.\. FAILED.*sanitizer error"),
    ],
}


def run(command, timeout=300, **env):
    p = subprocess.run(command, env=clean_env(**env), capture_output=True,
                       timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), \
        p.stderr.decode(errors="replace")


def build(a):
    work = os.path.join(a.work_dir, "build")
    shutil.rmtree(work, ignore_errors=True)
    configure = ["cmake", "-S", os.path.join(a.source_dir, "tests", "package",
                                             "sanitizers"),
                 "-B", work, "-G", a.generator, "-DCMAKE_BUILD_TYPE=Debug",
                 "-DCMAKE_PREFIX_PATH=" + a.prefix]
    if a.cxx_compiler:
        configure.append("-DCMAKE_CXX_COMPILER=" + a.cxx_compiler)
    if a.cxx_flags:
        configure.append("-DCMAKE_CXX_FLAGS=" + a.cxx_flags)
    if a.linker_flags:
        configure.append("-DCMAKE_EXE_LINKER_FLAGS=" + a.linker_flags)
    for command in (configure, ["cmake", "--build", work, "-j", "2"]):
        status, out, err = run(command, timeout=900)
        check(status == 0, "failed: %s\n%s%s" % (" ".join(command),
                                                out[-3000:], err[-3000:]))
    return work


def check_program(prog, sanitizer):
    for isolate in ("1", "0"):
        env = dict(ZOLT_TEST_ISOLATE=isolate, TSAN_OPTIONS="",
                   ASAN_OPTIONS="", UBSAN_OPTIONS="")
        what = f"{sanitizer}, ZOLT_TEST_ISOLATE={isolate}"
        status, out, err = run([prog, "--skip", "planted"], **env)
        check(status == 0 and not REPORT.search(err),
              f"{what}: the passing tests pass unreported ({status}):\n"
              f"{out}{err[-3000:]}")
        for tests, isolated, in_process in PLANTED[sanitizer]:
            test = " ".join(tests)
            status, out, err = run([prog, "--exact"] + tests, **env)
            pattern = isolated if isolate == "1" else in_process
            check(status != 0 and REPORT.search(err),
                  f"{what}: {test} fails the run with the sanitizer's report "
                  f"({status}):\n{out}{err[-3000:]}")
            check(re.search(pattern, out + err, re.S),
                  f"{what}: {test} is blamed ({pattern!r}):\n{out}"
                  f"{err[-3000:]}")
            if isolate == "1":
                check(status == 101, f"{what}: {test}: status {status}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--work-dir", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--generator", required=True)
    ap.add_argument("--cxx-compiler")
    ap.add_argument("--cxx-flags", default="")
    ap.add_argument("--linker-flags", default="")
    a = ap.parse_args()
    started = time.monotonic()
    try:
        work = build(a)
        built = time.monotonic()
        for sanitizer in PLANTED:
            check_program(os.path.join(work, "sanitized_" + sanitizer),
                          sanitizer)
            print(f"ok   {sanitizer}")
    except (Failure, subprocess.TimeoutExpired) as e:
        print(f"FAIL {e}")
        return 1
    print(f"built in {built - started:.0f} s, ran in "
          f"{time.monotonic() - built:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
