"""The command timeout and each robot's health figures, as a script reads them."""

import math
import time

import numpy as np
import pytest

import morvik

# A generous bound on a wait for an event, for a machine with every core busy.
HANG = 60.0


def until(condition, what):
    """Poll ``condition`` until it holds; fail (never hang) after HANG seconds."""
    deadline = time.monotonic() + HANG
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"never {what}")
        time.sleep(0.01)


@pytest.mark.parametrize("seconds", [-1, -0.001, 0, math.nan, math.inf, 4.3e6, 1e300, "1", True])
def test_a_wrong_command_timeout_raises_value_error(seconds):
    with pytest.raises(ValueError, match="command_timeout"):
        morvik.Swarm([3000], backend="sim", command_timeout=seconds)
    assert morvik.running_swarm() is None
    with morvik.Swarm([3000], backend="sim", command_timeout=2) as swarm:
        with pytest.raises(ValueError, match="command_timeout"):
            swarm.command_timeout = seconds
        assert swarm.command_timeout == 2  # unchanged


@pytest.mark.parametrize("seconds, stored", [(None, None), (0.5, 0.5), (0.0001, 0.001), (3600, 3600.0)])
def test_the_command_timeout_is_kept_in_milliseconds(seconds, stored):
    with morvik.Swarm([3000], backend="sim", command_timeout=seconds) as swarm:
        assert swarm.command_timeout == stored
        swarm.command_timeout = 1.25
        assert swarm.command_timeout == 1.25
        swarm.command_timeout = None
        assert swarm.command_timeout is None


def test_each_swarm_states_its_own_command_timeout():
    with morvik.Swarm([3000], backend="sim", command_timeout=0.5):
        pass
    with morvik.Swarm([3000], backend="sim") as swarm:
        assert swarm.command_timeout is None


def test_robots_left_uncommanded_stop_and_a_new_speed_drives_them_again():
    # The script's loop "blocks" for everything but robot 3001, whose speed it keeps writing.
    addresses = [3000, 3001, 3002, 3003, 3004]
    with morvik.Swarm(addresses, backend="sim", command_timeout=1.0) as swarm:
        swarm.set_speeds(40, 40)
        assert swarm.wait(timeout=5.0).all()
        assert not swarm.timed_out().any()
        kept = swarm[3001]
        others = [swarm[a] for a in addresses if a != 3001]

        def stopped():
            kept.speed = (20, 20)  # the heartbeat of the one robot still commanded
            return all(r.timed_out for r in others)

        until(stopped, "stopped the robots left alone")
        assert swarm.timed_out().tolist() == [True, False, True, True, True]
        assert swarm.wait(timeout=5.0).all()
        assert [morvik.sim.robot(a)["speed"] for a in addresses] == [(0, 0), (20, 20), (0, 0), (0, 0), (0, 0)]
        assert swarm[3000].speed == (0, 0)
        swarm[3000].speed = (5, 5)
        assert not swarm[3000].timed_out
        assert swarm[3000].wait(timeout=5.0)
        assert morvik.sim.robot(3000)["speed"] == (5, 5)


def test_one_robots_reply_loss_weakens_its_link_only():
    with pytest.raises(ValueError, match="probability"):
        morvik.sim.set_robot_reply_loss(3110, 1.5)
    morvik.sim.set_robot_reply_loss(3111, 1.0)
    try:
        with morvik.Swarm([3110, 3111], backend="sim") as swarm:
            assert swarm[3110].wait(timeout=5.0)
            until(lambda: swarm[3111].missed_replies >= 3, "counted the misses of the robot losing its replies")
            assert swarm[3111].last_reply_age_ms is None
            assert swarm[3110].missed_replies == 0
    finally:
        morvik.sim.set_robot_reply_loss(3111, 0.0)


def test_reply_age_and_missed_replies_of_answering_and_silent_robots():
    # Addresses no other test registers: the library keeps a robot's figures while the same address
    # is registered again at its index, also by a later swarm.
    morvik.sim.set_robot_absent(3102)
    with morvik.Swarm([3100, 3101, 3102], backend="sim") as swarm:
        assert swarm[3100].wait(timeout=5.0) and swarm[3101].wait(timeout=5.0)
        until(lambda: swarm[3102].missed_replies >= 3, "counted the silent robot's missed replies")
        assert swarm[3102].last_reply_age_ms is None
        ages = swarm.last_reply_age_ms()
        assert np.isinf(ages[2]) and (ages[:2] >= 0).all() and np.isfinite(ages[:2]).all()
        assert (ages >= 1000).tolist() == [False, False, True]  # never heard counts as silent
        assert isinstance(swarm[3100].last_reply_age_ms, int)
        missed = swarm.missed_replies()
        assert missed[2] >= 3
        # A robot that goes quiet: its age grows from its last reply, its misses count up.
        morvik.sim.set_robot_absent(3100)
        until(lambda: swarm[3100].missed_replies >= 3, "counted the misses of a robot gone quiet")
        assert swarm[3100].last_reply_age_ms is not None
        until(lambda: swarm[3100].last_reply_age_ms > 0, "aged the last reply of a robot gone quiet")
        morvik.sim.set_robot_absent(3100, False)
        until(lambda: swarm[3100].missed_replies == 0, "reset the misses once the robot answers again")
