"""Real-time priority from Python: the communication thread alone raises, a setting while running,
what a refusal looks like, and MORVIK_REALTIME for swarms that do not ask."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import morvik

root = pytest.mark.skipif(os.geteuid() != 0, reason="granting real-time priority needs root here")


def threads():
    """(name, policy, priority) of every thread of this process."""
    found = []
    for tid in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{tid}/comm") as comm:
            name = comm.read().strip()
        found.append((name, os.sched_getscheduler(int(tid)), os.sched_getparam(int(tid)).sched_priority))
    return found


@pytest.fixture(autouse=True)
def normal_afterwards():
    yield
    morvik.Swarm([], backend="sim", realtime=0).close()  # the next test's swarms start from normal


@root
def test_realtime_raises_the_communication_thread_alone_and_changes_while_running():
    with morvik.Swarm([3000, 3001], backend="sim", realtime=12) as swarm:
        assert swarm.realtime == 12
        found = threads()
        assert [t for t in found if t[0] == "morvik-comm"] == [("morvik-comm", os.SCHED_FIFO, 12)]
        assert all(policy == os.SCHED_OTHER for name, policy, _ in found if name != "morvik-comm"), found
        for asked, granted in [(30, 30), (0, 0), (True, morvik._header.REALTIME_PRIORITY), (False, 0), (5, 5)]:
            swarm.realtime = asked
            assert swarm.realtime == granted
            assert swarm[3001].wait(timeout=5), f"exchanging at {asked}"
        for wrong in [-1, 100, 1.5, "10", None]:
            with pytest.raises(ValueError):
                swarm.realtime = wrong
        assert swarm.realtime == 5
    with pytest.raises(ValueError):
        morvik.Swarm([3000], backend="sim", realtime=100)
    assert morvik.running_swarm() is None, "a refused argument starts nothing"


def run_child(body, wrapper=(), env=None):
    script = "import morvik\n" + textwrap.dedent(body)
    return subprocess.run([*wrapper, sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, MORVIK_BACKEND="sim", **(env or {})))


@root
def test_a_swarm_without_realtime_follows_the_environment():
    body = """
        with morvik.Swarm([3000]) as swarm:
            print(swarm.realtime, swarm[3000].wait(timeout=5))
    """
    assert run_child(body, env={"MORVIK_REALTIME": "7"}).stdout == "7 True\n"
    asked = body.replace("morvik.Swarm([3000])", "morvik.Swarm([3000], realtime=0)")
    assert run_child(asked, env={"MORVIK_REALTIME": "7"}).stdout == "0 True\n"


@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("prlimit") or not shutil.which("setpriv"),
                    reason="taking the grant away needs root with prlimit and setpriv")
def test_a_refusal_runs_on_at_normal_priority_with_one_line():
    result = run_child("""
        with morvik.Swarm([3000], realtime=10) as swarm:
            print(swarm.realtime, swarm[3000].wait(timeout=5))
    """, wrapper=("prlimit", "--rtprio=0", "setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice"))
    assert result.returncode == 0, result.stderr
    assert result.stdout == "0 True\n"
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and "real-time priority 10 for the communication thread refused" in lines[0], lines
