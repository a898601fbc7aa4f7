"""Errors as Python users expect them, never a silent sentinel."""

import numpy as np
import pytest

import morvik


@pytest.fixture
def swarm():
    with morvik.Swarm([3000, 3001, 3002], backend="sim") as s:
        yield s


def test_unregistered_address_raises_key_error(swarm):
    with pytest.raises(KeyError, match="4000"):
        swarm[4000]
    robot = swarm[3001]
    swarm.register([3000])
    with pytest.raises(KeyError):
        robot.proximity
    with pytest.raises(KeyError):
        robot.speed = (1, 1)


@pytest.mark.parametrize(
    "assign, message",
    [
        (lambda r: setattr(r, "speed", (128, 0)), r"-127\.\.127"),
        (lambda r: setattr(r, "speed", (0, -128)), r"-127\.\.127"),
        (lambda r: setattr(r, "speed", (1, 2, 3)), r"2 values"),
        (lambda r: setattr(r, "speed", 5), r"2 values"),
        (lambda r: setattr(r, "speed", (1.5, 0)), r"integer"),
        (lambda r: setattr(r, "rgb", (101, 0, 0)), r"0\.\.100"),
        (lambda r: setattr(r, "rgb", (0, -1, 0)), r"0\.\.100"),
        (lambda r: setattr(r, "rgb", (0, 0)), r"3 values"),
        (lambda r: setattr(r, "small_leds", 256), r"0\.\.255"),
        (lambda r: r.set_small_led(8, True), r"0\.\.7"),
        (lambda r: r.set_command(flags=(0, 256)), r"0\.\.255"),
        (lambda r: r.wait(timeout=-1), r"0 or more"),
        (lambda r: r.wait(timeout=float("nan")), r"0 or more"),
    ],
)
def test_out_of_range_values_raise_value_error(swarm, assign, message):
    robot = swarm[3000]
    with pytest.raises(ValueError, match=message):
        assign(robot)
    assert robot.speed == (0, 0) and robot.rgb == (0, 0, 0)  # nothing stored


@pytest.mark.parametrize("timeout", [float("inf"), 1e300, 1e30])
def test_an_infinite_timeout_waits_like_the_longest_one(swarm, timeout):
    assert swarm[3000].wait(timeout=timeout) is True
    assert swarm.wait(timeout=timeout).all()


def test_a_nan_timeout_of_the_whole_swarm_raises_value_error(swarm):
    with pytest.raises(ValueError, match="0 or more"):
        swarm.wait(timeout=float("nan"))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: s.set_speeds([1, 2], [1, 2, 3]), r"one value per robot \(3\)"),
        (lambda s: s.set_speeds([1, 2, 3, 4], 0), r"one value per robot"),
        (lambda s: s.set_speeds([0, 0, 200], 0), r"-127\.\.127"),
        (lambda s: s.set_rgb([0, 0, 0], [0, 0, 101], 0), r"0\.\.100"),
        (lambda s: s.set_speeds([[1, 2, 3]], 0), r"one value per robot"),
        # As r.speed = (1.5, 0) is refused, a whole-swarm write does not truncate either.
        (lambda s: s.set_speeds([1.5, 2.5, 3.5], 0), r"left must hold integers"),
        (lambda s: s.set_speeds(0, np.array([0.0, np.nan, 0.0])), r"right must hold integers"),
        (lambda s: s.set_speeds(1.5, 0), r"left must hold integers"),
        (lambda s: s.set_speeds([True, False, True], 0), r"left must hold integers"),
        (lambda s: s.set_rgb([0, 0, 0], 0, 50.7), r"blue must hold integers"),
    ],
)
def test_wrong_swarm_arrays_raise_value_error(swarm, call, message):
    with pytest.raises(ValueError, match=message):
        call(swarm)


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda: morvik.Swarm(list(range(3000, 3101)), backend="sim"), ValueError),
        (lambda: morvik.Swarm([3000], backend="usb"), ValueError),
        (lambda: morvik.Swarm(["3000"], backend="sim"), ValueError),
    ],
)
def test_bad_swarm_arguments(make, error):
    with pytest.raises(error):
        make()
    assert morvik.running_swarm() is None


def test_second_swarm_raises_runtime_error(swarm):
    with pytest.raises(RuntimeError, match="already running"):
        morvik.Swarm([3005], backend="sim")
    assert morvik.running_swarm() is swarm


def test_closed_swarm_raises_runtime_error(swarm):
    robot = swarm[3000]
    swarm.close()
    swarm.close()  # idempotent
    with pytest.raises(RuntimeError, match="closed"):
        robot.proximity
    with pytest.raises(RuntimeError, match="closed"):
        swarm.proximity()


