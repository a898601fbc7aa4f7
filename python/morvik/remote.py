"""The same Swarm and Robot, for robots served by bridges elsewhere on the network.

Each base station's process runs ``morvik-dds`` (a bridge); any PC on the same DDS network then
commands and watches those robots with the API of :class:`morvik.Swarm`::

    import morvik.remote
    with morvik.remote.Swarm([3000, 3001, 4000]) as swarm:   # was: morvik.Swarm([...])
        swarm[3000].speed = (30, 30)
        swarm[3000].wait(timeout=0.5)      # the bridge reports the command reached the robot
        swarm.proximity()                  # (3, 8), from the latest state of each robot

Getters and arrays read the latest state sample of each robot (0 before the first arrives);
setters publish the robot's whole command; :meth:`Robot.wait` publishes it again and waits for
the bridge's acknowledgement that it reached the robot. A swarm may span any number of bridges.

The bridge stops a robot whose commands stop for longer than its ``--command-timeout``
(0.5 s unless it was started with another): a script that holds a speed rewrites it (``robot.speed
= ...`` again, or ``robot.wait()``) more often than that, and a script that hangs or dies stops its
robots. The DDS configuration is the one ``CYCLONEDDS_URI`` names, else a built-in loopback one
(this machine only); one line on standard error says which. With ``security=`` an enclave folder
(or ``MORVIK_DDS_SECURITY``), the swarm joins a DDS Security domain as that enclave's role.

:func:`estop` engages the emergency stop of every bridge (all robots stop, commands are ignored)
until an explicit ``estop(release=True)``::

    morvik.remote.estop(security="keys/enclaves/lab-pc")            # every robot stops
    morvik.remote.estop(release=True, security="keys/enclaves/lab-pc")
"""

from __future__ import annotations

import atexit
import math
import sys
import weakref
from typing import Dict, Iterable, Iterator, List, Optional, Tuple

import numpy as np

from . import _dds_remote
from ._checks import LED_RANGE, SPEED_RANGE, check_pair, check_range, timeout_us
from .robot import Robot as _LocalRobot
from .swarm_arrays import SwarmArrays

__all__ = ["Robot", "Swarm", "estop"]

_MAX_ADDRESS = 65535
_MAX_DOMAIN = 232
# What a close gives the stops of the robots it commanded: the network both ways, and the bridge's
# rotation through its robots.
_STOP_WAIT_S = 0.5

_open_swarms: "weakref.WeakSet[Swarm]" = weakref.WeakSet()


def _check_addresses(addresses) -> Tuple[int, ...]:
    try:
        items = tuple(addresses)
    except TypeError:
        raise ValueError(f"addresses must be a sequence of robot addresses, not {addresses!r}") from None
    checked = tuple(check_range("address", a, 0, _MAX_ADDRESS) for a in items)
    if len(set(checked)) != len(checked):
        raise ValueError("each robot may be named once")
    return checked


def _check_enclave(security) -> str:
    if security is None:
        return ""
    if not isinstance(security, (str, bytes)) and not hasattr(security, "__fspath__"):
        raise ValueError(f"security must be an enclave folder, not {security!r}")
    path = str(security if not isinstance(security, bytes) else security.decode())
    if not path:
        raise ValueError("security must name an enclave folder")
    return path


def estop(release: bool = False, *, domain: int = 0, security: Optional[str] = None,
          timeout: float = 10.0, bridges: int = 1) -> int:
    """Engage (or with ``release=True`` release) the emergency stop of every bridge on the
    domain: engaged, each bridge stops all its robots and ignores commands until a release. It
    stays engaged after this process ends. Waits up to ``timeout`` seconds for the bridges to be
    found and to obey (at least ``bridges`` of them; a bridge found later hears the word from
    the others all the same); returns how many obey. RuntimeError when no bridge is found, when
    the enclave may not say it (an observer), or when fewer obey in time."""
    domain = check_range("domain", domain, 0, _MAX_DOMAIN)
    timeout = _check_seconds("timeout", timeout)
    bridges = check_range("bridges", bridges, 1, 10000)
    client = _dds_remote.Client(domain, _check_enclave(security))
    try:
        return _say_estop(client, not release, timeout, bridges)
    finally:
        client.close()


def _say_estop(client, engage: bool, timeout: float, bridges: int = 1) -> int:
    obeying, found = client.estop(engage, timeout, bridges)
    if found < bridges:
        raise RuntimeError(f"only {found} of {bridges} bridges found")
    if obeying < found:
        raise RuntimeError(f"only {obeying} of {found} bridges obey the emergency stop")
    return obeying


def _check_seconds(name: str, value: float) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not value >= 0:
        raise ValueError(f"{name} must be 0 or more seconds, not {value!r}")
    return min(float(value), timeout_us(math.inf) / 1e6)


