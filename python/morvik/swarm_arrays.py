"""The whole-swarm reads and writes, for a swarm and for a subset of its robots: one call from
Python, the loop over the robots in the native layer."""

from __future__ import annotations

from typing import Iterable, Optional

import numpy as np

from ._checks import LED_RANGE, SPEED_RANGE, check_addresses, per_robot


def _rows_of(addresses, index) -> np.ndarray:
    """Addresses of the swarm (`index` maps its addresses), each once, as the native layer's rows."""
    chosen = check_addresses(addresses)
    missing = [a for a in chosen if a not in index]
    if missing:
        raise KeyError(f"robot {missing[0]!r} is not registered in this swarm")
    if len(set(chosen)) != len(chosen):
        raise ValueError(f"each robot once: {list(chosen)!r} names one twice")
    return np.array(chosen, dtype=np.int32)


class SwarmArrays:
    """Reads and writes of many robots at once; rows follow :meth:`_rows`. Needs ``_rows()``,
    ``_index`` (the robots' addresses) and ``_native``."""

    def _chosen_rows(self, robots) -> np.ndarray:
        self._rows()  # refuses a closed swarm first
        return _rows_of(robots, self._index)

    def proximity(self) -> np.ndarray:
        """Proximity values of each robot, int32 array (N, 8), rows in registration order."""
        return self._native.proximityRows(self._rows())

    def proximity_ambient(self) -> np.ndarray:
        """Ambient light of the proximity sensors, int32 (N, 8)."""
        return self._native.proximityAmbientRows(self._rows())

    def ground(self) -> np.ndarray:
        """Ground sensor values, int32 (N, 4)."""
        return self._native.groundRows(self._rows())

    def ground_ambient(self) -> np.ndarray:
        """Ambient light of the ground sensors, int32 (N, 4)."""
        return self._native.groundAmbientRows(self._rows())

    def odometry(self) -> np.ndarray:
        """Each robot's odometry ``x, y, theta``, int32 (N, 3)."""
        return self._native.odometryRows(self._rows())

    def accelerometer(self) -> np.ndarray:
        """Accelerometer ``x, y, z`` of each robot, int32 (N, 3)."""
        return self._native.accelerometerRows(self._rows())

    def motor_steps(self) -> np.ndarray:
        """Motor encoder steps ``left, right``, int32 (N, 2)."""
        return self._native.motorStepsRows(self._rows())

    def battery_percent(self) -> np.ndarray:
        """Battery charge 0..100 of each robot, freshly computed, int32 (N,)."""
        return self._native.batteryPercentColumn(self._rows())

    def battery_adc(self) -> np.ndarray:
        """Raw battery measurements, int32 (N,)."""
        return self._native.batteryAdcColumn(self._rows())

    def link_quality(self) -> np.ndarray:
        """Link quality in percent, float64 (N,)."""
        return self._native.linkQualityColumn(self._rows())

    def flags_rx(self) -> np.ndarray:
        """Status bytes the robots sent, int32 (N,)."""
        return self._native.flagsRxColumn(self._rows())

    def speeds(self) -> np.ndarray:
        """The wheel speeds being sent, ``left, right``, int32 (N, 2): what the program set, or 0
        after a registration, the command timeout or a stop."""
        return self._native.speedRows(self._rows())

    def timed_out(self) -> np.ndarray:
        """Which robots the command timeout holds stopped, bool (N,) (see :attr:`Robot.timed_out`)."""
        return self._native.timedOutColumn(self._rows())

    def last_reply_age_ms(self) -> np.ndarray:
        """Milliseconds since each robot's last reply that brought data, float64 (N,); ``inf`` for a
        robot that has not answered since its registration, so ``ages >= 1000`` finds each robot
        silent for a second or more, also those never heard."""
        ages = self._native.lastReplyAgeMsColumn(self._rows()).astype(np.float64)
        ages[ages < 0] = np.inf
        return ages

    def missed_replies(self) -> np.ndarray:
        """How many of each robot's own exchanges in a row brought no data, int32 (N,)."""
        return self._native.missedRepliesColumn(self._rows())

    def set_speeds(self, left, right, robots: Optional[Iterable[int]] = None) -> None:
        """Wheel speeds of each robot, or of the robots ``robots`` names (addresses of this
        swarm, each once): ``left`` and ``right`` hold one value per robot in that order (or one
        for all), each -127..127. Nothing is stored when any value is out of range, an address is
        not registered here (KeyError) or named twice (ValueError)."""
        rows = self._rows() if robots is None else self._chosen_rows(robots)
        n = len(rows)
        self._native.setSpeedRows(rows, per_robot(left, n, "left", *SPEED_RANGE),
                                  per_robot(right, n, "right", *SPEED_RANGE))

    def set_rgb(self, red, green, blue) -> None:
        """RGB LED powers of each robot: N values each (or one for all), 0..100."""
        n = len(self._rows())
        self._native.setRgbRows(self._rows(), per_robot(red, n, "red", *LED_RANGE),
                                per_robot(green, n, "green", *LED_RANGE), per_robot(blue, n, "blue", *LED_RANGE))


class SwarmSubset(SwarmArrays):
    """Some robots of a :class:`Swarm` (see :meth:`Swarm.subset`): the same array reads and writes,
    rows in the order the subset names them."""

    def __init__(self, swarm, addresses: Iterable[int]):
        self._swarm = swarm
        self._address_array = _rows_of(addresses, swarm._index)
        self._addresses = tuple(int(a) for a in self._address_array)
        self._index = {a: i for i, a in enumerate(self._addresses)}
        self._registration = swarm._registration

    @property
    def addresses(self):
        """The robots of this subset, in its row order."""
        return self._addresses

    def __len__(self) -> int:
        return len(self._addresses)

    @property
    def _native(self):
        return self._swarm._native

    def _rows(self) -> np.ndarray:
        swarm = self._swarm
        swarm._check_open()
        if swarm._registration != self._registration:
            # A registration since: the subset holds only while its robots are all still there.
            _rows_of(self._addresses, swarm._index)
            self._registration = swarm._registration
        return self._address_array
