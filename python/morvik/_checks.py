"""Argument checks shared by Swarm and Robot: every value is checked in Python before it reaches the
native layer, so a wrong one raises ValueError naming its range instead of being cast."""

from __future__ import annotations

import math
from typing import Optional, Tuple

import numpy as np

from ._header import MAX_ROBOTS, REALTIME_PRIORITY

REALTIME_RANGE = (0, 99)
SPEED_RANGE = (-127, 127)
LED_RANGE = (0, 100)
ADDRESS_RANGE = (-(2**31), 2**31 - 1)
MAX_WAIT_US = 0xFFFFFFFF
MAX_COMMAND_TIMEOUT_MS = 0xFFFFFFFF


def check_range(name: str, value, low: int, high: int) -> int:
    """``value`` as an int, or ValueError naming the range."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} must be an integer within {low}..{high}, not {value!r}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be within {low}..{high}, not {value}")
    return int(value)


def check_pair(name: str, value, count: int, low: int, high: int) -> tuple:
    """``count`` integers within ``low..high`` as a tuple of ints, or ValueError."""
    # The common case first: a tuple of plain ints in range costs one pass.
    if type(value) is tuple and len(value) == count and all(type(v) is int and low <= v <= high for v in value):
        return value
    try:
        items = tuple(value)
    except TypeError:
        raise ValueError(f"{name} must be {count} values within {low}..{high}, not {value!r}") from None
    if len(items) != count:
        raise ValueError(f"{name} must be {count} values within {low}..{high}, not {len(items)}")
    return tuple(check_range(name, v, low, high) for v in items)


def check_addresses(addresses) -> Tuple[int, ...]:
    """A registration: at most MAX_ROBOTS addresses, each a 32-bit integer."""
    try:
        items = tuple(addresses)
    except TypeError:
        raise ValueError(f"addresses must be a sequence of robot addresses, not {addresses!r}") from None
    if len(items) > MAX_ROBOTS:
        raise ValueError(f"a swarm holds 0..{MAX_ROBOTS} robots, not {len(items)}")
    return tuple(check_range("address", a, *ADDRESS_RANGE) for a in items)


def timeout_us(timeout: float) -> int:
    """A timeout in seconds as the microseconds the library takes, bounded by its longest wait."""
    if not timeout >= 0:  # also NaN
        raise ValueError(f"timeout must be 0 or more seconds, not {timeout}")
    if math.isinf(timeout):
        return MAX_WAIT_US  # as any other timeout beyond the longest wait
    return min(int(round(timeout * 1e6)), MAX_WAIT_US)


def command_timeout_ms(seconds: Optional[float]) -> int:
    """A command timeout in seconds (None: off) as the library's milliseconds (0: off)."""
    if seconds is None:
        return 0
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float, np.integer, np.floating)):
        raise ValueError(f"command_timeout must be a number of seconds or None, not {seconds!r}")
    if not 0 < seconds <= MAX_COMMAND_TIMEOUT_MS / 1000:  # also NaN and infinity
        raise ValueError(f"command_timeout must be more than 0 and at most {MAX_COMMAND_TIMEOUT_MS // 1000} "
                         f"seconds, or None to turn it off, not {seconds}")
    # Up to the next millisecond, so that a short timeout never becomes 0 (off).
    return min(max(math.ceil(seconds * 1000), 1), MAX_COMMAND_TIMEOUT_MS)


def per_robot(values, n: int, name: str, low: int, high: int) -> np.ndarray:
    """A whole-swarm argument, N integers (or one for all) within ``low..high``, as an integer array
    the native layer converts to int64 exactly and checks again.

    No value may wrap on the way: a uint64 near 2**64 or a Python int beyond 64 bits is checked here
    as it is, before any conversion; the other integer types convert exactly."""
    array = np.asarray(values)
    if not isinstance(values, (np.ndarray, np.generic)) and array.dtype.kind not in "iub":
        # numpy turns ints beyond int64 into floats or objects: look at the Python values themselves.
        array = np.asarray(values, dtype=object)
    if array.dtype.kind == "O":
        wrong = [v for v in array.flat if isinstance(v, (bool, np.bool_)) or not isinstance(v, (int, np.integer))]
        if wrong:
            raise ValueError(f"{name} must hold integers, not {type(wrong[0]).__name__} values")
    elif array.dtype.kind not in "iu":
        # Integers only, as for one robot: a float or a truth value would be cast without a word.
        raise ValueError(f"{name} must hold integers, not {array.dtype} values")
    if not np.can_cast(array.dtype, np.int64, "safe") and array.size:
        if not (low <= int(array.min()) and int(array.max()) <= high):
            entry, value = next((i, int(v)) for i, v in enumerate(array.flat) if not low <= int(v) <= high)
            detail = f" (entry {entry} is {value})" if array.ndim else f", not {value}"
            raise ValueError(f"{name} values must be within {low}..{high}{detail}")
        array = array.astype(np.int64)
    if array.ndim == 0:
        return np.full(n, array, dtype=np.int64)
    return array


def realtime_priority(realtime) -> int:
    """A real-time priority for the library: 0..99, True for the programs' default, False for 0."""
    if realtime is True:
        return REALTIME_PRIORITY
    if realtime is False:
        return 0
    return check_range("realtime", realtime, *REALTIME_RANGE)
