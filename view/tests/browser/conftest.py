"""Fixtures for the page tests: the view harness on the simulator and a headless Chromium."""
import os
import subprocess
import tempfile

import pytest

from chromium_session import ChromiumSession

HARNESS = os.environ.get("MORVIK_VIEW_HARNESS", "")
OUTPUT_DIR = os.environ.get("MORVIK_VIEW_OUTPUT_DIR", ".")


class Harness:
    """morvik-view-harness: robots on the simulator, the view on a free port, commands on stdin."""

    def __init__(self, robots, absent=()):
        self._log = tempfile.TemporaryFile()  # the library's own exchange messages go here
        reply_read, reply_write = os.pipe()
        never = [arg for address in absent for arg in ("--absent", str(address))]
        self.process = subprocess.Popen([HARNESS, "--robots", str(robots), "--reply-fd", str(reply_write), *never],
                                        stdin=subprocess.PIPE, stdout=self._log, stderr=self._log, text=True,
                                        pass_fds=(reply_write,))
        os.close(reply_write)
        self._replies = os.fdopen(reply_read, "r")
        self._done = 0
        self.url = self._expect("url ").split(" ", 1)[1]

    def _expect(self, prefix):
        while True:
            line = self._replies.readline()
            if not line:
                raise RuntimeError(f"harness ended while waiting for {prefix!r}")
            if line.startswith(prefix):
                return line.strip()

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        self._done += 1
        self._expect(f"ok {self._done}")

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise
        self._log.close()
        self._replies.close()


@pytest.fixture
def harness():
    assert HARNESS, "MORVIK_VIEW_HARNESS names the harness program"
    started = Harness(12)
    yield started
    started.close()


@pytest.fixture
def harness_never_heard():
    """Twelve robots, 3003 never heard from."""
    started = Harness(12, absent=[3003])
    yield started
    started.close()


@pytest.fixture
def harness100():
    started = Harness(100)
    yield started
    started.close()


@pytest.fixture(scope="session")
def output_dir():
    os.makedirs(OUTPUT_DIR, exist_ok=True)
    return OUTPUT_DIR


@pytest.fixture(scope="module")
def browser():
    with ChromiumSession(performance_log=True) as driver:
        driver.set_page_load_timeout(30)
        yield driver
