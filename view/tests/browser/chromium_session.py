"""A headless Chromium driven through chromedriver, for the page tests and the page bench.

Both are started here on free ports and reached at 127.0.0.1: Selenium's service start and
chromedriver's own connection to a browser it launches look them up as "localhost", which a
fresh machine without an /etc/hosts entry cannot resolve. The browser is found on PATH (or named
by MORVIK_CHROMIUM), runs headless with a profile of its own and without the background
networking that a closed network refuses.
"""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from selenium import webdriver


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _program(variable, *names):
    named = os.environ.get(variable)
    if named:
        return named
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError(f"none of {', '.join(names)} on PATH; name it with {variable}")


def _listening(process, port, what):
    deadline = time.monotonic() + 30
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"{what} did not start listening on 127.0.0.1:{port}")
            time.sleep(0.05)


def _end(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def _group_gone(group):
    try:
        os.killpg(group, 0)
        return False
    except ProcessLookupError:
        return True
    except PermissionError:
        return False


def _end_group(process):
    """Ends the browser with every process it started (renderers, utilities, the crash handler),
    which otherwise go on writing into its profile for a moment after the browser itself ends."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    _end(process)
    deadline = time.monotonic() + 10
    while not _group_gone(process.pid):
        if time.monotonic() > deadline:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            break
        time.sleep(0.02)


class ChromiumSession:
    """``with ChromiumSession() as driver:`` gives a Selenium driver; everything ends on exit."""

    def __init__(self, performance_log=False, window="1400,900"):
        # A process of the browser's that left its group could still write into the profile as it is
        # removed; the profile is scratch, so what cannot be removed is left to the temporary folder.
        self._profile = tempfile.TemporaryDirectory(prefix="morvik-chromium-", ignore_cleanup_errors=True)
        self._processes = []
        try:
            browser_port = _free_port()
            flags = ["--headless=new", "--disable-gpu", f"--window-size={window}", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-quic", f"--user-data-dir={self._profile.name}",
                     "--remote-debugging-address=127.0.0.1", f"--remote-debugging-port={browser_port}"]
            if hasattr(os, "geteuid") and os.geteuid() == 0:
                flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
            browser = subprocess.Popen([_program("MORVIK_CHROMIUM", "chromium", "chromium-browser"), *flags,
                                        "about:blank"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            self._processes.append(browser)
            self._browser = browser
            _listening(browser, browser_port, "Chromium")

            driver_port = _free_port()
            driver = subprocess.Popen([_program("MORVIK_CHROMEDRIVER", "chromedriver"), f"--port={driver_port}",
                                       "--allowed-ips=127.0.0.1"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._processes.append(driver)
            _listening(driver, driver_port, "chromedriver")

            options = webdriver.ChromeOptions()
            options.debugger_address = f"127.0.0.1:{browser_port}"
            if performance_log:
                options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
            self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{driver_port}", options=options)
        except BaseException:
            self._end_processes()
            raise

    def _end_processes(self):
        for process in reversed(self._processes):
            if process is getattr(self, "_browser", None):
                _end_group(process)
            else:
                _end(process)
        self._processes = []
        self._profile.cleanup()

    def close(self):
        try:
            self.driver.quit()
        finally:
            self._end_processes()

    def __enter__(self):
        return self.driver

    def __exit__(self, *exc):
        self.close()
