#!/usr/bin/env python3
"""Watch the radio link: every second one line with each robot's link quality and battery.

    MORVIK_BACKEND=sim examples/python/link_monitor.py 3000 3001 3002 --seconds 10

Robots below 50 % are marked with '!': they miss more than every other reply.
"""

import sys
import time

import _common

# This monitor writes no speeds, so the command timeout never fires here. It is on because a script
# grown from this loop (read, decide, drive) is then safe from its first speed on: should the loop
# stall (a blocked read, a long interval, a breakpoint), the library stops its robots after this long.
COMMAND_TIMEOUT = 1.0


def main():
    p = _common.parser(__doc__.splitlines()[0])
    p.add_argument("addresses", type=int, nargs="+", help="robot addresses")
    p.add_argument("--interval", type=float, default=1.0, help="seconds between lines (default 1)")
    args = p.parse_args()

    with _common.swarm(args.addresses, args, command_timeout=COMMAND_TIMEOUT) as swarm:
        start = time.monotonic()
        for tick in range(1, int(args.seconds / args.interval) + 1):
            time.sleep(max(0.0, start + tick * args.interval - time.monotonic()))
            quality, battery = swarm.link_quality(), swarm.battery_percent()
            cells = [f"{a}:{q:5.1f}%{'!' if q < 50 else ' '} bat {b:3d}%"
                     for a, q, b in zip(swarm.addresses, quality, battery)]
            print("  ".join(cells), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
