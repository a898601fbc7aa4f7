#!/usr/bin/python3
"""Writes the crafted recordings beside this script: each file is a small good recording with
records whose checksums are right but whose fields are out of range, repeated or out of order.
Both readers of recordings (morvik-export and morvik.read_recording) must skip exactly the same
records of every file. Run it again after changing a case; the files are kept in the tree."""

import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
MONO = 5_000_000_000          # the monotonic start, microseconds
WALL = 1_766_000_000_000_000  # the wall-clock start, microseconds since 1970
INT64_MAX, INT64_MIN = 2**63 - 1, -2**63
LATEST_US = INT64_MAX // 1000


def header(robots, wall=WALL, mono=MONO):
    size = 36 + 4 * len(robots) + 4
    body = b"MORVIKRC" + struct.pack("<HHHHqqI", 1, size, 160, 0, wall, mono, len(robots))
    body += struct.pack(f"<{len(robots)}i", *robots)
    return body + struct.pack("<I", zlib.crc32(body))


def seal(body):
    assert len(body) == 156
    return body + struct.pack("<I", zlib.crc32(body))


def reply_slot(kind, seed):
    values = [(seed * 37 + n * 11) % 900 - 100 for n in range(7)]
    return bytes([kind]) + struct.pack("<7h", *values) + bytes([seed % 256])


def exchange(number, group, stamp, decoded=0x0F, received=64, send=0, receive=0, slots=4):
    command = bytes([0x27]) + bytes(range(1, 64))
    reply = b"".join(reply_slot(3 + (number + k) % 5, number + k) for k in range(4))
    body = struct.pack("<BBHIq", 1, decoded if slots == 4 else decoded & ((1 << slots) - 1), received,
                       group & 0xFFFFFFFF, stamp)
    body += struct.pack("<iiI", send, receive, number & 0xFFFFFFFF) + command + reply
    return seal(body)


def registration(stamp, total, first, addresses):
    body = struct.pack("<BBHIq", 2, len(addresses), first, total, stamp)
    body += struct.pack(f"<{len(addresses)}i", *addresses)
    return seal(body + bytes(156 - len(body)))


def gap(first_stamp, last_stamp, dropped):
    body = struct.pack("<BBHIqq", 3, 0, 0, dropped, first_stamp, last_stamp)
    return seal(body + bytes(156 - len(body)))


def end(stamp, dropped=0):
    body = struct.pack("<BBHIq", 4, 0, 0, dropped, stamp)
    return seal(body + bytes(156 - len(body)))


def poses(kind, stamp, entries, here=None):
    """A tracked (5) or true (6) pose record: (address, x_mm, y_mm, heading_deg, age_us) each."""
    body = struct.pack("<BBHIq", kind, len(entries) if here is None else here, 0, 0, stamp)
    body += b"".join(struct.pack("<ifffI", *e) for e in entries)
    return seal(body + bytes(156 - len(body)))


def timeout(stamp, index, address):
    body = struct.pack("<BBHIqi", 7, 0, 0, index, stamp, address)
    return seal(body + bytes(156 - len(body)))


def end_with_poses_dropped(stamp, dropped, poses_dropped):
    body = struct.pack("<BBHIqI", 4, 0, 0, dropped, stamp, poses_dropped)
    return seal(body + bytes(156 - len(body)))


def unknown(kind, stamp):
    body = struct.pack("<BBHIq", kind, 0, 0, 0, stamp)
    return seal(body + bytes(156 - len(body)))


SIX = list(range(3000, 3006))


def good_run(first_number, count, stamp):
    """`count` exchanges of six robots (groups 0 and 1 in turn) from `first_number`, 4 ms apart."""
    return [exchange(first_number + n, (first_number + n) % 2, stamp + 4000 * n) for n in range(count)]


def t(n):
    return MONO + 4000 * n


