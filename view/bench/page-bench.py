#!/usr/bin/python3
"""Page bench: how the view's page keeps up with 100 robots at 10 Hz in headless Chromium.

Usage: view/bench/page-bench.py BUILD_DIR [SECONDS]
Starts the view harness with 100 robots on the simulator (all of them driving, so every snapshot
changes), opens the page and prints the snapshots drawn per second and the time each draw takes.
"""
import os
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
from chromium_session import ChromiumSession  # noqa: E402  (shared with the page tests)


def main():
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    log = tempfile.TemporaryFile()
    reply_read, reply_write = os.pipe()
    harness = subprocess.Popen([os.path.join(build, "view/tests/morvik-view-harness"), "--robots", "100",
                                "--reply-fd", str(reply_write)], stdin=subprocess.PIPE, stdout=log, stderr=log,
                               text=True, pass_fds=(reply_write,))
    os.close(reply_write)
    replies = os.fdopen(reply_read)
    url = replies.readline().split()[1]
    for n in range(100):
        harness.stdin.write(f"speed {3000 + n} 20 {10 + n % 20}\n")
        harness.stdin.write(f"colour {3000 + n} {n} {100 - n} 50\n")
    harness.stdin.flush()

    session = ChromiumSession()
    browser = session.driver
    try:
        browser.get(url)
        while len(browser.find_elements(By.CSS_SELECTOR, "#robots tbody tr")) < 100:
            time.sleep(0.1)
        body = browser.find_element(By.TAG_NAME, "body")

        def reading():
            return int(body.get_attribute("data-drawn")), float(body.get_attribute("data-draw-ms"))

        time.sleep(1)
        drawn0, ms0 = reading()
        start = time.monotonic()
        time.sleep(seconds)
        drawn1, ms1 = reading()
        elapsed = time.monotonic() - start
        drawn = drawn1 - drawn0
        print(f"{'page, 100 robots: snapshots drawn per second':46s} {drawn / elapsed:10.1f}  (10 sent)")
        print(f"{'page, 100 robots: time per draw':46s} {(ms1 - ms0) / max(drawn, 1):10.2f} ms")
    finally:
        session.close()
        harness.stdin.write("quit\n")
        harness.stdin.flush()
        harness.wait(timeout=30)


if __name__ == "__main__":
    main()
