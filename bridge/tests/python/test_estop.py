"""The emergency stop across hosts: bridges on two network namespaces, commanders and watchers on
a third. Engaged, every robot stops and stays stopped while a commander keeps driving it; only an
explicit release ends it, also after the commander that engaged it was killed and for a bridge
that started meanwhile."""

from __future__ import annotations

from pathlib import Path

import pytest

from conftest import PROGRAM_DIR, bridge_argv
from hosts import make_hosts, start_on

HERE = Path(__file__).resolve().parent
A = [3000, 3001]
B = [4000, 4001]


@pytest.fixture
def net():
    yield from make_hosts(3)


def client(*args):
    return ["/usr/bin/python3", str(HERE / "secure_client.py"), *map(str, args)]


def estop_program(*args):
    return [str(PROGRAM_DIR / "morvik-dds-sim"), "estop", *args]


def test_engaged_on_every_host_until_released(net):
    hosts, started = net
    bridges = [start_on(hosts, started, i, bridge_argv(robots), "morvik-dds: serving") for i, robots in enumerate([A, B])]
    start_on(hosts, started, 2, client("hold", 30, *A, *B), "holding")
    watcher = start_on(hosts, started, 2, client("watch", *A, *B))
    watcher.wait_line("speeds 30 30 30 30")

    engage = start_on(hosts, started, 2, estop_program("--bridges", "2"))
    assert engage.wait_line("morvik-dds: emergency stop") == \
        "morvik-dds: emergency stop engaged: 2 of 2 bridges stopped their robots"
    assert engage.proc.wait(timeout=60) == 0
    for bridge in bridges:
        assert "every robot stopped" in bridge.wait_line("morvik-dds: emergency stop engaged by")
    # Stopped, and kept so while the commander goes on sending 30.
    watcher.wait_line("steady 0 0 0 0 20")

    release = start_on(hosts, started, 2, estop_program("--release", "--bridges", "2"))
    assert release.wait_line("morvik-dds: emergency stop") == \
        "morvik-dds: emergency stop released: 2 of 2 bridges take commands again"
    assert release.proc.wait(timeout=60) == 0
    for bridge in bridges:
        bridge.wait_line("morvik-dds: emergency stop released by")
    watcher.wait_line("speeds 30 30 30 30")


def test_a_killed_holder_leaves_it_engaged_and_a_new_bridge_starts_stopped(net):
    hosts, started = net
    first = start_on(hosts, started, 0, bridge_argv(A), "morvik-dds: serving")
    holder = start_on(hosts, started, 2, client("engage-and-stay"), "engaged 1")
    first.wait_line("morvik-dds: emergency stop engaged by")
    holder.kill()

    # The word outlives its writer: the bridge that starts now hears it from the first bridge.
    late = start_on(hosts, started, 1, bridge_argv(B), "morvik-dds: serving")
    late.wait_line("morvik-dds: emergency stop engaged by")
    start_on(hosts, started, 2, client("hold", 30, A[0], B[0]), "holding")
    watcher = start_on(hosts, started, 2, client("watch", A[0], B[0]))
    watcher.wait_line("steady 0 0 20")

    release = start_on(hosts, started, 2, client("estop", "release", 2))
    assert release.wait_line("obeyed") == "obeyed 2"
    watcher.wait_line("speeds 30 30")


def test_an_estop_with_no_bridge_to_hear_it_says_so_and_fails(net):
    hosts, started = net
    alone = start_on(hosts, started, 2, estop_program("--timeout", "2"))
    assert "no bridge found" in alone.wait_line("morvik-dds estop:")
    assert alone.proc.wait(timeout=60) == 1