class Robot(_LocalRobot):
    """One robot of a remote :class:`Swarm`: the properties and methods of :class:`morvik.Robot`,
    over DDS. Commands that set several values at once go out as one command. What is being sent
    (``speed``, ``small_leds``) is read from the robot's state: the bridge's library's values,
    which show a new command once its state reports it."""

    __slots__ = ()

    @_LocalRobot.speed.setter
    def speed(self, value) -> None:
        left, right = check_pair("speed", value, 2, *SPEED_RANGE)
        self._n.setSpeeds(self._address, left, right)

    @_LocalRobot.rgb.setter
    def rgb(self, value) -> None:
        red, green, blue = check_pair("rgb", value, 3, *LED_RANGE)
        self._n.setRgb(self._address, red, green, blue)

    @_LocalRobot.small_leds.setter
    def small_leds(self, mask) -> None:
        mask = check_range("small_leds", mask, 0, 255)
        self._n.setSmallLeds(self._address, mask)

    def set_velocity(self, linear: float, angular: float) -> None:
        """Drive at ``linear`` m/s forward while turning at ``angular`` rad/s counter-clockwise, as
        ROS's cmd_vel does; both wheels slow down together when one would exceed its top speed."""
        for name, value in (("linear", linear), ("angular", angular)):
            if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
                raise ValueError(f"{name} must be a finite number, not {value!r}")
        self._n.setVelocity(self._address, float(linear), float(angular))

    @property
    def online(self) -> bool:
        """True while a live bridge serves the robot (a killed bridge reads False within about a
        second)."""
        return self._n.online(self._address)

    @property
    def state_age(self):
        """Seconds since the latest state sample arrived here; None before the first."""
        return self._n.stateAge(self._address)


