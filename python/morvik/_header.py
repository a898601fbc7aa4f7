"""The public C header's shared facts (capacity, packet groups, flag bits), as the native module
carries them, so that the package keeps no copy of its own."""

from . import _backend

# Both native modules are built from the same header; the hardware one is the default backend.
_native = _backend.load("hardware")

MAX_ROBOTS: int = _native.MORVIK_MAX_ROBOTS
ROBOTS_PER_PACKET: int = _native.MORVIK_ROBOTS_PER_PACKET
EXCHANGE_PERIOD_US: int = _native.MORVIK_EXCHANGE_PERIOD_US
REALTIME_PRIORITY: int = _native.MORVIK_REALTIME_PRIORITY  # what realtime=True asks for

BASE_STATION_OPEN: int = _native.MORVIK_BASE_STATION_OPEN
BASE_STATION_NOT_OPENED: int = _native.MORVIK_BASE_STATION_NOT_OPENED
BASE_STATION_LOST: int = _native.MORVIK_BASE_STATION_LOST

FLAG0_BACK_IR: int = _native.MORVIK_FLAG0_BACK_IR
FLAG0_FRONT_IR: int = _native.MORVIK_FLAG0_FRONT_IR
FLAG0_TV_REMOTE: int = _native.MORVIK_FLAG0_TV_REMOTE
FLAG0_SLEEP: int = _native.MORVIK_FLAG0_SLEEP
FLAG0_OBSTACLE_AVOIDANCE: int = _native.MORVIK_FLAG0_OBSTACLE_AVOIDANCE
FLAG0_CLIFF_AVOIDANCE: int = _native.MORVIK_FLAG0_CLIFF_AVOIDANCE


def packet_groups(robots: int) -> int:
    """Packet groups that ``robots`` registered robots fill (one rotation serves each once)."""
    return _native.packetGroups(robots)
