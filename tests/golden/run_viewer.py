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
import base64
import html
import json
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
                  "--window-size=1280,2400"]
# How long the page may take to show what it must.
RENDER_TIMEOUT_S = 30


class Browser:
    """A headless Chromium driven through its DevTools protocol on a pair of
    pipes (--remote-debugging-pipe: it reads commands on descriptor 3 and
    answers on 4, each message JSON ended by a NUL). The viewer renders its
    suites and tests only once they are on screen, which a one-shot
    --dump-dom may capture before it happens: the page is read again, and
    scrolled, until it has shown what it must, as a person would wait and
    scroll."""

    def __init__(self, out, profile):
        shutil.rmtree(profile, ignore_errors=True)
        os.makedirs(profile)
        binary = shutil.which("chromium") or shutil.which("chromium-browser")
        check(binary is not None, "chromium not found (apt package chromium)")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def descriptors():
            # Copies first: a pipe's end may already be 3 or 4, and dup2
            # onto itself would leave it closed on exec.
            r, w = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(r, 3)
            os.dup2(w, 4)

        self.log = open(os.path.join(out, "chromium.log"), "wb")
        self.process = subprocess.Popen(
            [binary] + CHROMIUM_FLAGS + ["--remote-debugging-pipe",
                                         "--user-data-dir=" + profile,
                                         "about:blank"],
            cwd=out, preexec_fn=descriptors, close_fds=False,
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.pending = b""
        self.next_id = 0
        self.session = None

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session is not None and not method.startswith(
                ("Target.", "Browser.")):
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" in self.pending:
                raw, self.pending = self.pending.split(b"\0", 1)
                answer = json.loads(raw)
                if answer.get("id") != self.next_id:
                    continue  # an event
                check("error" not in answer,
                      "chromium: %s: %s" % (method, answer.get("error")))
                return answer["result"]
            chunk = os.read(self.from_browser, 1 << 20)
            check(chunk, "chromium ended: see chromium.log")
            self.pending += chunk

    def open(self, url):
        target = self.call("Target.createTarget", url=url)["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]

    def dom(self):
        return self.call("Runtime.evaluate",
                         expression="document.documentElement.outerHTML",
                         returnByValue=True)["result"].get("value", "")

    def scroll(self):
        """Half a screen further down, or back to the top at the bottom."""
        self.call("Runtime.evaluate", expression=(
            "window.innerHeight + window.scrollY >= "
            "document.documentElement.scrollHeight ? window.scrollTo(0, 0) "
            ": window.scrollBy(0, window.innerHeight / 2)"))

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close")
            self.process.wait(timeout=30)
        except (Failure, OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        finally:
            os.close(self.to_browser)
            os.close(self.from_browser)
            self.log.close()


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
        browser = Browser(out, os.path.join(out, "chromium-profile"))
        try:
            browser.open("file://" + page)
            deadline = time.monotonic() + RENDER_TIMEOUT_S
            # What the page showed at some point as it was scrolled through.
            seen = set()
            while True:
                dom = browser.dom()
                text = html.unescape(dom)
                seen.update(s for s in SHOWN if s in text)
                missing = [s for s in SHOWN if s not in seen]
                if not missing or time.monotonic() > deadline:
                    break
                browser.scroll()
                time.sleep(0.2)
            with open(os.path.join(out, "rendered.html"), "w") as f:
                f.write(dom)
            check(not missing, "the rendered page does not show %r within "
                  "%d s" % (missing, RENDER_TIMEOUT_S))
            rendered = time.monotonic() - start
            browser.call("Runtime.evaluate", expression="window.scrollTo(0, 0)")
            time.sleep(0.2)
            browser.screenshot(shot)
        finally:
            browser.close()
        check(os.path.getsize(shot) > 10000, "the screenshot is empty")
        timings.append(("chromium: rendered", rendered))
        timings.append(("screenshot", time.monotonic() - start - rendered))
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
