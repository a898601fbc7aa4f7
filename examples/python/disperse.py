#!/usr/bin/env python3
"""A swarm that spreads out: each robot turns away from what its proximity sensors see.

    MORVIK_BACKEND=sim examples/python/disperse.py --robots 12 --seconds 20

The whole swarm is read as one (N, 8) array and driven with one set_speeds call per step, so the
loop costs the same for 2 robots as for 100. Prints the swarm's spread once a second.
"""

import sys
import time

import numpy as np

import _common
import morvik

CRUISE = 30
# Sensors 0..7 go round the robot from the front, clockwise; those on the right push the robot
# left (slow the left wheel), those on the left push it right, those behind speed it up.
PUSH_LEFT_WHEEL = np.array([-1.0, -0.8, -0.4, 0.4, 0.4, 0.2, 0.6, 1.0])
PUSH_RIGHT_WHEEL = PUSH_LEFT_WHEEL[[7, 6, 5, 4, 3, 2, 1, 0]]
SEEN = 80  # proximity below this is noise
# Each step writes every robot's speeds, so a robot left without a new speed for this long means the
# script stalled (a hang, a breakpoint, a slow plot): the library then stops the robots itself.
COMMAND_TIMEOUT = 0.5


def spread(swarm):
    """Mean distance of the robots from their centre, from the simulator's true poses or else
    from each robot's own odometry."""
    xy = (morvik.sim.poses()[:, :2] if swarm.backend == "sim" else swarm.odometry()[:, :2]).astype(float)
    return float(np.linalg.norm(xy - xy.mean(axis=0), axis=1).mean())


def main():
    p = _common.parser(__doc__.splitlines()[0])
    p.add_argument("addresses", type=int, nargs="*", help="robot addresses")
    p.add_argument("--robots", type=int, default=12, help="without addresses: this many from 3000 (default 12)")
    args = p.parse_args()
    addresses = args.addresses or list(range(3000, 3000 + args.robots))

    with _common.swarm(addresses, args, command_timeout=COMMAND_TIMEOUT) as swarm:
        for robot in swarm:
            robot.front_ir = True
            robot.back_ir = True
        end = time.monotonic() + args.seconds
        next_report = time.monotonic()
        while time.monotonic() < end:
            prox = np.clip(swarm.proximity() - SEEN, 0, None) / 10.0
            left = np.clip(CRUISE + prox @ PUSH_LEFT_WHEEL, -127, 127).astype(int)
            right = np.clip(CRUISE + prox @ PUSH_RIGHT_WHEEL, -127, 127).astype(int)
            swarm.set_speeds(left, right)
            if time.monotonic() >= next_report:
                print(f"spread {spread(swarm):6.1f} mm  mean link {swarm.link_quality().mean():5.1f} %", flush=True)
                next_report += 1.0
            time.sleep(0.05)
        swarm.set_speeds(0, 0)
        swarm.wait(timeout=0.5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
