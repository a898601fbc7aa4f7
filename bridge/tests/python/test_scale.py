"""1000 robots over ten hosts: ten network namespaces, each a bridge of 100 simulated robots, and
one client on an eleventh, on a DDS Security domain. The client sees every robot at its state
rate, a command reaches a robot on every host, and one emergency stop stops all 1000. The
figures themselves (also without security) come from bridge/bench/dds-scale-bench.py."""

from __future__ import annotations

import subprocess
from pathlib import Path

import pytest

from conftest import PROGRAM_DIR, bridge_argv
from hosts import make_hosts, start_on

HERE = Path(__file__).resolve().parent
BRIDGES = 10
PER_BRIDGE = 100
FIRST = 10000


@pytest.fixture
def ten_hosts():
    yield from make_hosts(BRIDGES + 1)


@pytest.fixture(scope="module")
def enclaves(tmp_path_factory):
    store = tmp_path_factory.mktemp("scale-keys") / "lab"
    program = str(PROGRAM_DIR / "morvik-dds-sim")
    subprocess.run([program, "keystore", "create", str(store)], check=True, capture_output=True)
    for name, role in [("bridge", "bridge"), ("client", "commander")]:
        subprocess.run([program, "keystore", "enroll", str(store), name, "--role", role], check=True, capture_output=True)
    return store / "enclaves"


def test_one_client_sees_commands_and_stops_a_thousand_robots_on_ten_hosts(ten_hosts, enclaves):
    hosts, started = ten_hosts
    security = {"MORVIK_DDS_SECURITY": enclaves / "bridge"}
    for h in range(BRIDGES):
        robots = [FIRST + 100 * h + i for i in range(PER_BRIDGE)]
        start_on(hosts, started, h, bridge_argv(robots, "--command-timeout", "0"), **security)
    for p in started:
        p.wait_line("morvik-dds: serving")
    client = start_on(hosts, started, BRIDGES,
                      ["/usr/bin/python3", str(HERE / "scale_client.py"), *map(str, [BRIDGES, PER_BRIDGE, FIRST, 40])],
                      MORVIK_DDS_SECURITY=enclaves / "client")
    total = BRIDGES * PER_BRIDGE
    assert client.wait_line("seen").split()[1] == str(total)
    rate = float(client.wait_line("state").split()[1])
    # Every robot's 10 Hz, within what a machine busy with eleven DDS processes still delivers.
    assert rate >= 5.0, f"{rate} state samples per robot and second"
    assert client.wait_line("reached") == f"reached {BRIDGES}"
    assert client.wait_line("driving") == f"driving {total}"
    assert client.wait_line("stopped").split()[1] == str(total)
    client.wait_line("released")
