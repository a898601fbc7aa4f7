"""Reading recordings made by ``startRecording()`` into pandas DataFrames.

>>> rec = morvik.read_recording("run.rec")
>>> rec.replies[rec.replies.kind == 7][["time_us", "address", "odom_xpos_mm", "odom_ypos_mm"]]
>>> replies, commands = rec            # the two main tables

The file format is docs/recording-format.md; this module reads it with nothing but ``struct``, so it
needs neither the library nor its extension modules. As every reader of the format, it ignores a
torn last record (a recording cut by a power failure or ``kill -9``) and skips records whose
checksum fails, and it refuses a file that is not a recording.
"""

from __future__ import annotations

import struct
import zlib
from dataclasses import dataclass, field
from typing import Iterator, List, Optional

MAGIC = b"MORVIKRC"
FORMAT_VERSION = 1
RECORD_SIZE = 160
_BODY_SIZE = 156
_HEADER_FIXED = 36
_MAX_ROBOTS = 100

EXCHANGE, REGISTRATION, GAP, END = 1, 2, 3, 4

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
    damaged_records: int = 0       # records skipped because their checksum failed
    header_complete: bool = True   # False: the file ends inside its header
    dropped: int = field(default=0)

    def __iter__(self) -> Iterator:
        return iter((self.replies, self.commands))

    @property
    def start_time(self):
        """The wall-clock start as a UTC pandas Timestamp (None for a file cut inside its header)."""
        import pandas as pd
        return None if self.start_wall_us is None else pd.Timestamp(self.start_wall_us, unit="us", tz="UTC")


def _read_header(path: str, data: bytes):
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
    addresses = list(struct.unpack_from(f"<{robots}i", data, _HEADER_FIXED))
    return size, wall, mono, addresses


def read_recording(path) -> Recording:
    """Read the recording at ``path`` into DataFrames (see :class:`Recording`).

    Raises :class:`RecordingError` when the file is not a recording this reader understands, and
    ``OSError`` when it cannot be read. A file cut anywhere reads without error: what was written
    whole before the cut is there.
    """
    import pandas as pd

    path = str(path)
    with open(path, "rb") as f:
        data = f.read()
    header = _read_header(path, data)

    replies, commands, links, gaps, registrations = [], [], [], [], []
    closed, damaged, dropped = False, 0, 0
    if header is None:
        start_wall, robots, torn, at = None, [], len(data), len(data)
    else:
        at, start_wall, start_mono, robots = header
        registered = list(robots)
        pending: List[int] = []
        while not closed and at + RECORD_SIZE <= len(data):
            record = data[at:at + RECORD_SIZE]
            at += RECORD_SIZE
            if zlib.crc32(record[:_BODY_SIZE]) != struct.unpack_from("<I", record, _BODY_SIZE)[0]:
                damaged += 1
                pending = []
                continue
            kind, small, index, count, stamp = _COMMON.unpack_from(record, 0)
            time_us = stamp - start_mono
            if kind == EXCHANGE:
                send, receive, number, command, reply = _EXCHANGE.unpack_from(record, 16)
                commands.append((time_us, number, count, send, receive, index, small, command, reply))
                for k in range(4):
                    robot = 4 * count + k
                    if robot >= len(registered):
                        continue  # a slot of a partly filled group: nobody's
                    carried = bool(small & (1 << k))
                    links.append((time_us, number, registered[robot], carried))
                    if carried:
                        slot = reply[16 * k:16 * k + 16]
                        row = {"time_us": time_us, "exchange": number, "group": count,
                               "address": registered[robot], "kind": slot[0]}
                        row.update(decode_reply_slot(slot))
                        replies.append(row)
            elif kind == REGISTRATION:
                if index == 0:
                    pending = []
                if count > _MAX_ROBOTS or small > 32 or index + small > count or index != len(pending):
                    damaged += 1
                    pending = []
                    continue
                pending.extend(struct.unpack_from(f"<{small}i", record, 16))
                if len(pending) == count:
                    registered = pending
                    registrations.append((time_us, list(registered)))
                    pending = []
            elif kind == GAP:
                gaps.append((time_us, count))
                dropped += count
            elif kind == END:
                closed = True
        torn = 0 if closed else len(data) - at

    reply_frame = pd.DataFrame(replies, columns=["time_us", "exchange", "group", "address", "kind"] + FIELD_COLUMNS)
    reply_frame = reply_frame.astype({**{c: "int64" for c in ["time_us", "exchange", "group", "address", "kind"]},
                                      **{c: "Int64" for c in FIELD_COLUMNS}})  # <NA> where the kind lacks it
    command_frame = pd.DataFrame(commands, columns=["time_us", "exchange", "group", "send_result", "receive_result",
                                                    "received_bytes", "decoded_slots", "command", "reply"])
    command_frame = command_frame.astype({c: "int64" for c in ["time_us", "exchange", "group", "send_result",
                                                               "receive_result", "received_bytes",
                                                               "decoded_slots"]})
    link_frame = pd.DataFrame(links, columns=["time_us", "exchange", "address", "replied"]).astype(
        {"time_us": "int64", "exchange": "int64", "address": "int64", "replied": bool})
    gap_frame = pd.DataFrame(gaps, columns=["time_us", "dropped"]).astype("int64")
    registration_frame = pd.DataFrame(registrations, columns=["time_us", "addresses"]).astype({"time_us": "int64"})
    return Recording(path=path, start_wall_us=start_wall, robots=robots, replies=reply_frame,
                     commands=command_frame, links=link_frame, gaps=gap_frame,
                     registrations=registration_frame, closed=closed, torn_bytes=torn,
                     damaged_records=damaged, header_complete=header is not None, dropped=dropped)
