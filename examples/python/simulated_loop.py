#!/usr/bin/env python3
"""A control loop in simulated time: read the arrays, compute, set the arrays, step.

    examples/python/simulated_loop.py --robots 20 --seconds 600 --seed 7 --save run.npz

The simulated swarm moves only when the loop steps it, 100 ms (25 exchanges) per turn of the loop,
and then as fast as the machine allows: ten minutes take seconds. With the same seed, the same
script gives the same arrays every time, however busy the machine is; --save keeps them (the true
poses and the proximity readings of every turn) for comparing runs. Prints how fast it ran.
"""

import argparse
import time

import numpy as np

import morvik

CRUISE = 30
# Sensors 0..7 go round the robot from the front, clockwise; those on the right push the robot
# left (slow the left wheel), those on the left push it right, those behind speed it up.
PUSH_LEFT_WHEEL = np.array([-1.0, -0.8, -0.4, 0.4, 0.4, 0.2, 0.6, 1.0])
PUSH_RIGHT_WHEEL = PUSH_LEFT_WHEEL[[7, 6, 5, 4, 3, 2, 1, 0]]
SEEN = 80  # proximity below this is noise
EXCHANGES_PER_TURN = 25  # 100 ms of simulated time


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--robots", type=int, default=12, help="robots 3000.. (default 12)")
    p.add_argument("--seconds", type=float, default=60.0, help="simulated seconds to run (default 60)")
    p.add_argument("--seed", type=int, default=1, help="seed of the reply loss and the sensor noise")
    p.add_argument("--loss", type=float, default=0.05, help="share of replies lost (default 0.05)")
    p.add_argument("--save", help="write the poses and readings of every turn to this .npz file")
    args = p.parse_args()

    morvik.sim.set_reply_loss(args.loss, seed=args.seed)
    morvik.sim.set_noise_seed(args.seed)
    addresses = list(range(3000, 3000 + args.robots))
    poses, readings = [], []
    wall = time.monotonic()
    with morvik.Swarm(addresses, backend="sim", simulated_time=True) as swarm:
        for robot in swarm:
            robot.front_ir = True
            robot.back_ir = True
        start = morvik.sim.now()
        while morvik.sim.now() - start < args.seconds:
            prox = swarm.proximity()                          # read
            push = np.clip(prox - SEEN, 0, None) / 10.0       # compute
            left = np.clip(CRUISE + push @ PUSH_LEFT_WHEEL, -127, 127).astype(int)
            right = np.clip(CRUISE + push @ PUSH_RIGHT_WHEEL, -127, 127).astype(int)
            swarm.set_speeds(left, right)                     # set
            swarm.step(EXCHANGES_PER_TURN)                    # step
            poses.append(morvik.sim.poses())
            readings.append(prox)
        simulated = morvik.sim.now() - start
    wall = time.monotonic() - wall
    print(f"{simulated:.1f} s of simulated time in {wall:.2f} s: {simulated / wall:.0f} times real time")
    if args.save:
        np.savez(args.save, poses=np.array(poses), proximity=np.array(readings))


if __name__ == "__main__":
    main()
