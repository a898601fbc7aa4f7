"""`morvik-view --dds`: the page's snapshot of the robots of every bridge on the network, with
nothing of the base station on the machine that serves it."""

import json
import os
import re
import urllib.request

import pytest

import morvik.remote

from conftest import EVENT_BOUND, Process, start_bridge, wait_until

VIEW = os.environ.get("MORVIK_VIEW_PROGRAM", "")
A = list(range(3000, 3005))
B = list(range(4000, 4005))


@pytest.fixture(autouse=True)
def view_built():
    if not VIEW:
        pytest.skip("this build has no morvik-view")


def start_view(processes, *args):
    view = Process([VIEW, "--dds", "--port", "0", *map(str, args)])
    processes.append(view)
    line = view.wait_line("morvik-view: every" if not args else f"morvik-view: {len(args)} robots")
    url = re.search(r"http://\S+/", line).group(0)

    def snapshot():
        with urllib.request.urlopen(url + "api/robots", timeout=EVENT_BOUND) as reply:
            return json.load(reply)
    return snapshot


def test_the_view_shows_every_bridges_robots_as_they_come_and_go(processes):
    processes.append(start_bridge(A))
    second = start_bridge(B)
    processes.append(second)
    snapshot = start_view(processes)
    wait_until(lambda: sorted(r["address"] for r in snapshot()["robots"]) == A + B, "both bridges' robots")
    now = snapshot()
    assert now["mode"] == "dds" and now["source"] == "odometry"
    assert now["registered"] == 10 and now["base_station"] == 0
    wait_until(lambda: snapshot()["exchanges_per_s"] > 0, "the bridges' exchange rates")
    wait_until(lambda: all(r["state"] == "ok" for r in snapshot()["robots"]), "every robot answering")

    # A command from anywhere shows in the view as the bridge's library sends it.
    with morvik.remote.Swarm([4002], timeout=EVENT_BOUND) as swarm:
        swarm[4002].speed = (33, -33)
        assert swarm[4002].wait(timeout=EVENT_BOUND)
        wait_until(lambda: next(r for r in snapshot()["robots"] if r["address"] == 4002)["speed"] == [33, -33],
                   "the commanded speed in the view")

    second.kill()
    wait_until(lambda: sorted(r["address"] for r in snapshot()["robots"]) == A, "the killed bridge's robots to go")


def test_named_robots_stay_and_turn_silent_when_their_bridge_dies(processes):
    bridge = start_bridge(B[:2])
    processes.append(bridge)
    snapshot = start_view(processes, B[0], B[1])
    wait_until(lambda: [r["state"] for r in snapshot()["robots"]] == ["ok", "ok"], "both robots answering")
    bridge.kill()
    wait_until(lambda: [(r["address"], r["state"], r["last_reply_age_ms"]) for r in snapshot()["robots"]]
               == [(B[0], "silent", None), (B[1], "silent", None)], "both robots silent")
    assert snapshot()["base_station"] == 1, "no bridge: no base station open"
