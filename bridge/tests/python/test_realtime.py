"""morvik-dds --realtime: the bridge's communication thread, and none of its DDS threads, at the
asked real-time priority while it serves its robots."""

import os

import pytest

from conftest import start_bridge


def thread_schedules(pid):
    """(name, policy, priority) of every thread of the process, as the kernel reports them."""
    threads = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as comm:
            name = comm.read().strip()
        threads.append((name, os.sched_getscheduler(int(tid)), os.sched_getparam(int(tid)).sched_priority))
    return threads


@pytest.mark.skipif(os.geteuid() != 0, reason="granting real-time priority needs root here")
def test_realtime_raises_the_communication_thread_and_no_dds_thread(processes):
    bridge = start_bridge([3000, 3001], "--realtime", "12")
    processes.append(bridge)
    threads = thread_schedules(bridge.proc.pid)
    assert [t for t in threads if t[0] == "morvik-comm"] == [("morvik-comm", os.SCHED_FIFO, 12)]
    others = [t for t in threads if t[0] != "morvik-comm"]
    assert len(others) > 1 and all(policy == os.SCHED_OTHER for _, policy, _ in others), threads
    assert bridge.stop() == 0
