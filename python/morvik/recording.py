"""Reading recordings made by ``startRecording()`` into pandas DataFrames.

>>> rec = morvik.read_recording("run.rec")
>>> rec.replies[rec.replies.kind == 7][["time_us", "address", "odom_xpos_mm", "odom_ypos_mm"]]
>>> replies, commands = rec            # the two main tables

The file format is docs/recording-format.md; this module reads it with ``struct``; only the
capacity and the packet-group count come from the library's header, through the native module. As every reader of the format, it ignores a
torn last record (a recording cut by a power failure or ``kill -9``) and skips damaged records
(checksum, a field out of range, a record repeated or out of order), and it refuses a file that is
not a recording.
"""

from __future__ import annotations

import math
import struct
import zlib
from dataclasses import dataclass, field
from typing import Iterator, List, Optional

from ._header import MAX_ROBOTS as _MAX_ROBOTS, ROBOTS_PER_PACKET as _ROBOTS_PER_PACKET, packet_groups

MAGIC = b"MORVIKRC"
FORMAT_VERSION = 1
RECORD_SIZE = 160
_BODY_SIZE = 156
_HEADER_FIXED = 36
_PACKET_BYTES = 64
_SLOT_BYTES = 16
_ADDRESSES_PER_RECORD = 32
_FLAG_SIMULATED_TIME = 0x0001    # header flags: stamps in simulated time, no wall-clock start
#: The latest time of day a recording may name (microseconds since 1970): every stamp then also fits
#: in 64-bit nanoseconds. A record beyond it counts as damaged.
LATEST_US = (2**63 - 1) // 1000
_LOWEST_TRANSFER_RESULT = -99    # transfer results are 0 or a negative libusb code

EXCHANGE, REGISTRATION, GAP, END = 1, 2, 3, 4
TRACKED_POSES, TRUE_POSES, COMMAND_TIMEOUT = 5, 6, 7
_POSE = struct.Struct("<ifffI")            # address, x_mm, y_mm, heading_deg, age_us
_POSES_PER_RECORD = 7
_LARGEST_POSE_VALUE = 1e9

#: The value columns of reply rows, named after the getters (with the unit where there is one).
FIELD_COLUMNS = (
    [f"proximity_{n}" for n in range(8)]
    + [f"proximity_ambient_{n}" for n in range(8)]
    + [f"ground_{n}" for n in range(4)]
    + [f"ground_ambient_{n}" for n in range(4)]
    + ["acc_x", "acc_y", "acc_z", "battery_adc", "selector", "tv_remote_command", "flag_rx",
       "left_mot_steps", "right_mot_steps", "odom_theta_deg", "odom_xpos_mm", "odom_ypos_mm"]
)

_COMMON = struct.Struct("<BBHIq")          # type, small, index, count, stamp
_EXCHANGE = struct.Struct("<iiI64s64s")    # send, receive, exchange number, command, reply
_SEVEN_I16 = struct.Struct("<7h")
_I16 = struct.Struct("<h")
_I32 = struct.Struct("<i")


class RecordingError(ValueError):
    """The file is not a recording this reader understands (the message names the file)."""


