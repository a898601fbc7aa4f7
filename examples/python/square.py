#!/usr/bin/env python3
"""Drive one robot along a square by its own odometry and print its pose at every corner.

    MORVIK_BACKEND=sim examples/python/square.py 3000 --side 100

Each side is driven until the odometry has covered SIDE millimetres, each corner is a left turn on
the spot until the odometry heading is 90 degrees on from the previous corner's. Exits with 1 when
the odometry makes no progress within --seconds (no base station, robot switched off).
"""

import math
import sys
import time

import _common

FORWARD, TURN = 50, 35
STOP_BEFORE_DEGREES = 2  # the robot coasts the last degrees after the stop
# A robot keeps its last command: should this script hang in the middle of a side, the robot would
# drive on into the wall. With the command timeout the library stops it once its speed has gone
# unwritten this long, so the driving loop writes the speed again in every turn: a heartbeat.
COMMAND_TIMEOUT = 0.5


def turned(frm, to):
    """Heading change from ``frm`` to ``to`` in degrees, -180..180."""
    return (to - frm + 180) % 360 - 180


def drive(robot, speed, done, deadline):
    """Drive at ``speed`` until ``done()``; False when the deadline passes first."""
    while not done():
        if time.monotonic() > deadline:
            return False
        robot.speed = speed  # the heartbeat: the same speed again, well within COMMAND_TIMEOUT
        time.sleep(0.01)
    return True


def main():
    p = _common.parser(__doc__.splitlines()[0])
    p.add_argument("address", type=int, nargs="?", default=3000, help="the robot (default 3000)")
    p.add_argument("--side", type=float, default=100.0, help="side length in millimetres (default 100)")
    args = p.parse_args()
    deadline = time.monotonic() + args.seconds

    with _common.swarm([args.address], args, command_timeout=COMMAND_TIMEOUT) as swarm:
        robot = swarm[args.address]
        robot.wait(timeout=0.5)  # a first reply with odometry
        x, y, start_theta = robot.odometry
        print(f"start:    x={x:5d} mm  y={y:5d} mm  theta={start_theta:4d} deg", flush=True)
        for corner in range(1, 5):
            x0, y0, _ = robot.odometry
            side_done = drive(robot, (FORWARD, FORWARD),
                              lambda: math.hypot(robot.odometry[0] - x0, robot.odometry[1] - y0) >= args.side,
                              deadline)
            heading = start_theta + 90 * corner
            turn_done = side_done and drive(robot, (-TURN, TURN),
                                            lambda: turned(robot.odometry[2], heading) <= STOP_BEFORE_DEGREES,
                                            deadline)
            robot.speed = (0, 0)
            robot.wait(timeout=0.2)
            if not turn_done:
                print(f"gave up after {corner - 1} corner(s): no progress in the odometry within "
                      f"{args.seconds:.0f} s", flush=True)
                return 1
            x, y, theta = robot.odometry
            print(f"corner {corner}: x={x:5d} mm  y={y:5d} mm  theta={theta:4d} deg", flush=True)
    print("square done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