def cases():
    files = {}

    # A group number of 2**30 would overflow 4 * group; 2 is beyond six robots' two groups.
    files["group-beyond-the-robots.rec"] = header(SIX) + b"".join(
        good_run(0, 3, t(0)) + [exchange(3, 0x40000000, t(3)), exchange(4, 2, t(4)),
                                exchange(5, 0xFFFFFFFF, t(5))] + good_run(6, 3, t(6)) + [end(t(9))])

    # With no robot registered the thread still serves group 0, and nothing else.
    files["no-robots.rec"] = header([]) + b"".join(
        [exchange(0, 0, t(0)), exchange(1, 1, t(1)), exchange(2, 0, t(2)), end(t(3))])

    # Stamps near the 64-bit limits, before the start, and going back.
    files["stamps-out-of-range.rec"] = header(SIX) + b"".join(
        good_run(0, 2, t(0)) + [exchange(2, 0, INT64_MAX), exchange(3, 1, INT64_MIN), exchange(4, 0, MONO - 1),
                                exchange(5, 1, t(0))] + good_run(6, 2, t(6)) + [end(INT64_MAX)])

    # The time of day at the last microsecond that fits in nanoseconds: one later is out of range.
    files["latest-time-of-day.rec"] = header(SIX, wall=LATEST_US - 8000) + b"".join(
        good_run(0, 3, t(0)) + [exchange(3, 1, t(2) + 1)] + [end(t(2))])

    # Three records written twice, and exchange numbers going back.
    run = good_run(0, 8, t(0))
    files["repeated-records.rec"] = header(SIX) + b"".join(
        run[:3] + [run[2]] + run[3:5] + [run[4], run[4]] + run[5:] + [end(t(8))])
    files["numbers-going-back.rec"] = header(SIX) + b"".join(
        good_run(0, 4, t(0)) + [exchange(2, 0, t(4)), exchange(3, 1, t(4))] + good_run(4, 2, t(4))
        + [end(t(6))])

    # Exchange numbers wrap at 2**32 after half a year of exchanges: still in order.
    files["numbers-wrapping.rec"] = header(SIX) + b"".join(
        [exchange(2**32 - 2 + n, n % 2, t(n)) for n in range(4)] + [end(t(4))])

    # Fields out of their ranges.
    files["fields-out-of-range.rec"] = header(SIX) + b"".join(
        good_run(0, 2, t(0)) + [exchange(2, 0, t(2), received=65), exchange(3, 1, t(3), send=1),
                                exchange(4, 0, t(4), receive=-100), exchange(5, 1, t(5), decoded=0x1F),
                                exchange(6, 0, t(6), send=-99, receive=-12, received=0)]
        + good_run(7, 2, t(7)) + [end(t(9))])

    # Registrations: a count beyond 100, a record that holds fewer addresses than it must, a first
    # index that skips, the same robots again, and forty robots in two records with parts repeated.
    forty = list(range(4000, 4040))
    files["registrations.rec"] = header(SIX) + b"".join(
        good_run(0, 2, t(0))
        + [registration(t(2), 101, 0, list(range(5000, 5032))),
           registration(t(2), 5, 0, [1, 2, 3]),
           registration(t(2), 40, 32, forty[32:]),
           registration(t(2), 6, 0, SIX),
           exchange(2, 0, t(2)),
           registration(t(3), 40, 0, forty[:32]), registration(t(3), 40, 0, forty[:32]),
           registration(t(3), 40, 32, forty[32:]), registration(t(3), 40, 32, forty[32:])]
        + [exchange(3 + n, n % 10, t(3 + n)) for n in range(10)]
        + [registration(t(13), 40, 0, forty[:32]), exchange(13, 0, t(13)),
           registration(t(14), 2, 0, [7, 8]), exchange(14, 0, t(14)), end(t(15))])

    # Gaps: none dropped, a last stamp before the first, and the same gap twice.
    files["gaps.rec"] = header(SIX) + b"".join(
        good_run(0, 2, t(0))
        + [gap(t(2), t(2) - 1, 3), gap(t(2), t(3), 0), gap(t(2), t(4), 3), gap(t(2), t(4), 3)]
        + good_run(5, 2, t(5)) + [gap(t(7), t(7), 1), end(t(8), 4)])

    # Records of types this reader does not know are skipped without counting as damaged.
    files["unknown-types.rec"] = header(SIX) + b"".join(
        good_run(0, 2, t(0)) + [unknown(0, t(2)), unknown(9, INT64_MIN), unknown(255, t(2))]
        + good_run(2, 2, t(2)) + [end(t(4))])

    # Tracked and true poses and command-timeout events, good ones and ones out of range: no poses,
    # more than a record holds, a value that is not finite or too large, a negative address, a
    # robot index beyond 100, a stamp going back.
    seven = [(3000 + n, 10.0 * n, 0.0 - 5.5 * n, 30.0 * n, 100 * n) for n in range(7)]
    files["poses-and-timeouts.rec"] = header(SIX) + b"".join(
        good_run(0, 2, t(0))
        + [poses(5, t(2), seven), poses(5, t(2), [(3001, 1.5, 2.5, -90.0, 7)]),
           poses(6, t(2), [(3000, 500.0, 600.0, 45.0, 0), (3001, 700.0, 800.0, -45.0, 0)]),
           poses(5, t(2), [], here=0), poses(5, t(2), seven, here=8),
           poses(5, t(2), [(3000, float("nan"), 0.0, 0.0, 0)]), poses(6, t(2), [(3000, 0.0, 2e9, 0.0, 0)]),
           poses(5, t(2), [(3000, 0.0, 0.0, float("inf"), 0)]), poses(5, t(2), [(-1, 0.0, 0.0, 0.0, 0)]),
           timeout(t(2), 1, 3001), timeout(t(2), 100, 3002), poses(6, t(1), [(3000, 0.0, 0.0, 0.0, 0)])]
        + good_run(2, 2, t(2)) + [timeout(t(4), 5, 3005)] + good_run(4, 2, t(4))
        + [end_with_poses_dropped(t(6), 0, 3)])

    # Written by 1.1: the exchange of group 1 under way while eight robots were cut to two came after
    # the registration. It is accepted right after the shrink, read against the eight; a later
    # exchange of group 1, or one after another record, is still damaged.
    eight = list(range(3000, 3008))
    files["shrink-written-by-1-1.rec"] = header(eight) + b"".join(
        [exchange(0, 0, t(0)), registration(t(1), 2, 0, [6000, 6001]), exchange(1, 1, t(1)),
         exchange(2, 1, t(2)), exchange(3, 0, t(3)), registration(t(4), 8, 0, eight),
         registration(t(5), 2, 0, [6000, 6001]), gap(t(5), t(5), 1), exchange(5, 1, t(6)),
         exchange(6, 0, t(7)), end(t(8))])

    # After the end mark nothing is read, not even a second end mark.
    files["after-the-end.rec"] = header(SIX) + b"".join(
        good_run(0, 2, t(0)) + [end(t(2)), end(t(3))] + good_run(2, 2, t(3)))

    # Headers whose times are out of range: the file is refused.
    files["header-negative-wall-clock.rec"] = header(SIX, wall=-1) + b"".join(good_run(0, 1, t(0)))
    files["header-negative-monotonic.rec"] = header(SIX, mono=-5) + b"".join(good_run(0, 1, -5))
    files["header-wall-clock-too-late.rec"] = header(SIX, wall=LATEST_US + 1) + b"".join(good_run(0, 1, t(0)))
    # A monotonic start so late that the stamps after it could overflow what is computed from them.
    files["header-monotonic-too-late.rec"] = header(SIX, mono=INT64_MAX - 10) + b"".join(
        good_run(0, 1, INT64_MAX - 5))
    return files


def main():
    for name, data in cases().items():
        (HERE / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
