#!/usr/bin/env python3
"""Figures of the Python package on the simulator: what one call costs from Python.

    PYTHONPATH=out/default/python /usr/bin/python3 bench/python-bench.py

Each figure is the median over repeated timeit runs, per call, with 100 robots registered and the
communication thread exchanging meanwhile (its lock decisions are part of the cost). The last table
is a control loop in simulated time, as times real time.
"""

import os
import signal
import statistics
import threading
import time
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
            ("robot.speed (read), 100th robot", lambda: last.speed, 1.0),
            ("robot.timed_out, 100th robot", lambda: last.timed_out, 1.0),
            ("swarm.speeds(), 100 robots", lambda: swarm.speeds(), 10.0),
            ("swarm.timed_out(), 100 robots", lambda: swarm.timed_out(), 10.0),
            ("swarm.last_reply_age_ms(), 100 robots", lambda: swarm.last_reply_age_ms(), 10.0),
            ("swarm.missed_replies(), 100 robots", lambda: swarm.missed_replies(), 10.0),
        ]
        print(f"{'python call':45s} {'us/call':>9s} {'target':>8s}")
        for name, call, target in rows:
            cost = per_call(call)
            mark = "" if target is None else f"{target:8.1f}" + ("" if cost <= target else "  OVER")
            print(f"{name:45s} {cost:9.2f} {mark}")
    lifecycle(addresses)
    interrupt_latency()
    simulated_time_loop(addresses)


def lifecycle(addresses):
    """How long a start and a close take: the close sends every robot its stop and waits for it."""
    print(f"\n{'swarm lifecycle, 100 robots driving':45s} {'median ms':>9s} {'max ms':>8s}")
    starts, closes = [], []
    for _ in range(10):
        began = time.perf_counter()
        swarm = morvik.Swarm(addresses, backend="sim")
        starts.append(time.perf_counter() - began)
        swarm.set_speeds(30, 30)
        swarm.wait(timeout=1.0)
        began = time.perf_counter()
        swarm.close()
        closes.append(time.perf_counter() - began)
    for name, runs in (("Swarm(...) start", starts), ("close(): stop every robot, then end", closes)):
        print(f"{name:45s} {statistics.median(runs) * 1e3:9.1f} {max(runs) * 1e3:8.1f}")


def interrupt_latency(runs=20):
    """From SIGINT to KeyboardInterrupt, while robot.wait() waits for a robot that never answers."""
    morvik.sim.set_robot_absent(3000)
    latencies = []
    with morvik.Swarm([3000], backend="sim") as swarm:
        for _ in range(runs):
            sent = []
            timer = threading.Timer(0.05, lambda: (sent.append(time.perf_counter()),
                                                   signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)))
            timer.start()
            try:
                swarm[3000].wait(timeout=3600)
            except KeyboardInterrupt:
                latencies.append(time.perf_counter() - sent[0])
            timer.join()
    morvik.sim.set_robot_absent(3000, False)
    print(f"{'Ctrl-C during robot.wait(): until the exception':45s} {statistics.median(latencies) * 1e3:9.1f} "
          f"{max(latencies) * 1e3:8.1f}")


def simulated_time_loop(addresses, steps=20_000):
    """A control loop in simulated time, 100 robots: each exchange brings one packet group's
    replies, so each step reads that group's sensors, decides, sets that group's speeds and steps
    one exchange. Against it, the same loop on whole-swarm arrays, one that decides once a rotation
    (every robot's replies fresh once), and the library stepping one exchange a call alone (each
    call hands the turn to the communication thread and waits for it back; the two spin briefly
    for each other, so a loop needs two free processors to reach its figure)."""
    morvik.sim.reset()
    with morvik.Swarm(addresses, backend="sim", simulated_time=True) as swarm:
        groups = [swarm.subset(addresses[i:i + 4]) for i in range(0, len(addresses), 4)]
        forward, turn = np.full(4, 30), np.array([-20, -20, -20, -20])

        def per_group(i):
            group = groups[i % len(groups)]
            blocked = group.proximity().max(axis=1) > 300
            group.set_speeds(np.where(blocked, turn, forward), forward)
            swarm.step(1)

        def whole_swarm(_):
            blocked = swarm.proximity().max(axis=1) > 300
            swarm.set_speeds(np.where(blocked, -20, 30), 30)
            swarm.step(1)

        def per_rotation(_):
            blocked = swarm.proximity().max(axis=1) > 300
            swarm.set_speeds(np.where(blocked, -20, 30), 30)
            swarm.step(len(groups))

        def library_alone(_):
            swarm.step(1)

        print(f"\n{'simulated time, 100 robots, a loop':45s} {'x real':>9s} {'target':>8s}"
              f"   (load {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors)")
        for name, body, target, loops in (
                ("read group, decide, set group, step 1", per_group, 200.0, steps),
                ("read all, decide, set all, step 1", whole_swarm, None, steps),
                ("read all, decide, set all, step a rotation", per_rotation, 200.0, steps // len(groups)),
                ("step 1 alone (the library)", library_alone, None, steps)):
            ratios = []
            for _ in range(3):
                simulated = swarm.step(0)
                began = time.perf_counter()
                for i in range(loops // 3):
                    body(i)
                ratios.append((swarm.step(0) - simulated) / (time.perf_counter() - began))
            ratio = statistics.median(ratios)
            mark = "" if target is None else f"{target:8.1f}" + ("" if ratio >= target else "  UNDER")
            print(f"{name:45s} {ratio:9.1f} {mark}")


if __name__ == "__main__":
    main()
