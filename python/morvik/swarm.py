"""A swarm: the robots one process commands through one base station."""

from __future__ import annotations

import atexit
import enum
import os
import threading
import time
import weakref
from typing import Iterable, Iterator, Optional, Sequence, Tuple

import numpy as np

from . import _backend, _header
from ._checks import (ADDRESS_RANGE, LED_RANGE, SPEED_RANGE, check_addresses, check_pair, check_range,
                      command_timeout_ms, per_robot, realtime_priority, timeout_us)
from ._header import EXCHANGE_PERIOD_US, MAX_ROBOTS, ROBOTS_PER_PACKET, packet_groups
from .robot import Robot
from .swarm_arrays import SwarmArrays, SwarmSubset


class BaseStationState(enum.IntEnum):
    """What :attr:`Swarm.base_station_state` reports; equal to the C API's numbers."""

    OPEN = _header.BASE_STATION_OPEN
    """Open and exchanging."""
    NOT_OPENED = _header.BASE_STATION_NOT_OPENED
    """None found, opening it failed, or communication is not running."""
    LOST = _header.BASE_STATION_LOST
    """A transfer found it unplugged."""

_REGISTRATION_WAIT_US = 100_000
_STOP_WAIT_US = 200_000  # what a close gives the robots' stops, on top of one rotation
_EXCHANGE_US = EXCHANGE_PERIOD_US
_SLOWEST_EXCHANGE_US = 50_000  # bounds the estimate when pauses or a lost base station skew it
_STEP_SLICE = 1000  # exchanges per native step: a few milliseconds even with 100 robots
_FORKED = ("this Swarm belongs to the process that started it: os.fork() closed it in the child "
           "(start a new Swarm there)")

# One library instance per process: at most one swarm communicates at a time. Held weakly, so that
# a swarm its program forgot is collected and its __del__ stops communication.
_lock = threading.Lock()
_running: Optional["weakref.ReferenceType[Swarm]"] = None


def running_swarm() -> Optional["Swarm"]:
    """The swarm that is communicating now, or None."""
    ref = _running
    return ref() if ref is not None else None


