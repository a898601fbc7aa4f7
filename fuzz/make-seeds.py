#!/usr/bin/python3
"""Writes a few well-formed inputs of the exchange fuzz target into a corpus folder, so that the
fuzzer starts from whole exchanges with replies of every kind instead of from nothing."""
import os
import random
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(7)


def exchange(group, out_outcome=(0, 0, 0), in_outcome=(0, 0, 0), kinds=(3, 4, 5, 6)):
    reply = bytearray()
    for kind in kinds:
        reply += bytes([kind]) + bytes(rng.randrange(256) for _ in range(15))
    return bytes([group]) + bytes(out_outcome) + bytes(in_outcome) + bytes(reply)


def seed(name, robots, exchanges, device=0x1F):
    data = bytes([device]) + rng.randrange(1 << 32).to_bytes(4, "big") + bytes([robots]) + b"".join(exchanges)
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


seed("all-kinds", 100, [exchange(g, kinds=[3 + (g + k) % 5 for k in range(4)]) for g in range(8)])
seed("lost-replies", 12, [exchange(g % 3, kinds=[(0, 3, 1, 7)[(g + k) % 4] for k in range(4)]) for g in range(8)])
seed("short-and-failed", 5, [
    exchange(0, out_outcome=(5, 0, 30)),
    exchange(1, in_outcome=(5, 0, 20)),
    exchange(0, out_outcome=(6, 2, 0)),
    exchange(1, in_outcome=(6, 2, 0)),
    exchange(0, in_outcome=(7, 2, 40)),
    exchange(1),
])
seed("no-device", 1, [exchange(0)], device=0x07)
