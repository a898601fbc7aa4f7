"""The simulated base station and its arena (backend ``"sim"`` only).

The arena is a 1000 mm square with walls at 0 and 1000 on both axes, a dark ring line of radius
300 mm around its centre and a charger pad in the corner [850, 1000] x [850, 1000]; headings are
degrees counter-clockwise from +x. Robots appear on first contact on a grid spot unless placed.
Every function may be called before a swarm starts (to set the arena up) and while a ``"sim"``
swarm runs; while a ``"hardware"`` swarm runs each raises RuntimeError. Times are in seconds.
"""

from __future__ import annotations

import math
from typing import List, Optional

import numpy as np

from . import _backend
from . import swarm as _swarm

OUT = 0
"""Transfer direction host -> base station (command packets), for :func:`fail_transfers`."""
IN = 1
"""Transfer direction base station -> host (reply packets)."""


def _native():
    running = _swarm.running_swarm()
    if running is not None and running.backend != "sim":
        raise RuntimeError("morvik.sim controls the simulator; the running Swarm is on the "
                           f"{running.backend!r} backend")
    return _backend.load("sim")


def _us(seconds: float, name: str) -> int:
    if seconds < 0:
        raise ValueError(f"{name} must be 0 or more seconds, not {seconds}")
    return int(round(seconds * 1e6))


def reset() -> None:
    """Back to one plugged-in base station with no faults, no robots and an empty log."""
    _native().morvikSimReset()


def place(address: int, x: float, y: float, heading: float = 0.0) -> None:
    """Put robot ``address`` at (``x``, ``y``) mm facing ``heading`` degrees (kept inside the walls).
    ValueError for a NaN or infinite value, which the simulator would ignore without a word."""
    pose = (float(x), float(y), float(heading))
    if not all(math.isfinite(v) for v in pose):
        raise ValueError(f"x, y and heading must be finite numbers, not {pose}")
    _native().morvikSimPlaceRobot(address, *pose)


def robot(address: int) -> Optional[dict]:
    """Everything the simulator knows of one robot (true pose, speeds, LEDs, battery, ...), or
    None when the arena has not met it."""
    return _native().morvikSimGetRobot(address)


def robots(base_station: Optional[int] = None) -> List[dict]:
    """Every robot of the selected arena, or of base station number ``base_station``'s, by
    ascending address (empty for a number no base station has)."""
    if base_station is None:
        return _native().morvikSimGetRobots()
    return _native().morvikSimGetRobotsOf(base_station)


def opened_base_station() -> Optional[int]:
    """The number of the base station the library has open now, or None."""
    number = _native().morvikSimOpenedBaseStation()
    return None if number < 0 else number


def poses(addresses=None) -> np.ndarray:
    """True poses ``x, y, heading`` as a float64 array (N, 3).

    Rows follow ``addresses``; by default the running swarm's registration order, or every robot
    of the arena by address when no swarm runs. A robot the arena has not met yet gives NaNs."""
    native = _native()
    if addresses is None:
        running = _swarm.running_swarm()
        if running is None:
            return native.allPoseRows()[1]
        addresses = running.addresses
    return native.poseRows(np.asarray(addresses, dtype=np.int32))


def now() -> float:
    """The simulator's clock in seconds: the simulated time in a swarm with ``simulated_time=True``
    (0 when it started), else a monotonic clock with an arbitrary origin."""
    return _native().morvikSimNowUs() / 1e6


def set_noise_seed(seed: int) -> None:
    """Start the sensor noise (the random part of every reading) again from ``seed``, so that runs
    repeat with a noise of their own; every reset starts from the same fixed seed."""
    _native().morvikSimSetNoiseSeed(int(seed) & 0xFFFFFFFF)


def set_reply_loss(probability: float, seed: int = 0) -> None:
    """Lose each reply slot with ``probability`` (0..1), repeatably for a given ``seed``."""
    if not 0.0 <= probability <= 1.0:
        raise ValueError(f"probability must be within 0..1, not {probability}")
    _native().morvikSimSetReplyLoss(float(probability), int(seed))


def unplug() -> None:
    """Every later transfer fails as if the base station had been pulled out."""
    _native().morvikSimUnplug()


def set_device_present(present: bool) -> None:
    """Plug the base station in (True) or out (False)."""
    _native().morvikSimSetDevicePresent(1 if present else 0)


def set_robot_absent(address: int, absent: bool = True) -> None:
    """A robot that hears nothing and never answers (True), or answers again (False)."""
    _native().morvikSimSetRobotAbsent(address, 1 if absent else 0)


def set_robot_reply_loss(address: int, probability: float) -> None:
    """Lose this robot's reply slots with ``probability`` (0..1) on top of ``set_reply_loss``: a
    robot with a weak link among good ones; 0 gives it the common loss again."""
    if not 0.0 <= probability <= 1.0:
        raise ValueError(f"probability must be within 0..1, not {probability}")
    _native().morvikSimSetRobotReplyLoss(address, float(probability))


def set_latency(round_trip: float) -> None:
    """Time one command and reply round trip takes, in seconds (default 0.001)."""
    _native().morvikSimSetLatencyUs(_us(round_trip, "round_trip"))


def set_fixed_time_step(step: float) -> None:
    """Move the world by exactly ``step`` seconds per command packet (repeatable runs); 0 goes
    back to real time."""
    _native().morvikSimSetFixedTimeStepUs(_us(step, "step"))