class Swarm(SwarmArrays):
    """Up to 100 robots served by one base station, from ``Swarm(...)`` until :meth:`close`.

    >>> with morvik.Swarm([3000, 3001], backend="sim") as swarm:
    ...     swarm[3000].speed = (30, 30)
    ...     swarm[3000].wait(timeout=0.2)

    :param addresses: the robots' radio addresses, 0..100 of them; rows of every whole-swarm
        array follow this order.
    :param backend: ``"hardware"`` (the default: the USB base station) or ``"sim"`` (the simulated
        base station and arena). The environment variable ``MORVIK_BACKEND`` overrides it.
    :param low_cpu: pace the exchanges by sleeping until shortly before each one instead of
        polling the clock: the same 4 ms exchanges without keeping a core busy. (The waits of this
        package look at the delivery state every 200 us either way.)
    :param reconnect: when the base station is unplugged, wait for it and go on once it is back
        (the robot table intact), instead of failing every exchange until the swarm is closed; a
        start without a base station then waits for one. See :attr:`base_station_state`.
    :param command_timeout: seconds, or None (the default: off). When on, a robot whose wheel
        speeds the program has not written for longer than this is stopped by the library (its
        speeds become 0, :attr:`Robot.timed_out` reads True) until a speed is written for it again.
        So a script that hangs, or waits for something else, does not leave its robots driving;
        a loop that holds a speed writes it again in every turn, as a heartbeat. Each robot counts
        on its own. See :attr:`command_timeout`.
    :param simulated_time: backend ``"sim"`` only: run on simulated time. Nothing moves until the
        script calls :meth:`step` (or a wait, which steps the simulation itself until it is done or
        its timeout has passed in simulated time), and then as fast as the machine allows; with
        the same seeds (:func:`morvik.sim.set_reply_loss`, :func:`morvik.sim.set_noise_seed`) a
        script gives the same result every time. :func:`morvik.sim.now` reads the simulated time.
    :param realtime: run the library's communication thread (and only it) at this real-time
        priority, 1 to 99 (``True``: 10), so that the exchanges keep their 4 ms beat while the
        machine's cores are busy; 0 or ``False``: normal scheduling. None (the default) keeps the
        process's setting: ``MORVIK_REALTIME`` from the environment, unless an earlier swarm of
        this process asked for a priority. The system may refuse (no CAP_SYS_NICE, no rtprio grant:
        see the README's setup): the swarm then runs at normal priority and one line on standard
        error says why. :attr:`realtime` says what was granted.

    Starting opens the base station, starts the communication thread and registers the robots
    (waiting up to about 100 ms per group of four). Closing the swarm in any way (the end of a
    ``with`` block, also by an exception or Ctrl-C, :meth:`close`, garbage collection, the end of
    the interpreter) first sends every robot speed 0 and waits for it to arrive (at most 200 ms
    plus one rotation of the packet groups), then stops communication. Only one swarm can run per
    process: a second raises RuntimeError. A missing base station is reported on standard error
    and does not stop the start (every exchange then fails and robots keep their last values).

    Every wait (start, :meth:`register`, :meth:`send_message`, :meth:`wait`, :meth:`Robot.wait`)
    lets Ctrl-C through at once. After ``os.fork()`` the swarm is closed in the child (using it
    raises RuntimeError; a new Swarm can start there, without the parent's view), and the parent's
    exchanges pause for the moment of the fork, its registration and commands kept.
    """

    def __init__(self, addresses: Iterable[int], backend: Optional[str] = None, *, low_cpu: bool = False,
                 reconnect: bool = False, command_timeout: Optional[float] = None, simulated_time: bool = False,
                 realtime: Optional[int] = None):
        global _running
        self._addresses = check_addresses(addresses)
        timeout_ms = command_timeout_ms(command_timeout)
        priority = None if realtime is None else realtime_priority(realtime)
        self._backend = _backend.resolve(backend)
        if simulated_time and self._backend != "sim":
            raise ValueError(f"simulated_time needs the \"sim\" backend, not {self._backend!r}")
        self._simulated_time = bool(simulated_time)
        native = _backend.load(self._backend)
        with _lock:
            if running_swarm() is not None:
                raise RuntimeError("a Swarm is already running in this process (one library instance per "
                                   "process); close it first or use one process per base station")
            _running = weakref.ref(self)
        self._closed_by_fork = False
        self._paused = False
        try:
            # Settings of the library instance, so each swarm states its own. The pause outlives a
            # stop in the library; a new swarm exchanges from its start.
            native.setLowCpuPacing(1 if low_cpu else 0)
            native.setAutoReconnect(1 if reconnect else 0)
            native.setCommandTimeout(timeout_ms)
            if priority is not None:
                native.setRealtimePriority(priority)
            native.resumeTransferData()
            native.setWaitsCancelled(False)
            if self._backend == "sim":
                native.morvikSimSetSimulatedTime(1 if simulated_time else 0)
            self._index = {}
            self._reindex()
            self._robots = {}
            self._native = native
            # Registered while stopped (no waits), then started keeping that registration, so that
            # the registration waits are this package's, which let Ctrl-C through.
            native.setRobotAddresses(list(self._addresses))
            native.startCommunication(None)
            self._started_at = time.monotonic()
            self._exchanges_at_start = native.getExchangeCount()
            self._open = True
            self._await_registration(self._addresses)
        except BaseException:
            if getattr(self, "_open", False):
                self.close()
            with _lock:
                if running_swarm() in (self, None):
                    _running = None
            raise

    # -- lifecycle --------------------------------------------------------------------------

    def close(self) -> None:
        """Stop every robot, then communication (between two exchanges), and close the base station.

        Every robot is sent speed 0 (also when the swarm is paused: the exchanges resume for it) and
        the close waits until each has it, at most 200 ms plus one rotation of the packet groups; a
        robot that does not answer cannot confirm and only makes the close take that long. Waits
        under way in other threads return at once (as not delivered). Idempotent."""
        global _running
        if not getattr(self, "_open", False):
            return
        self._open = False
        try:
            self._native.setWaitsCancelled(True)
            self.stop_view()
            self._stop_robots()
            self._native.stopCommunication()
        finally:
            with _lock:
                # During collection the reference is already dead: it was this swarm's.
                if running_swarm() in (self, None):
                    _running = None

    stop = close

    def __enter__(self) -> "Swarm":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        # A forgotten swarm must not leave the thread driving robots.
        try:
            self.close()
        except Exception:
            pass

    @property
    def running(self) -> bool:
        """True from the start until :meth:`close`."""
        return getattr(self, "_open", False)

    @property
    def command_timeout(self) -> Optional[float]:
        """The command timeout in seconds, None when off (see the ``command_timeout`` argument).
        Setting it applies from the next exchange; robots already stopped stay stopped until a
        speed is written for them. ValueError for a negative, NaN or too long timeout (longer than
        about 49 days)."""
        self._check_open()
        ms = self._native.getCommandTimeout()
        return ms / 1000 if ms else None

    @command_timeout.setter
    def command_timeout(self, seconds: Optional[float]) -> None:
        ms = command_timeout_ms(seconds)
        self._check_open()
        self._native.setCommandTimeout(ms)

    @property
    def realtime(self) -> int:
        """The real-time priority the communication thread runs at now: 1 to 99, or 0 at normal
        priority (also when the system refused what was asked; see the ``realtime`` argument).
        Setting it (0 to 99, or True/False) applies at once; a refusal keeps the swarm running at
        normal priority with one line on standard error. ValueError outside 0..99."""
        self._check_open()
        return self._native.getRealtimePriority()

    @realtime.setter
    def realtime(self, priority) -> None:
        value = realtime_priority(priority)
        self._check_open()
        self._native.setRealtimePriority(value)

    @property
    def base_station_state(self) -> BaseStationState:
        """:class:`BaseStationState`: ``OPEN`` (exchanging), ``NOT_OPENED`` (none found, opening
        failed, or the swarm is closed) or ``LOST`` (unplugged; with ``reconnect=True`` it becomes
        ``OPEN`` again once the base station is back)."""
        return BaseStationState(self._native.getBaseStationState())

    @property
    def backend(self) -> str:
        """``"hardware"`` or ``"sim"``: where this swarm's exchanges go."""
        return self._backend

    # -- robots -----------------------------------------------------------------------------

    @property
    def addresses(self) -> Tuple[int, ...]:
        """The registered addresses, in registration order (the rows of every array)."""
        return self._addresses

    def __len__(self) -> int:
        return len(self._addresses)

    def __iter__(self) -> Iterator[Robot]:
        return (self[a] for a in self._addresses)

    def __contains__(self, address) -> bool:
        return address in self._index

    def __getitem__(self, address: int) -> Robot:
        """The robot with this address; KeyError when it is not registered."""
        self._check_registered(address)
        robot = self._robots.get(address)
        if robot is None:
            robot = self._robots[address] = Robot(self._native_for, address)
        return robot

    def register(self, addresses: Iterable[int]) -> None:
        """Replace the registration (robot index i gets ``addresses[i]``, its command cleared) and
        wait for each group to be served, at most about 100 ms per group. Ctrl-C ends the wait
        (the registration is made all the same)."""
        new = check_addresses(addresses)
        self._check_open()
        self._register(new)

    def send_message(self, address: int, rgb=(0, 0, 0), flags=(0, 0), speed=(0, 0), small_leds=0,
                     timeout: float = 0.2) -> bool:
        """Serve this robot alone (every other registration is dropped), give it a whole command
        and wait for its delivery. Returns True when delivered within ``timeout`` seconds.
        The swarm's addresses become ``(address,)``."""
        address = check_range("address", address, *ADDRESS_RANGE)
        red, green, blue = check_pair("rgb", rgb, 3, *LED_RANGE)
        f0, f1 = check_pair("flags", flags, 2, 0, 255)
        left, right = check_pair("speed", speed, 2, *SPEED_RANGE)
        leds = check_range("small_leds", small_leds, 0, 255)
        us = timeout_us(timeout)
        self._check_open()
        # sendMessageToRobot() in three steps, so that both waits let Ctrl-C through.
        self._register((address,))
        self._native.setCompletePacket(address, red, green, blue, [f0, f1], left, right, leds)
        return self._native.waitForDelivery(address, us) == 0

    def serve_view(self, port: int = 8080, bind: Optional[str] = None, allow_hosts: Iterable[str] = (),
                   allow_origins: Iterable[str] = (), foxglove_teleop: bool = False) -> str:
        """Serve the live view of this swarm in a web browser and return its URL.

        The page shows the arena with every robot (the simulator's true poses on the ``"sim"``
        backend, else each robot's odometry), a table of battery, link quality, proximity and
        flags, and each robot's link quality over the last minute; ``/api/robots`` gives one JSON
        snapshot. ``bind`` defaults to 127.0.0.1 (this machine only); ``port=0`` picks a free
        port. The view answers only requests that name the bound address or ``localhost`` as
        their host (so that a web page of another origin cannot read the robots); ``allow_hosts``
        adds names by which others reach this machine on purpose (its host name, a DNS name), for
        the rest of the process. The view stops with the swarm or with :meth:`stop_view`.

        The same port speaks the Foxglove WebSocket protocol (``ws://127.0.0.1:8080`` in
        Foxglove's connection dialog). A web page of another origin may open it only when that
        origin is in ``allow_origins`` (``"https://app.foxglove.dev"`` for Foxglove's web app;
        the desktop app needs none), for the rest of the process. ``foxglove_teleop=True`` lets
        Foxglove's Teleop panel drive the robots (``/robot_<address>/cmd_vel``) and, when no
        command timeout is set, sets one of 0.5 s so that a closed panel stops its robot.

        Raises OSError when it cannot start (the reason, such as a port in use, is on standard
        error), ValueError for a malformed host name or origin."""
        port = check_range("port", port, 0, 65535)
        if isinstance(allow_hosts, str):
            allow_hosts = (allow_hosts,)
        if isinstance(allow_origins, str):
            allow_origins = (allow_origins,)
        names = tuple(allow_hosts)
        origins = tuple(allow_origins)
        self._check_open()
        for name in names:
            if not isinstance(name, str) or self._native.morvikViewAllowHost(name) != 0:
                raise ValueError(f"cannot allow the host name {name!r}: letters, digits, '-' and '.' "
                                 "or a numeric address, at most 32 names")
        for origin in origins:
            if not isinstance(origin, str) or self._native.morvikViewAllowOrigin(origin) != 0:
                raise ValueError(f"cannot allow the origin {origin!r}: http:// or https:// and a host "
                                 "with an optional port, nothing after it, at most 32 origins")
        # Process-wide in the library: set it each time, so that a later view without it cannot drive.
        self._native.morvikViewFoxgloveTeleop(1 if foxglove_teleop else 0)
        if self._native.morvikViewStart(bind, port) != 0:
            raise OSError(f"cannot serve the view on {bind or '127.0.0.1'}:{port} (the reason is on standard error)")
        self._viewing = True
        host = bind or "127.0.0.1"
        if ":" in host:
            host = f"[{host}]"
        return f"http://{host}:{self._native.morvikViewPort()}/"

    def stop_view(self) -> None:
        """Stop serving the view (every open page's stream is closed). Idempotent."""
        if getattr(self, "_viewing", False):
            self._viewing = False
            self._native.morvikViewStop()

    def record(self, path) -> "Recorder":
        """Record every exchange to the file ``path`` while the ``with`` block runs.

        >>> with swarm.record("run.rec") as rec:
        ...     ...                                  # the experiment
        >>> replies, commands = morvik.read_recording("run.rec")

        The communication thread hands each exchange (command packet, reply packet, both transfer
        results, a microsecond stamp) to the recorder as it happens, so nothing is sampled twice or
        missed. Raises OSError when the file cannot be created or a recording already runs.
        After the block, ``rec.complete`` is False when records were dropped (the file marks gaps).
        """
        self._check_open()
        return Recorder(self._native, os.fspath(path))

    # -- whole swarm ------------------------------------------------------------------------

    def _rows(self) -> np.ndarray:
        self._check_open()
        return self._address_array

    def subset(self, addresses: Iterable[int]) -> SwarmSubset:
        """The same whole-swarm reads and writes (:meth:`proximity`, :meth:`set_speeds`, ...) for the
        robots ``addresses`` only, rows in that order: one call for a few robots costs about what a
        few robots cost, not the whole swarm. KeyError for an address not registered here; the
        subset refuses to be used (KeyError) once a registration no longer has one of its robots."""
        return SwarmSubset(self, addresses)

    def wait(self, timeout: float = 0.2) -> np.ndarray:
        """Wait until every robot has received a command given after this call began, at most
        ``timeout`` seconds for the whole swarm. Returns a bool array (N,): which robots have it.
        Other Python threads run meanwhile; Ctrl-C ends the wait at once (KeyboardInterrupt), and
        so does closing the swarm from another thread (the robots not yet served read False)."""
        # Checked and bounded as a robot's wait is: a NaN, or a timeout too long for the clock, would
        # otherwise end the wait at once.
        return self._native.waitRows(self._rows(), timeout_us(timeout))

    def calibrate_sensors(self) -> None:
        """Ask every registered robot to calibrate its sensors."""
        self._check_open()
        self._native.calibrateSensorsForAll()

    @property
    def simulated_time(self) -> bool:
        """True for a swarm on simulated time (the ``simulated_time`` argument)."""
        return self._simulated_time

    def step(self, n: int = 1) -> float:
        """Run exactly ``n`` exchanges (about 4 ms of simulated time each) and return the simulated
        time in seconds; between steps nothing moves. ``simulated_time=True`` swarms only
        (RuntimeError otherwise); ValueError for a negative ``n``. Ctrl-C ends a long step between
        two of its exchanges."""
        self._check_open()
        if not self._simulated_time:
            raise RuntimeError("step() moves simulated time: start the Swarm with simulated_time=True")
        n = int(n)
        if n < 0:
            raise ValueError(f"n must be 0 or more exchanges, not {n}")
        # Asked for exchanges, the first slice's answer is the time: one native call for a short step.
        now = self._native.morvikSimStep(0) if n == 0 else 0
        while n > 0 and now >= 0:
            # In slices, so that signals get through between them.
            chunk = min(n, _STEP_SLICE)
            now = self._native.morvikSimStep(chunk)
            n -= chunk
        if now < 0:
            raise RuntimeError("the simulation could not be stepped: communication has stopped")
        return now / 1e6

    def pause(self) -> None:
        """Hold the exchanges: the one under way completes, no new one starts. The pause ends with
        :meth:`resume` or with the swarm (a new Swarm exchanges from its start)."""
        self._check_open()
        self._native.stopTransferData()
        self._paused = True

    def resume(self) -> None:
        """Let the exchanges go on after :meth:`pause`."""
        self._check_open()
        self._native.resumeTransferData()
        self._paused = False

    # -- internals --------------------------------------------------------------------------

    def _reindex(self) -> None:
        self._registration = getattr(self, "_registration", 0) + 1  # subsets check it
        index = {}
        for i, a in enumerate(self._addresses):
            index.setdefault(a, i)
        self._index = index
        self._address_array = np.array(self._addresses, dtype=np.int32)

    def _stop_robots(self) -> None:
        # The pause outlives a stop in the library: the stops must go out first.
        if self._paused:
            self._native.resumeTransferData()
            self._paused = False
        # One rotation at the pace the exchanges have kept so far: a slow link takes longer than
        # the 4 ms per exchange, and every group must get its stop before communication ends.
        exchanges = self._native.getExchangeCount() - self._exchanges_at_start
        elapsed_us = (time.monotonic() - self._started_at) * 1e6
        per_exchange_us = min(max(elapsed_us / max(exchanges, 1), _EXCHANGE_US), _SLOWEST_EXCHANGE_US)
        rotation_us = max(packet_groups(len(self._addresses)), 1) * per_exchange_us
        # Without an open base station nothing can arrive: the speeds are stored, nothing waited for.
        exchanging = self._native.getBaseStationState() == BaseStationState.OPEN
        self._native.stopRobots(int(_STOP_WAIT_US + rotation_us) if exchanging else 0)

    def _register(self, addresses: Tuple[int, ...]) -> None:
        # The library's registration waits (up to about 100 ms per group) run on a thread of their
        # own, so that Ctrl-C ends the wait here; the registration itself completes regardless, and
        # a close meanwhile ends its waits. Not a daemon: the interpreter's exit lets it finish (a
        # daemon thread coming back from native code during the exit would abort the process).
        failure = []

        def registration():
            try:
                self._native.setRobotAddresses(list(addresses))
            except BaseException as error:  # handed to the caller below
                failure.append(error)

        worker = threading.Thread(target=registration, name="morvik registration")
        worker.start()
        self._addresses = addresses
        self._reindex()
        self._robots = {a: r for a, r in self._robots.items() if a in self._index}
        worker.join()
        if failure:
            raise failure[0]

    def _await_registration(self, addresses: Tuple[int, ...]) -> None:
        # As the library's own registration waits: each packet group's first robot and the last
        # robot, at most about 100 ms each, but all at once.
        robots = sorted(set(addresses[::ROBOTS_PER_PACKET]) | set(addresses[-1:]))
        if robots:
            self._native.waitRows(np.array(robots, dtype=np.int32), _REGISTRATION_WAIT_US * len(robots))

    def _check_open(self) -> None:
        if not getattr(self, "_open", False):
            raise RuntimeError(_FORKED if getattr(self, "_closed_by_fork", False) else "this Swarm is closed")

    def _check_registered(self, address) -> None:
        if address not in self._index:
            raise KeyError(f"robot {address!r} is not registered in this swarm")

    def _native_for(self, address):
        if address not in self._index:
            raise KeyError(f"robot {address!r} is not registered in this swarm")
        if not self._open:
            self._check_open()
        return self._native