class Swarm(SwarmArrays):
    """Robots served by one or more bridges (``morvik-dds``), from ``Swarm(...)`` until
    :meth:`close`; the API of :class:`morvik.Swarm` for commanding and reading them.

    :param addresses: the robots' addresses, 0..65535, any number of them across any number of
        bridges; rows of every whole-swarm array follow this order.
    :param domain: the DDS domain the bridges run on (their ``--domain``), 0..232.
    :param security: a DDS Security enclave folder (``morvik-dds keystore enroll`` makes one);
        ``None`` takes ``MORVIK_DDS_SECURITY`` if it is set. An observer's enclave reads only; a
        commander's may be limited to some robots (writing to another raises RuntimeError).
    :param timeout: seconds to wait at the start for every robot's bridge to be found; robots
        not found by then are named on standard error and come in whenever their bridge does
        (see :meth:`online`). 0 does not wait.

    Leaving a ``with`` block closes the swarm (also when it raises), as does :meth:`close`, the
    swarm's collection and the interpreter's exit: every robot this swarm commanded is sent speed
    0 and the close waits for the bridges to confirm it, at most half a second. Several remote
    swarms may run in one process, and beside a local :class:`morvik.Swarm`.
    """

    def __init__(self, addresses: Iterable[int], domain: int = 0, *, timeout: float = 5.0,
                 security: Optional[str] = None):
        self._addresses = _check_addresses(addresses)
        domain = check_range("domain", domain, 0, _MAX_DOMAIN)
        timeout = _check_seconds("timeout", timeout)
        self._native = _dds_remote.Client(domain, _check_enclave(security))
        self._open = True
        _open_swarms.add(self)
        self.configuration: str = self._native.configuration
        """Which DDS configuration is in use (also said on standard error)."""
        print(f"morvik.remote: {self.configuration}", file=sys.stderr)
        self._index: Dict[int, int] = {a: i for i, a in enumerate(self._addresses)}
        self._address_array = np.array(self._addresses, dtype=np.int32)
        self._robots: Dict[int, Robot] = {}
        for address in self._addresses:
            self._native.addRobot(address)
        if timeout > 0 and self._addresses:
            found = self.wait_online(timeout)
            missing = [a for a, ok in zip(self._addresses, found) if not ok]
            if missing:
                shown = ", ".join(str(a) for a in missing[:10]) + (" ..." if len(missing) > 10 else "")
                print(f"morvik.remote: no bridge serves robot{'s' if len(missing) > 1 else ''} {shown} yet",
                      file=sys.stderr)

    # -- lifecycle --------------------------------------------------------------------------

    def close(self) -> None:
        """Stop every robot this swarm commanded, then leave the DDS domain. Idempotent.

        Each such robot is sent speed 0 (its other settings unchanged), and the close waits until
        its bridge reports the stop delivered, at most half a second for all of them; a robot whose
        bridge is gone cannot confirm and only makes the close take that long. Robots this swarm
        never commanded are left as they are."""
        if getattr(self, "_open", False):
            self._open = False
            _open_swarms.discard(self)
            try:
                self._native.stopCommanded(_STOP_WAIT_S)
            finally:
                self._native.close()

    stop = close

    def __enter__(self) -> "Swarm":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    @property
    def running(self) -> bool:
        """True from the start until :meth:`close`."""
        return getattr(self, "_open", False)

    @property
    def backend(self) -> str:
        """``"dds"``: the robots are reached through bridges."""
        return "dds"

    # -- robots -----------------------------------------------------------------------------

    @property
    def addresses(self) -> Tuple[int, ...]:
        """The robots, in the order given (the rows of every array)."""
        return self._addresses

    def __len__(self) -> int:
        return len(self._addresses)

    def __iter__(self) -> Iterator[Robot]:
        return (self[a] for a in self._addresses)

    def __contains__(self, address) -> bool:
        return address in self._index

    def __getitem__(self, address: int) -> Robot:
        """The robot with this address; KeyError when it is not in this swarm."""
        self._check_registered(address)
        robot = self._robots.get(address)
        if robot is None:
            robot = self._robots[address] = Robot(self._native_for, address)
        return robot

    def online(self) -> np.ndarray:
        """Which robots a live bridge serves now, bool (N,)."""
        return self._native.onlineColumn(self._rows())

    def wait_online(self, timeout: float = 5.0) -> np.ndarray:
        """Wait until every robot's state has come from a live bridge, at most ``timeout``
        seconds in all; returns which have, bool (N,)."""
        timeout = _check_seconds("timeout", timeout)
        return self._native.waitOnline(self._rows(), timeout)

    def estop(self, release: bool = False, timeout: float = 10.0, bridges: int = 1) -> int:
        """:func:`estop` through this swarm's participant (its enclave and domain)."""
        self._check_open()
        return _say_estop(self._native, not release, _check_seconds("timeout", timeout),
                          check_range("bridges", bridges, 1, 10000))

    @property
    def estop_engaged(self) -> bool:
        """Whether the emergency stop is engaged, as heard from commanders and bridges."""
        self._check_open()
        return self._native.estopEngaged()

    def base_stations(self) -> List[dict]:
        """The bridges alive now, each as ``{"host", "port_path", "process_id", "state",
        "simulated", "exchanges_per_s", "robots"}`` (``state`` as :class:`morvik.BaseStationState`)."""
        self._check_open()
        return self._native.baseStations()

    # -- whole swarm ------------------------------------------------------------------------

    def _rows(self) -> np.ndarray:
        self._check_open()
        return self._address_array

    def speeds(self) -> np.ndarray:
        """The wheel speeds each bridge is sending, ``left, right``, int32 (N, 2)."""
        return self._native.speedRows(self._rows())

    def timed_out(self) -> np.ndarray:
        """Which robots their bridge has stopped for lack of commands, bool (N,)."""
        return self._native.timedOutColumn(self._rows())

    def set_speeds(self, left, right) -> None:
        """Wheel speeds of every robot: ``left`` and ``right`` hold N values (or one for all),
        each -127..127. Nothing is sent when any value is out of range."""
        n = len(self._addresses)
        self._native.setSpeedRows(self._rows(), _per_robot(left, n, "left"), _per_robot(right, n, "right"))

    def set_rgb(self, red, green, blue) -> None:
        """RGB LED powers of every robot: N values each (or one for all), 0..100."""
        n = len(self._addresses)
        self._native.setRgbRows(self._rows(), _per_robot(red, n, "red"), _per_robot(green, n, "green"),
                                _per_robot(blue, n, "blue"))

    def wait(self, timeout: float = 0.2) -> np.ndarray:
        """Publish every robot's command again and wait until the bridges report each one
        delivered, at most ``timeout`` seconds for the whole swarm. Returns a bool array (N,)."""
        return self._native.waitRows(self._rows(), timeout_us(timeout) / 1e6)

    def calibrate_sensors(self) -> None:
        """Ask every robot to calibrate its sensors."""
        for robot in self:
            robot.calibrate_sensors()

    # -- internals --------------------------------------------------------------------------

    def _check_open(self) -> None:
        if not getattr(self, "_open", False):
            raise RuntimeError("this Swarm is closed")

    def _check_registered(self, address) -> None:
        if address not in self._index:
            raise KeyError(f"robot {address!r} is not in this swarm")

    def _native_for(self, address):
        self._check_registered(address)
        self._check_open()
        return self._native


def _per_robot(values, n: int, name: str):
    array = np.asarray(values)
    if array.dtype.kind not in "iu":
        raise ValueError(f"{name} must hold integers, not {array.dtype} values")
    if array.ndim == 0:
        return np.full(n, array, dtype=np.int64)
    return array


@atexit.register
def _close_at_exit() -> None:
    # A swarm still open at the interpreter's exit stops its robots as a close does.
    for swarm in list(_open_swarms):
        try:
            swarm.close()
        except Exception:
            pass
