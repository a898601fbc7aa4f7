"""Bridges as users run them: morvik-dds processes on the simulated base station, found through
MORVIK_DDS_PROGRAM_DIR, talking DDS on loopback (or in network namespaces the tests make) under a
discovery tag of this session's own, so that no other test or bridge on the machine joins in."""

from __future__ import annotations

import os
import secrets
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

PROGRAM_DIR = Path(os.environ.get("MORVIK_DDS_PROGRAM_DIR", ""))
HERE = Path(__file__).resolve().parent
EVENT_BOUND = 60.0  # seconds; only a hang takes this long

TAG = f"morvik-pytest-{os.getpid()}-{secrets.token_hex(4)}"
# Ports of this session's own, too: participants on one host share the port range of their domain
# whatever their tag, and other suites running beside this one would use up its indexes.
PORT_BASE = 12000 + 250 * secrets.randbelow(100)


def dds_config(interface: str = "lo", peers=("127.0.0.1",), tag: str = TAG, announce_every: str = "") -> str:
    """`announce_every` (as "1s") shortens the pause between participant announcements, for hosts
    whose network comes up after they started (30 s by default)."""
    peer_xml = "".join(f'<Peer address="{p}"/>' for p in peers)
    interval = f"<SPDPInterval>{announce_every}</SPDPInterval>" if announce_every else ""
    return ('<CycloneDDS xmlns="https://cdds.io/config"><Domain id="any"><General><Interfaces>'
            f'<NetworkInterface name="{interface}"/></Interfaces><AllowMulticast>false</AllowMulticast>'
            f'</General><Discovery><Tag>{tag}</Tag><Ports><Base>{PORT_BASE}</Base></Ports>'
            '<ParticipantIndex>auto</ParticipantIndex>'
            f'<MaxAutoParticipantIndex>60</MaxAutoParticipantIndex><Peers>{peer_xml}</Peers>{interval}'
            '</Discovery></Domain></CycloneDDS>')


# The test process's own remote swarms join the domain with this configuration (the first
# participant of a process fixes it, so it is set once, here).
os.environ["CYCLONEDDS_URI"] = dds_config()


def wait_until(done, what: str, bound: float = EVENT_BOUND):
    """Polls a condition that another process makes true; fails naming `what` after `bound`."""
    deadline = time.monotonic() + bound
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(0.005)


class Process:
    """A program whose standard output is read line by line on a thread of its own."""

    def __init__(self, argv, env=None, netns=None):
        if netns is not None:
            argv = ["ip", "netns", "exec", netns] + list(argv)
        self.argv = argv
        self.lines = []
        self._cv = threading.Condition()
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     env=env, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self._cv:
                self.lines.append(line.rstrip("\n"))
                self._cv.notify_all()
        with self._cv:
            self._cv.notify_all()

    def wait_line(self, starts: str, bound: float = EVENT_BOUND) -> str:
        """The first line that starts with `starts` (after any read before), waiting for it."""
        deadline = time.monotonic() + bound
        with self._cv:
            while True:
                for line in self.lines:
                    if line.startswith(starts):
                        self.lines.remove(line)
                        return line
                if self.proc.poll() is not None and not self._reader.is_alive():
                    pytest.fail(f"{self.argv[0]} ended ({self.proc.returncode}) before '{starts}':\n" +
                                "\n".join(self.lines))
                left = deadline - time.monotonic()
                if left <= 0:
                    pytest.fail(f"no line '{starts}' from {' '.join(self.argv)}:\n" + "\n".join(self.lines))
                self._cv.wait(left)

    def kill(self):
        """SIGKILL: no chance to say goodbye."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait(timeout=EVENT_BOUND)

    def stop(self) -> int:
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
        try:
            return self.proc.wait(timeout=EVENT_BOUND)
        except subprocess.TimeoutExpired:
            self.kill()
            pytest.fail(f"{self.argv[0]} did not end on SIGTERM")


def bridge_argv(addresses, *options, program="morvik-dds-sim"):
    return [str(PROGRAM_DIR / program), *options, *[str(a) for a in addresses]]


def start_bridge(addresses, *options, env=None, netns=None, program="morvik-dds-sim") -> Process:
    bridge = Process(bridge_argv(addresses, *options, program=program), env=env, netns=netns)
    bridge.wait_line("morvik-dds: serving")
    return bridge


def client_argv(*args):
    return [sys.executable, str(HERE / "remote_client.py"), *args]


@pytest.fixture
def processes():
    """Processes a test starts; whatever is still running at its end is killed."""
    started = []
    yield started
    for p in started:
        p.kill()


@pytest.fixture(scope="session", autouse=True)
def programs_built():
    if not (PROGRAM_DIR / "morvik-dds-sim").exists():
        pytest.fail(f"MORVIK_DDS_PROGRAM_DIR ({PROGRAM_DIR}) holds no morvik-dds-sim")