class Recorder:
    """A recording made by :meth:`Swarm.record`; a context manager that stops it on leaving."""

    def __init__(self, native, path: str):
        self._native = native
        self._pid = os.getpid()
        self.path = path
        self.complete: Optional[bool] = None
        if native.startRecording(path) != 0:
            raise OSError(f"cannot record to {path!r} (the reason is on standard error)")
        self._running = True

    def stop(self) -> bool:
        """Write what is left, close the file; True when it holds every exchange. Idempotent."""
        if self._running:
            self._running = False
            if os.getpid() != self._pid:
                return False  # a child of os.fork(): the recording and its file are the parent's
            result = self._native.stopRecording()
            self.complete = result == 0
        return bool(self.complete)

    def __enter__(self) -> "Recorder":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


@atexit.register
def _stop_at_exit() -> None:
    swarm = running_swarm()
    if swarm is not None:
        swarm.close()


# os.fork() copies the library's state but not its threads: a child would hold a swarm that says it
# runs with no thread behind it, and a library that refuses to start again. So communication is
# stopped for the moment of the fork and started again in the parent with the registration and
# commands as they were; in the child the swarm is closed and a new one can start.
_forking: Optional[Swarm] = None


def _before_fork() -> None:
    global _forking
    swarm = running_swarm()
    if swarm is not None and swarm.running:
        _forking = swarm
        swarm._native.stopCommunication()


def _after_fork_in_parent() -> None:
    global _forking
    swarm, _forking = _forking, None
    if swarm is not None:
        swarm._native.startCommunication(None)


def _after_fork_in_child() -> None:
    global _forking, _lock, _running
    _lock = threading.Lock()  # another thread of the parent may have held it
    swarm, _forking, _running = _forking, None, None
    if swarm is not None:
        swarm._closed_by_fork = True
        swarm._viewing = False  # the view's threads are the parent's
        swarm._open = False


os.register_at_fork(before=_before_fork, after_in_parent=_after_fork_in_parent,
                    after_in_child=_after_fork_in_child)
