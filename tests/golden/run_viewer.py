#!/usr/bin/env python3
"""A JUnit report file as a CI dashboard shows it: xunit-viewer (npm)
renders the report of a run with a pass, an assertion, an exception, a
crash, a timeout, a skip and a flaky test to a page, a headless Chromium
loads the page, and the page as rendered must show each failure's message.
The report, the page, the rendered page and a screenshot stay in the output
folder (artefacts for a person to look at; never committed).

Chromium and xunit-viewer are large: scripts/check-report-viewer installs
them (scripts/install-deps --report-viewer) and runs this apart from the
test suite.

    run_viewer.py --bin-dir DIR --out DIR [--viewer PROGRAM]
"""

import argparse
import html
import os
import shutil
import subprocess
import sys
import time

# The shared helpers; no compiled copy of them left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir))
from blackbox import Failure, check, clean_env  # noqa: E402

TESTS = ["passes", "slow", "strings_differ", "throws", "segfault", "hangs",
         "skips", "flaky"]
# What the rendered page must show: each failure's message. Passed and
# skipped tests the viewer may fold away once its page has settled (the
# skip's reason is then one click away); the reason itself is read from the
# report by junitparser in run_schedulers.py.
SHOWN = ['assertion `got == "create"` failed',
         "std::runtime_error: the disk is full",
         "crashed: SIGSEGV (signal 11)",
         "timed out after 0.5 s"]
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu",
                  "--disable-quic", "--no-first-run",
                  "--disable-background-networking",
                  "--disable-component-update", "--disable-sync",
                  "--window-size=1280,2400", "--virtual-time-budget=10000"]


def chromium(out, profile, *args):
    """Runs a headless Chromium with a new, empty profile."""
    shutil.rmtree(profile, ignore_errors=True)
    os.makedirs(profile)
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    check(browser is not None, "chromium not found (apt package chromium)")
    p = subprocess.run([browser] + CHROMIUM_FLAGS +
                       ["--user-data-dir=" + profile] + list(args),
                       capture_output=True, timeout=180, cwd=out)
    check(p.returncode == 0, "chromium: %s" % p.stderr.decode()[-2000:])
    return p.stdout.decode(errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--viewer", default=None,
                    help="xunit-viewer (default: OUT/node_modules/.bin/)")
    a = ap.parse_args()
    out = os.path.abspath(a.out)
    viewer = a.viewer or os.path.join(out, "node_modules", ".bin",
                                      "xunit-viewer")
    marks = os.path.join(out, "marks")
    shutil.rmtree(marks, ignore_errors=True)
    os.makedirs(marks)
    report = os.path.join(out, "report.xml")
    page = os.path.join(out, "report.html")
    shot = os.path.join(out, "report.png")
    timings = []
    try:
        start = time.monotonic()
        p = subprocess.run(
            [os.path.join(a.bin_dir, "fixture_reports"), "--exact"] + TESTS,
            env=clean_env(ZOLT_TEST_JUNIT_FILE=report, ZOLT_TEST_RETRIES="2",
                          ZOLT_TEST_TIMEOUT="0.5", REPORTS_MARK_DIR=marks),
            capture_output=True, timeout=120)
        check(p.returncode == 101 and os.path.exists(report),
              "the run: status %d\n%s" % (p.returncode, p.stderr.decode()))
        timings.append(("the run", time.monotonic() - start))

        start = time.monotonic()
        check(os.access(viewer, os.X_OK),
              "%s not found (scripts/install-deps --report-viewer)" % viewer)
        p = subprocess.run([viewer, "--results=" + report, "--output=" + page,
                            "--title=zolttest report"],
                           capture_output=True, timeout=120)
        check(p.returncode == 0 and os.path.exists(page),
              "xunit-viewer: %s" % (p.stdout + p.stderr).decode()[-2000:])
        timings.append(("xunit-viewer", time.monotonic() - start))

        start = time.monotonic()
        profile = os.path.join(out, "chromium-profile")
        # The viewer fills its page in steps after it loads; a dump taken
        # before the failures are there is taken again, a few times at most.
        for attempt in range(1, 4):
            dom = chromium(out, profile, "--dump-dom", "file://" + page)
            with open(os.path.join(out, "rendered.html"), "w") as f:
                f.write(dom)
            text = html.unescape(dom)
            missing = [s for s in SHOWN if s not in text]
            if not missing:
                break
        check(not missing, "the rendered page does not show %r (%d loads)"
              % (missing, attempt))
        chromium(out, profile, "--screenshot=" + shot, "file://" + page)
        check(os.path.getsize(shot) > 10000, "the screenshot is empty")
        timings.append(("chromium: render (%d loads), screenshot" % attempt,
                        time.monotonic() - start))
    except (Failure, subprocess.TimeoutExpired, OSError) as e:
        print("FAILED: %s" % e)
        return 1
    print("ok: the rendered report shows every failure's message: %s"
          % "; ".join(SHOWN))
    print("artefacts: %s, %s, %s" % (report, page, shot))
    print("times: " + ", ".join("%s %.1f s" % t for t in timings))
    return 0


if __name__ == "__main__":
    sys.exit(main())