def _trunc_div10(v: int) -> int:
    return -((-v) // 10) if v < 0 else v // 10


def decode_reply_slot(slot: bytes) -> dict:
    """The values one 16-byte reply slot carries, by its kind (byte 0), as the getters return them.

    Kinds 0..2 carry no data and kinds 8..255 no values: both give an empty dict.
    """
    kind = slot[0]
    if kind in (3, 5):
        name = "proximity_" if kind == 3 else "proximity_ambient_"
        values = _SEVEN_I16.unpack_from(slot, 1)
        out = {f"{name}{s}": v for s, v in zip((0, 1, 2, 3, 5, 6, 7), values)}
        out["flag_rx" if kind == 3 else "selector"] = slot[15]
        return out
    if kind in (4, 6):
        values = _SEVEN_I16.unpack_from(slot, 1)
        if kind == 4:
            out = {"proximity_4": values[0], "acc_x": values[5], "acc_y": values[6],
                   "tv_remote_command": slot[15]}
            out.update({f"ground_{g}": values[1 + g] for g in range(4)})
        else:
            out = {"proximity_ambient_4": values[0], "acc_z": values[5], "battery_adc": values[6]}
            out.update({f"ground_ambient_{g}": values[1 + g] for g in range(4)})
        return out
    if kind == 7:
        return {
            "left_mot_steps": _I32.unpack_from(slot, 1)[0],
            "right_mot_steps": _I32.unpack_from(slot, 5)[0],
            "odom_theta_deg": _trunc_div10(_I16.unpack_from(slot, 9)[0]),
            "odom_xpos_mm": _I16.unpack_from(slot, 11)[0],
            "odom_ypos_mm": _I16.unpack_from(slot, 13)[0],
        }
    return {}


@dataclass
class Recording:
    """What a recording holds. Iterating gives ``(replies, commands)``.

    - ``replies``: one row per registered robot per reply slot that carried data: ``time_us``
      (microseconds since the start of the recording), ``exchange``, ``group``, ``address``,
      ``kind`` and the kind's values (:data:`FIELD_COLUMNS`; the others are missing, ``<NA>``).
    - ``commands``: one row per exchange: ``time_us``, ``exchange``, ``group``, ``send_result``,
      ``receive_result`` (0, or a negative libusb code), ``received_bytes`` (of the reply),
      ``decoded_slots`` (bit k: reply slot k went into the robot table) and the 64-byte
      ``command`` packet as sent and ``reply`` packet as received (``bytes``).
    - ``links``: one row per registered robot per exchange of its group: ``time_us``,
      ``exchange``, ``address`` and ``replied`` (its slot carried data), for link quality.
    - ``gaps``: exchanges dropped because the recorder's queue was full (``time_us`` of the first,
      ``dropped``); ``registrations``: ``time_us`` and the ``addresses`` registered from then on.
    - ``tracked_poses`` (handed in with ``recordTrackedPose``) and ``true_poses`` (the simulator's
      arena, every 100 ms): ``time_us``, ``address``, ``x_mm``, ``y_mm``, ``heading_deg`` and
      ``age_us`` (how old the pose was at ``time_us``).
    - ``timeouts``: robots the command timeout stopped: ``time_us``, ``address``, ``robot_index``.
    """

    path: str
    start_wall_us: Optional[int]
    robots: List[int]
    replies: "object"
    commands: "object"
    links: "object"
    gaps: "object"
    registrations: "object"
    closed: bool = False           # stopRecording() wrote the end mark
    torn_bytes: int = 0            # bytes of a torn last record (or header) ignored
    damaged_records: int = 0       # records skipped: checksum, a field out of range, repeated or out of order
    header_complete: bool = True   # False: the file ends inside its header
    dropped: int = field(default=0)
    simulated_time: bool = False   # recorded in simulated time: stamps simulated, no time of day
    tracked_poses: "object" = None
    true_poses: "object" = None
    timeouts: "object" = None
    poses_dropped: int = 0         # tracked poses that came faster than the recorder took them

    def __iter__(self) -> Iterator:
        return iter((self.replies, self.commands))

    @property
    def start_time(self):
        """The wall-clock start as a UTC pandas Timestamp (None for a file cut inside its header, and
        for a recording in simulated time, which has no time of day)."""
        import pandas as pd
        if self.start_wall_us is None or self.simulated_time:
            return None
        return pd.Timestamp(self.start_wall_us, unit="us", tz="UTC")


@dataclass
class _Header:
    size: int
    start_wall_us: int
    start_mono_us: int
    robots: List[int]
    simulated_time: bool = False


def _read_header(path: str, data: bytes) -> Optional[_Header]:
    """The header, ``None`` for a file cut inside it; raises for a file that is not a recording."""
    head = data[:_HEADER_FIXED]
    if head[:len(MAGIC)] != MAGIC[:len(head[:len(MAGIC)])]:
        raise RecordingError(f"{path}: not a morvik-link recording (unknown header)")
    if len(head) >= 10:
        version = struct.unpack_from("<H", head, 8)[0]
        if version != FORMAT_VERSION:
            raise RecordingError(
                f"{path}: recording format version {version}, this reader knows version {FORMAT_VERSION}")
    if len(head) < _HEADER_FIXED:
        return None
    header_size, record_size = struct.unpack_from("<HH", head, 10)
    robots = struct.unpack_from("<I", head, 32)[0]
    size = _HEADER_FIXED + 4 * robots + 4
    if robots > _MAX_ROBOTS or header_size != size or record_size != RECORD_SIZE:
        raise RecordingError(f"{path}: damaged recording header (sizes)")
    if len(data) < size:
        return None
    if zlib.crc32(data[:size - 4]) != struct.unpack_from("<I", data, size - 4)[0]:
        raise RecordingError(f"{path}: damaged recording header (checksum)")
    wall, mono = struct.unpack_from("<qq", data, 16)
    # The monotonic clock counts from the boot, and every time of day must fit in nanoseconds.
    if not 0 <= mono <= LATEST_US or not 0 <= wall <= LATEST_US:
        raise RecordingError(f"{path}: damaged recording header (times)")
    flags = struct.unpack_from("<H", data, 14)[0]
    return _Header(size, wall, mono, list(struct.unpack_from(f"<{robots}i", data, _HEADER_FIXED)),
                   simulated_time=bool(flags & _FLAG_SIMULATED_TIME))


def _records(data: bytes, at: int) -> Iterator[bytes]:
    """The whole records from ``at`` on; a torn last one is left out."""
    while at + RECORD_SIZE <= len(data):
        yield data[at:at + RECORD_SIZE]
        at += RECORD_SIZE


def _groups_for(robots: int) -> int:
    # With no robot registered the thread still serves group 0.
    return max(1, packet_groups(robots))


def _is_transfer_result(result: int) -> bool:
    return _LOWEST_TRANSFER_RESULT <= result <= 0


class _RecordWalk:
    """The records in file order into rows. Each ``_take_*`` step says whether its record is good;
    a damaged one (its checksum fails, a field is out of range, it repeats or goes back) is counted
    and skipped, exactly as ``morvik-export`` does."""

    def __init__(self, header: _Header):
        self.header = header
        self.registered = list(header.robots)
        self.pending: List[int] = []
        # The registration before a shrink, while the next record may be the exchange that was
        # under way (writers before the in-flight rule put it after the change).
        self.previous: List[int] = []
        self.shrank_just_now = False
        self.last_stamp = header.start_mono_us
        self.last_exchange: Optional[int] = None
        self.gap_since_exchange = False
        self.replies, self.commands, self.links, self.gaps, self.registrations = [], [], [], [], []
        self.tracked_poses, self.true_poses, self.timeouts = [], [], []
        self.poses_dropped = 0
        self.closed = False
        self.damaged = 0
        self.dropped = 0
        self.records_read = 0

    def take(self, record: bytes) -> None:
        self.records_read += 1
        shrank, self.shrank_just_now = self.shrank_just_now, False
        if zlib.crc32(record[:_BODY_SIZE]) != struct.unpack_from("<I", record, _BODY_SIZE)[0]:
            self.damaged += 1
            self.pending = []
            return
        kind, small, index, count, stamp = _COMMON.unpack_from(record, 0)
        if kind not in (EXCHANGE, REGISTRATION, GAP, END, TRACKED_POSES, TRUE_POSES, COMMAND_TIMEOUT):
            return  # a record type of a later writer: skip it
        if kind != REGISTRATION:
            self._drop_pending_registration()
        if not self._stamp_in_range(stamp):
            self.damaged += 1
            self.pending = []
            return
        step = {EXCHANGE: self._take_exchange, REGISTRATION: self._take_registration,
                GAP: self._take_gap, END: self._take_end, COMMAND_TIMEOUT: self._take_timeout,
                TRACKED_POSES: lambda *a: self._take_poses(self.tracked_poses, *a),
                TRUE_POSES: lambda *a: self._take_poses(self.true_poses, *a)}[kind]
        self.shrank_just_now = shrank and kind == EXCHANGE
        good, last = step(record, small, index, count, stamp - self.header.start_mono_us)
        if kind == EXCHANGE:
            self.shrank_just_now = False
        if not good:
            self.damaged += 1
            return
        self.last_stamp = stamp if last is None else last

    def _stamp_in_range(self, stamp: int) -> bool:
        return stamp >= self.last_stamp and \
            stamp - self.header.start_mono_us <= LATEST_US - self.header.start_wall_us

    def _drop_pending_registration(self) -> None:
        # An unfinished registration is damaged once anything but its next part follows.
        if self.pending:
            self.damaged += 1
            self.pending = []

    def _take_exchange(self, record, decoded, received_bytes, group, time_us):
        send, receive, number, command, reply = _EXCHANGE.unpack_from(record, 16)
        # Exchange numbers wrap at 2**32: a number comes after the last when it is less than half
        # the circle ahead.
        ahead = (number - self.last_exchange) & 0xFFFFFFFF if self.last_exchange is not None else 1
        served_previous = self.shrank_just_now and _groups_for(len(self.registered)) <= group \
            < _groups_for(len(self.previous))
        robots = self.previous if served_previous else self.registered
        if group >= _groups_for(len(robots)) or decoded > 0x0F or received_bytes > _PACKET_BYTES \
                or not _is_transfer_result(send) or not _is_transfer_result(receive) \
                or not 0 < ahead < 0x80000000:
            return False, None
        self.last_exchange = number
        self.gap_since_exchange = False
        self.commands.append((time_us, number, group, send, receive, received_bytes, decoded, command, reply))
        for k in range(_ROBOTS_PER_PACKET):
            robot = _ROBOTS_PER_PACKET * group + k
            if robot >= len(robots):
                continue  # a slot of a partly filled group: nobody's
            carried = bool(decoded & (1 << k))
            self.links.append((time_us, number, robots[robot], carried))
            if carried:
                slot = reply[_SLOT_BYTES * k:_SLOT_BYTES * (k + 1)]
                row = {"time_us": time_us, "exchange": number, "group": group,
                       "address": robots[robot], "kind": slot[0]}
                row.update(decode_reply_slot(slot))
                self.replies.append(row)
        return True, None

    def _take_registration(self, record, here, first, total, time_us):
        # A registration of more than 32 robots spans consecutive records, first index 0 first.
        if first == 0:
            self._drop_pending_registration()
        if total > _MAX_ROBOTS or first > total or first != len(self.pending) \
                or here != min(_ADDRESSES_PER_RECORD, total - first):
            self.pending = []
            return False, None
        self.pending.extend(struct.unpack_from(f"<{here}i", record, 16))
        if len(self.pending) < total:
            return True, None
        # The recorder writes a registration only when it changed: the same robots again is a repeat.
        complete, self.pending = self.pending, []
        if complete == self.registered:
            return False, None
        self.shrank_just_now = _groups_for(len(complete)) < _groups_for(len(self.registered))
        self.previous, self.registered = self.registered, complete
        self.registrations.append((time_us, list(complete)))
        return True, None

    def _take_gap(self, record, _small, _index, dropped, time_us):
        last = struct.unpack_from("<q", record, 16)[0]
        # One gap at most between two exchanges: the next exchange goes in right after it.
        if dropped == 0 or self.gap_since_exchange or last < time_us + self.header.start_mono_us \
                or not self._stamp_in_range(last):
            return False, None
        self.gap_since_exchange = True
        self.gaps.append((time_us, dropped))
        self.dropped += dropped
        return True, last

    def _take_end(self, record, _small, _index, _dropped, _time_us):
        self.closed = True
        self.poses_dropped = struct.unpack_from("<I", record, 16)[0]
        return True, None

    def _take_poses(self, rows, record, here, _index, _count, time_us):
        if not 1 <= here <= _POSES_PER_RECORD:
            return False, None
        poses = [_POSE.unpack_from(record, 16 + _POSE.size * n) for n in range(here)]
        if any(a < 0 or not all(math.isfinite(v) and abs(v) <= _LARGEST_POSE_VALUE for v in (x, y, h))
               for a, x, y, h, _ in poses):
            return False, None
        rows.extend((time_us, a, x, y, h, age) for a, x, y, h, age in poses)
        return True, None

    def _take_timeout(self, record, _small, _index, robot_index, time_us):
        if robot_index >= _MAX_ROBOTS:
            return False, None
        self.timeouts.append((time_us, _I32.unpack_from(record, 16)[0], robot_index))
        return True, None


def _frames(walk: Optional[_RecordWalk]) -> dict:
    """The rows as the DataFrames of :class:`Recording`."""
    import pandas as pd

    w = walk
    reply_frame = pd.DataFrame(w.replies if w else [],
                               columns=["time_us", "exchange", "group", "address", "kind"] + FIELD_COLUMNS)
    reply_frame = reply_frame.astype({**{c: "int64" for c in ["time_us", "exchange", "group", "address", "kind"]},
                                      **{c: "Int64" for c in FIELD_COLUMNS}})  # <NA> where the kind lacks it
    command_frame = pd.DataFrame(w.commands if w else [],
                                 columns=["time_us", "exchange", "group", "send_result", "receive_result",
                                          "received_bytes", "decoded_slots", "command", "reply"])
    command_frame = command_frame.astype({c: "int64" for c in ["time_us", "exchange", "group", "send_result",
                                                               "receive_result", "received_bytes",
                                                               "decoded_slots"]})
    link_frame = pd.DataFrame(w.links if w else [], columns=["time_us", "exchange", "address", "replied"]).astype(
        {"time_us": "int64", "exchange": "int64", "address": "int64", "replied": bool})
    gap_frame = pd.DataFrame(w.gaps if w else [], columns=["time_us", "dropped"]).astype("int64")
    registration_frame = pd.DataFrame(w.registrations if w else [],
                                      columns=["time_us", "addresses"]).astype({"time_us": "int64"})
    pose_columns = ["time_us", "address", "x_mm", "y_mm", "heading_deg", "age_us"]
    pose_types = {"time_us": "int64", "address": "int64", "x_mm": "float64", "y_mm": "float64",
                  "heading_deg": "float64", "age_us": "int64"}
    tracked_frame = pd.DataFrame(w.tracked_poses if w else [], columns=pose_columns).astype(pose_types)
    true_frame = pd.DataFrame(w.true_poses if w else [], columns=pose_columns).astype(pose_types)
    timeout_frame = pd.DataFrame(w.timeouts if w else [], columns=["time_us", "address", "robot_index"]).astype(
        "int64")
    return dict(replies=reply_frame, commands=command_frame, links=link_frame, gaps=gap_frame,
                registrations=registration_frame, tracked_poses=tracked_frame, true_poses=true_frame,
                timeouts=timeout_frame)


def read_recording(path) -> Recording:
    """Read the recording at ``path`` into DataFrames (see :class:`Recording`).

    Raises :class:`RecordingError` when the file is not a recording this reader understands, and
    ``OSError`` when it cannot be read. A file cut anywhere reads without error: what was written
    whole before the cut is there.
    """
    path = str(path)
    with open(path, "rb") as f:
        data = f.read()
    header = _read_header(path, data)
    if header is None:
        return Recording(path=path, start_wall_us=None, robots=[], **_frames(None), torn_bytes=len(data),
                         header_complete=False)

    walk = _RecordWalk(header)
    for record in _records(data, header.size):
        walk.take(record)
        if walk.closed:
            break
    end = header.size + walk.records_read * RECORD_SIZE
    return Recording(path=path, start_wall_us=header.start_wall_us, robots=header.robots, **_frames(walk),
                     closed=walk.closed, torn_bytes=0 if walk.closed else len(data) - end,
                     damaged_records=walk.damaged, dropped=walk.dropped, simulated_time=header.simulated_time,
                     poses_dropped=walk.poses_dropped)
