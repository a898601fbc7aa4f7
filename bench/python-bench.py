#!/usr/bin/env python3
"""Figures of the Python package on the simulator: what one call costs from Python.

    PYTHONPATH=out/default/python /usr/bin/python3 bench/python-bench.py

Each figure is the median over repeated timeit runs, per call, with 100 robots registered and the
communication thread exchanging meanwhile (its lock decisions are part of the cost).
"""

import statistics
import timeit

import numpy as np

import morvik


def per_call(statement, number=2000, repeat=15):
    runs = timeit.repeat(statement, number=number, repeat=repeat)
    return statistics.median(runs) / number * 1e6


def main():
    addresses = list(range(3000, 3100))
    morvik.sim.reset()
    with morvik.Swarm(addresses, backend="sim") as swarm:
        first, last = swarm[addresses[0]], swarm[addresses[-1]]
        left = np.full(100, 20)
        right = np.full(100, -20)
        rows = [
            ("swarm.proximity(), 100 robots", lambda: swarm.proximity(), 10.0),
            ("swarm.odometry(), 100 robots", lambda: swarm.odometry(), None),
            ("swarm.battery_percent(), 100 robots", lambda: swarm.battery_percent(), None),
            ("swarm.set_speeds(left, right), 100 robots", lambda: swarm.set_speeds(left, right), 10.0),
            ("robot.link_quality, 1st robot", lambda: first.link_quality, 1.0),
            ("robot.link_quality, 100th robot", lambda: last.link_quality, 1.0),
            ("robot.selector, 100th robot", lambda: last.selector, 1.0),
            ("robot.proximity (8,), 100th robot", lambda: last.proximity, 1.0),
            ("robot.speed = (l, r), 100th robot", lambda: setattr(last, "speed", (10, 10)), None),
        ]
        print(f"{'python call':45s} {'us/call':>9s} {'target':>8s}")
        for name, call, target in rows:
            cost = per_call(call)
            mark = "" if target is None else f"{target:8.1f}" + ("" if cost <= target else "  OVER")
            print(f"{name:45s} {cost:9.2f} {mark}")


if __name__ == "__main__":
    main()