@pytest.mark.parametrize("pose", [(float("nan"), 1, 0), (1, float("inf"), 0), (1, 1, float("-inf"))])
def test_a_pose_that_is_not_a_number_raises_value_error(swarm, pose):
    before = morvik.sim.poses([3000])
    with pytest.raises(ValueError, match="finite"):
        morvik.sim.place(3000, *pose)
    assert np.array_equal(morvik.sim.poses([3000]), before, equal_nan=True)


def test_sim_functions_on_the_hardware_backend_raise_runtime_error(capfd):
    # No base station on this machine: the hardware swarm starts anyway, as the library does.
    with morvik.Swarm([3000], backend="hardware") as swarm:
        assert swarm.backend == "hardware"
        for call in (lambda: morvik.sim.place(3000, 1, 2, 3), morvik.sim.poses, morvik.sim.unplug,
                     lambda: morvik.sim.set_reply_loss(0.2, seed=1)):
            with pytest.raises(RuntimeError, match="hardware"):
                call()
    assert "Could not find/open device" in capfd.readouterr().err


def test_bad_environment_backend(monkeypatch):
    monkeypatch.setenv("MORVIK_BACKEND", "simulator")
    with pytest.raises(ValueError, match="MORVIK_BACKEND"):
        morvik.Swarm([3000])


def test_an_open_error_leaves_the_base_station_not_opened_until_cleared(capfd):
    morvik.sim.set_open_error(-3)  # LIBUSB_ERROR_ACCESS: the device file may not be opened
    with morvik.Swarm([3000], backend="sim") as swarm:
        assert swarm.base_station_state == morvik.BaseStationState.NOT_OPENED
    assert "Could not find/open device" in capfd.readouterr().err
    morvik.sim.set_open_error(0)
    with morvik.Swarm([3000], backend="sim") as swarm:
        assert swarm.base_station_state == morvik.BaseStationState.OPEN


HUGE = [
    pytest.param(lambda v: np.array([5, 5, v], dtype=np.uint64), 2**64 - 50, id="uint64 array"),
    pytest.param(lambda v: np.uint64(v), 2**64 - 1, id="uint64 scalar"),
    pytest.param(lambda v: np.array([v, 5, 5], dtype=np.int64), -(2**63), id="int64 array"),
    pytest.param(lambda v: np.array([5, v, 5], dtype=np.uint8), 255, id="uint8 array"),
    pytest.param(lambda v: np.array([5, 5, v], dtype=np.int8), -128, id="int8 array"),
    pytest.param(lambda v: [5, 5, v], 2**64 - 50, id="int list beyond int64"),
    pytest.param(lambda v: [5, 5, v], 2**70, id="int list beyond 64 bits"),
    pytest.param(lambda v: [v, 5, 5], -(2**70), id="negative int list beyond 64 bits"),
    pytest.param(lambda v: v, 2**64 - 50, id="int scalar beyond int64"),
]


@pytest.mark.parametrize("make, value", HUGE)
@pytest.mark.parametrize("which", ["left", "right"])
def test_huge_integers_never_wrap_into_valid_speeds(swarm, make, value, which):
    swarm.set_speeds(5, 5)
    assert swarm.wait(timeout=5.0).all()
    arguments = {"left": 5, "right": 5, which: make(value)}
    with pytest.raises(ValueError, match=rf"{which} values must be within -127\.\.127"):
        swarm.set_speeds(arguments["left"], arguments["right"])
    assert swarm.wait(timeout=5.0).all()
    assert [morvik.sim.robot(a)["speed"] for a in swarm.addresses] == [(5, 5)] * 3  # nothing stored


@pytest.mark.parametrize("make, value", HUGE)
def test_huge_integers_never_wrap_into_valid_led_powers(swarm, make, value):
    swarm.set_rgb(7, 7, 7)
    assert swarm.wait(timeout=5.0).all()
    with pytest.raises(ValueError, match=r"green values must be within 0\.\.100"):
        swarm.set_rgb(7, make(value), 7)
    assert swarm.wait(timeout=5.0).all()
    assert [morvik.sim.robot(a)["rgb"] for a in swarm.addresses] == [(7, 7, 7)] * 3


@pytest.mark.parametrize("value", [np.uint64(2**64 - 50), 2**64 - 50, 2**70, np.int64(-(2**63))])
def test_huge_integers_never_wrap_into_a_robot_speed(swarm, value):
    with pytest.raises(ValueError, match=r"-127\.\.127"):
        swarm[3000].speed = (value, 0)
