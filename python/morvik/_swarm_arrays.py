"""The whole-swarm arrays that :class:`morvik.Swarm` and :class:`morvik.remote.Swarm` share.

Both read them from a native object with the same column methods (the library's table for a local
swarm, the latest state samples from the bridges for a remote one); rows follow the swarm's
addresses. A class that takes them in provides ``_native`` and ``_rows()`` (the addresses as an
int32 array, after checking that the swarm is open).
"""

from __future__ import annotations

import numpy as np


class SwarmArrays:
    """Readers of every robot at once, as NumPy arrays with one row per robot."""

    _native: object

    def _rows(self) -> np.ndarray:
        raise NotImplementedError

    def proximity(self) -> np.ndarray:
        """Proximity values of every robot, int32 array (N, 8), rows in the swarm's order."""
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
        """Accelerometer ``x, y, z`` of every robot, int32 (N, 3)."""
        return self._native.accelerometerRows(self._rows())

    def motor_steps(self) -> np.ndarray:
        """Motor encoder steps ``left, right``, int32 (N, 2)."""
        return self._native.motorStepsRows(self._rows())

    def battery_percent(self) -> np.ndarray:
        """Battery charge 0..100 of every robot, int32 (N,)."""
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

    def last_reply_age_ms(self) -> np.ndarray:
        """Milliseconds since each robot's last reply that brought data, float64 (N,); ``inf`` for a
        robot that has not answered (since its registration), so ``ages >= 1000`` finds every robot
        silent for a second or more, also those never heard."""
        ages = self._native.lastReplyAgeMsColumn(self._rows()).astype(np.float64)
        ages[ages < 0] = np.inf
        return ages

    def missed_replies(self) -> np.ndarray:
        """How many of each robot's own exchanges in a row brought no data, int32 (N,)."""
        return self._native.missedRepliesColumn(self._rows())
