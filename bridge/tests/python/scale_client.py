"""The one client of the scale test and bench: watches and commands every robot of many bridges
through morvik.remote and says what it measured, one line each (times in seconds).

  scale_client.py HOSTS ROBOTS_PER_HOST FIRST_ADDRESS LATENCY_SAMPLES
    "seen N T"               N robots online (state from a live bridge that hears this client),
                             T from the start of the swarm
    "state RATE LOSS CPU"    mean state samples per robot and second over 20 rounds of every
                             robot, the percentage of the bridges' RATE_HZ samples missing, and
                             this process's CPU seconds per second meanwhile
    "latency P50 P99 N"      command round trip in ms (robot.wait(): the command published, the
                             bridge applies it and reports the robot got it), over N commands
                             spread over every host
    "reached K"              K hosts of which a robot took a command
    "driving N"              every robot took speed 20
    "stopped N T"            after one emergency stop, N robots report speed 0, T after it was said
    "released"
Robot addresses: FIRST_ADDRESS + 100 * host + index.
"""

import os
import resource
import sys
import time

import numpy as np

import morvik.remote

EVENT_BOUND = 120.0
ROUNDS = 20
RATE_HZ = float(os.environ.get("MORVIK_SCALE_RATE_HZ", "10"))


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def main(hosts, per_host, first, samples):
    addresses = [first + 100 * h + i for h in range(hosts) for i in range(per_host)]
    start = time.monotonic()
    with morvik.remote.Swarm(addresses, timeout=0) as swarm:
        online = swarm.wait_online(EVENT_BOUND)
        print(f"seen {int(online.sum())} {time.monotonic() - start:.3f}", flush=True)

        rows = swarm._address_array
        native = swarm._native
        before = native.samplesColumn(rows).copy()
        t0, c0 = time.monotonic(), cpu_seconds()
        while (native.samplesColumn(rows) - before).min() < ROUNDS and time.monotonic() - t0 < EVENT_BOUND:
            time.sleep(0.01)
        elapsed, cpu = time.monotonic() - t0, cpu_seconds() - c0
        got = native.samplesColumn(rows) - before
        rate = got.mean() / elapsed
        loss = max(0.0, 100.0 * (1.0 - got.sum() / (RATE_HZ * elapsed * len(addresses))))
        print(f"state {rate:.2f} {loss:.2f} {cpu / elapsed:.3f}", flush=True)

        latencies, reached = [], set()
        for n in range(samples):
            host = n % hosts
            address = first + 100 * host + (n // hosts) % per_host
            robot = swarm[address]
            t = time.perf_counter()
            if robot.wait(timeout=EVENT_BOUND):  # its command published again, and acknowledged
                latencies.append((time.perf_counter() - t) * 1000.0)
                reached.add(host)
        if latencies:
            p50, p99 = np.percentile(latencies, [50, 99])
            print(f"latency {p50:.2f} {p99:.2f} {len(latencies)}", flush=True)
        print(f"reached {len(reached)}", flush=True)

        swarm.set_speeds(20, 20)
        print(f"driving {int(swarm.wait(timeout=EVENT_BOUND).sum())}", flush=True)
        said = time.monotonic()
        swarm.estop(timeout=EVENT_BOUND, bridges=hosts)
        while (swarm.speeds()[:, 0] != 0).any() and time.monotonic() - said < EVENT_BOUND:
            time.sleep(0.005)
        stopped = int((swarm.speeds()[:, 0] == 0).sum())
        print(f"stopped {stopped} {time.monotonic() - said:.3f}", flush=True)
        swarm.estop(release=True, timeout=EVENT_BOUND, bridges=hosts)
        print("released", flush=True)


if __name__ == "__main__":
    sys.exit(main(*[int(a) for a in sys.argv[1:5]]))
