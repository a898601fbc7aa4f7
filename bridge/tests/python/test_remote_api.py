"""morvik.remote presents the API of morvik.Swarm and morvik.Robot: every reading the local ones
have reads on the remote ones with the same shapes and types, and every command set remotely
arrives at the bridge's library as the local setter would have stored it."""

import numpy as np
import pytest

import morvik
import morvik.remote

from conftest import EVENT_BOUND, start_bridge, wait_until

ADDRESSES = [3000, 3001]
SWARM_READINGS = ["proximity", "proximity_ambient", "ground", "ground_ambient", "odometry", "accelerometer",
                  "motor_steps", "battery_percent", "battery_adc", "link_quality", "flags_rx", "speeds",
                  "timed_out", "last_reply_age_ms", "missed_replies"]


def robot_properties():
    return sorted(name for name, value in vars(morvik.Robot).items()
                  if isinstance(value, property) and not name.startswith("_"))


@pytest.fixture
def remote(processes):
    processes.append(start_bridge(ADDRESSES, "--command-timeout", "0"))
    with morvik.remote.Swarm(ADDRESSES, timeout=EVENT_BOUND) as swarm:
        yield swarm


def test_every_reading_of_the_local_api_reads_on_the_remote_one(remote):
    with morvik.Swarm(ADDRESSES, backend="sim") as local:
        assert local[3000].wait(timeout=EVENT_BOUND)
        for name in robot_properties():
            here, there = getattr(local[3000], name), getattr(remote[3000], name)
            assert type(there) is type(here) or here is None or there is None, name
            if isinstance(here, np.ndarray):
                assert there.shape == here.shape and there.dtype == here.dtype, name
        for name in SWARM_READINGS:
            here, there = getattr(local, name)(), getattr(remote, name)()
            assert there.shape == here.shape and there.dtype == here.dtype, name
    assert remote.battery_percent().min() > 0, "the simulated robots' batteries came across"


def set_velocity(r):
    r.set_velocity(0.05, 1.0)


ASLEEP = object()  # the robot sleeps: it answers nothing, so no delivery can be confirmed

COMMANDS = [
    # what is done, and what the robot then reads (what the bridge's library sends)
    (lambda r: setattr(r, "speed", (20, -20)), lambda r: r.speed == (20, -20)),
    (lambda r: setattr(r, "rgb", (10, 20, 30)), lambda r: r.rgb == (10, 20, 30)),
    (lambda r: setattr(r, "small_leds", 0x5A), lambda r: r.small_leds == 0x5A),
    (lambda r: r.set_small_led(0, True), lambda r: r.small_leds == 0x5B),
    (lambda r: setattr(r, "front_ir", True), lambda r: r.front_ir and r.flags_tx[0] == 0x02),
    (lambda r: setattr(r, "back_ir", True), lambda r: r.back_ir and r.all_ir),
    (lambda r: setattr(r, "all_ir", False), lambda r: not r.front_ir and not r.back_ir),
    (lambda r: setattr(r, "tv_remote", True), lambda r: r.tv_remote),
    (lambda r: setattr(r, "obstacle_avoidance", True), lambda r: r.obstacle_avoidance),
    (lambda r: setattr(r, "cliff_avoidance", True), lambda r: r.cliff_avoidance and r.flags_tx[0] == 0xC4),
    (lambda r: r.reset_flags(), lambda r: r.flags_tx == (0, 0)),
    (lambda r: r.set_command(rgb=(1, 2, 3), flags=(0x40, 0), speed=(5, 6), small_leds=7),
     lambda r: r.rgb == (1, 2, 3) and r.flags_tx == (0x40, 0) and r.speed == (5, 6) and r.small_leds == 7),
    (set_velocity, lambda r: r.speed == (18, 59)),
    (lambda r: setattr(r, "sleep", True), lambda r: r.sleep and r.flags_tx[0] == 0x08, ASLEEP),
    (lambda r: setattr(r, "sleep", False), lambda r: not r.sleep, ASLEEP),
]


def test_commands_set_remotely_arrive_as_the_library_would_store_them(remote):
    robot = remote[3001]
    for number, (do, reads, *asleep) in enumerate(COMMANDS):
        do(robot)
        if not asleep:
            assert robot.wait(timeout=EVENT_BOUND), f"command {number} was not delivered"
            assert robot.message_sent
        wait_until(lambda: reads(robot), f"command {number} in the state")
    assert remote[3000].speed == (0, 0), "the other robot was not touched"


def test_remote_arguments_are_checked_as_the_local_ones_are(remote):
    robot = remote[3000]
    for do in (lambda: setattr(robot, "speed", (128, 0)), lambda: setattr(robot, "rgb", (0, 0, 101)),
               lambda: setattr(robot, "small_leds", 256), lambda: robot.set_velocity(float("nan"), 0.0),
               lambda: robot.wait(timeout=-1), lambda: remote.set_speeds([1], [1, 2])):
        with pytest.raises(ValueError):
            do()
    with pytest.raises(KeyError):
        remote[4000]
    for bad in ([70000], [-1], [3000, 3000]):
        with pytest.raises(ValueError):
            morvik.remote.Swarm(bad, timeout=0)
    with pytest.raises(ValueError):
        morvik.remote.Swarm([3000], domain=233, timeout=0)
    remote.close()
    with pytest.raises(RuntimeError):
        robot.speed = (1, 1)
    with pytest.raises(RuntimeError):
        remote.proximity()