def set_sleep_duration(duration: float) -> None:
    """How long a robot told to sleep stays asleep, in simulated seconds (default 60)."""
    _native().morvikSimSetSleepDurationUs(_us(duration, "duration"))


def fail_transfers(direction: int, count: int, code: int, delay: float = 0.0) -> None:
    """The next ``count`` transfers in ``direction`` (:data:`OUT` or :data:`IN`) fail with libusb
    error ``code`` after ``delay`` seconds."""
    if direction not in (OUT, IN):
        raise ValueError("direction must be morvik.sim.OUT or morvik.sim.IN")
    _native().morvikSimFailTransfers(direction, count, code, _us(delay, "delay"))


def short_transfers(direction: int, count: int, size: int) -> None:
    """The next ``count`` transfers in ``direction`` move only ``size`` bytes."""
    if direction not in (OUT, IN):
        raise ValueError("direction must be morvik.sim.OUT or morvik.sim.IN")
    _native().morvikSimShortTransfers(direction, count, size)


def set_init_error(code: int) -> None:
    """libusb_init answers ``code`` (0: succeeds)."""
    _native().morvikSimSetInitError(code)


def set_claim_error(code: int) -> None:
    """Claiming the base station's interface answers ``code`` (0: succeeds)."""
    _native().morvikSimSetClaimError(code)


def set_open_error(code: int) -> None:
    """Opening the base station answers libusb error ``code`` (0: it opens), as when its device file
    may not be opened (-3, LIBUSB_ERROR_ACCESS); it stays listed. A base station already open is not
    affected: the next swarm's start meets it."""
    _native().morvikSimSetOpenError(code)


def set_battery_charge(address: int, charge: float) -> None:
    """A robot's battery charge, 0 (empty) to 1 (full)."""
    if not 0.0 <= charge <= 1.0:
        raise ValueError(f"charge must be within 0..1, not {charge}")
    _native().morvikSimSetBatteryCharge(address, float(charge))


def set_selector(address: int, position: int) -> None:
    """A robot's selector position (0..15)."""
    if not 0 <= position <= 15:
        raise ValueError(f"position must be within 0..15, not {position}")
    _native().morvikSimSetSelector(address, position)


def set_tv_remote_command(address: int, command: int) -> None:
    """The TV remote command a robot sees (reported while its receiver is enabled), 0..255."""
    if not 0 <= command <= 255:
        raise ValueError(f"command must be within 0..255, not {command}")
    _native().morvikSimSetTvRemoteCommand(address, command)


def set_button_pressed(address: int, pressed: bool = True) -> None:
    """Hold a robot's button down (True) or let it go."""
    _native().morvikSimSetButtonPressed(address, 1 if pressed else 0)


def command_count() -> int:
    """Command packets the selected base station received since :func:`reset`."""
    return _native().morvikSimCommandCount()


def command_log() -> List[tuple]:
    """The newest command packets received, oldest first: ``(bytes64, length, time_us)``."""
    return _native().morvikSimGetCommandLog()


def clear_command_log() -> None:
    """Empty the command log."""
    _native().morvikSimClearCommandLog()


def call_counts() -> dict:
    """libusb calls made since :func:`reset`, by name."""
    return _native().morvikSimGetCallCounts()


def add_base_station(port_path: str) -> int:
    """Plug another simulated base station in at ``port_path`` (such as ``"1-4"``; the first one
    is ``"1-1"``) with an arena of its own; returns its number."""
    number = _native().morvikSimAddBaseStation(port_path)
    if number < 0:
        raise ValueError(f"cannot add a base station at {port_path!r}")
    return number


def select_base_station(number: int) -> None:
    """Make the following calls act on base station ``number`` (0 is the first)."""
    if _native().morvikSimSelectBaseStation(number) < 0:
        raise ValueError(f"no base station number {number}")


def base_stations() -> List[str]:
    """The port paths of the simulated base stations, by number."""
    native = _native()
    return [native.morvikSimGetBaseStationPortPath(i) for i in range(native.morvikSimBaseStationCount())]


def set_camera_present(present: bool) -> None:
    """Unplug (False) or plug in again (True) the simulated overhead camera that
    ``morvik.track.Tracker(camera="sim")`` reads, to try what a tracker does when its camera goes away."""
    _native().morvikSimSetCameraPresent(1 if present else 0)


def camera_defaults() -> dict:
    """The simulated overhead camera's default settings (``render_camera``'s keys)."""
    return _native().morvikSimCameraDefaults()


def render_camera(markers=(), **settings) -> tuple:
    """One grey frame of the overhead camera over the arena: ``(image, time_s)``, image a uint8
    array (height, width).

    ``settings`` override ``camera_defaults()`` (``width``, ``height``, ``tilt``, ``blur``, ``noise``,
    ``brightness``, ...). ``markers`` are tuples ``(robot_address, x, y, height, size, heading, cells,
    bits)``: robot_address -1 for a marker lying fixed at (x, y, height), else the robot carrying it
    (heading then added to the robot's); ``bits`` ``cells * cells`` bytes, rows from the top edge,
    non-zero white. ValueError for settings out of range."""
    rc, image, time_us = _native().morvikSimRenderCamera(dict(settings), list(markers))
    if rc == -2:
        raise RuntimeError("the simulated camera is unplugged (set_camera_present)")
    if rc != 0:
        raise ValueError(f"the simulated camera refused these settings or markers: {settings}")
    return image, time_us / 1e6
