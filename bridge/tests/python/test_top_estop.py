"""morvik-top's emergency stop keys, as a user presses them: morvik-top in tmux watching a
morvik-view --dds of a bridge; E engages the stop on the bridge, R releases it."""

from __future__ import annotations

import os
import re
import secrets
import subprocess
import time

import pytest

from conftest import EVENT_BOUND, Process, start_bridge

VIEW = os.environ.get("MORVIK_VIEW_PROGRAM", "")
TOP = os.environ.get("MORVIK_TOP_PROGRAM", "")


@pytest.fixture
def tmux():
    if not VIEW or not TOP:
        pytest.skip("this build has no morvik-view or morvik-top")
    socket = f"morvik-top-estop-{os.getpid()}-{secrets.token_hex(3)}"
    yield ["tmux", "-L", socket, "-f", "/dev/null"]
    subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)


def screen_shows(tmux, text):
    """Waits for `text` on the pane; returns the screen."""
    deadline = time.monotonic() + EVENT_BOUND
    while True:
        pane = subprocess.run([*tmux, "capture-pane", "-p", "-t", "top"], capture_output=True, text=True).stdout
        if text in pane:
            return pane
        if time.monotonic() > deadline:
            pytest.fail(f"the screen never showed '{text}':\n{pane}")
        time.sleep(0.02)


def test_e_engages_and_r_releases_every_bridge(processes, tmux):
    bridge = start_bridge([3000, 3001])
    processes.append(bridge)
    view = Process([VIEW, "--dds", "--port", "0"])
    processes.append(view)
    url = re.search(r"http://\S+/", view.wait_line("morvik-view: every")).group(0)
    subprocess.run([*tmux, "new-session", "-d", "-s", "top", "-x", "120", "-y", "30", f"{TOP} {url}"], check=True)
    screen_shows(tmux, "3001")

    subprocess.run([*tmux, "send-keys", "-t", "top", "E"], check=True)
    bridge.wait_line("morvik-dds: emergency stop engaged by")
    screen_shows(tmux, "EMERGENCY STOP ENGAGED: 1 of 1 bridges stopped their robots")

    subprocess.run([*tmux, "send-keys", "-t", "top", "R"], check=True)
    bridge.wait_line("morvik-dds: emergency stop released by")
    screen_shows(tmux, "emergency stop released: 1 of 1 bridges take commands again")


def test_on_a_secured_domain_an_observers_view_shows_the_robots_and_a_commanders_top_stops_them(processes, tmux, tmp_path):
    program = os.path.join(os.environ["MORVIK_DDS_PROGRAM_DIR"], "morvik-dds-sim")
    keys = tmp_path / "keys"
    subprocess.run([program, "keystore", "create", str(keys)], check=True, capture_output=True)
    for name, role in [("bridge", "bridge"), ("screen", "observer"), ("desk", "commander")]:
        subprocess.run([program, "keystore", "enroll", str(keys), name, "--role", role], check=True, capture_output=True)
    enclaves = keys / "enclaves"
    bridge = start_bridge([3000, 3001], "--security", enclaves / "bridge")
    processes.append(bridge)

    broken = Process([VIEW, "--dds", "--port", "0", "--security", str(enclaves / "missing")])
    processes.append(broken)
    assert "no such enclave folder" in broken.wait_line("morvik-view: security:")

    view = Process([VIEW, "--dds", "--port", "0", "--security", str(enclaves / "screen")])
    processes.append(view)
    url = re.search(r"http://\S+/", view.wait_line("morvik-view: every")).group(0)
    subprocess.run([*tmux, "new-session", "-d", "-s", "top", "-x", "120", "-y", "30",
                    f"{TOP} --security {enclaves / 'desk'} {url}"], check=True)
    screen_shows(tmux, "3001")  # the observer's view reads the robots

    subprocess.run([*tmux, "send-keys", "-t", "top", "E"], check=True)
    bridge.wait_line("morvik-dds: emergency stop engaged by")
    screen_shows(tmux, "EMERGENCY STOP ENGAGED: 1 of 1 bridges")
