"""A commanding client in a process of its own (so a test can kill it, or run it in another
network namespace): drives robots through morvik.remote and says what it sees, one line each.

  remote_client.py command SPEED ADDRESS...   hold SPEED on the robots, 50 commands a second;
                                              prints "commanding" once the first is delivered
  remote_client.py count N ADDRESS            publish N commands to one robot, then wait until the
                                              bridge says it took in every one: "received K"
  remote_client.py watch K ADDRESS...         "online N", then "samples MIN SECONDS" once every
                                              robot got K more state samples, "round-trip OK"
  remote_client.py abandon SPEED ADDRESS...   set SPEED on the robots, say "delivered" once the
                                              bridge confirms, and exit without closing the swarm
"""

import sys
import time

import morvik.remote

EVENT_BOUND = 60.0


def command(speed, addresses):
    with morvik.remote.Swarm(addresses, timeout=EVENT_BOUND) as swarm:
        robots = [swarm[a] for a in addresses]
        for r in robots:
            r.speed = (speed, speed)
        if not all(swarm.wait(timeout=EVENT_BOUND)):
            print("not delivered", flush=True)
            return 1
        print("commanding", flush=True)
        while True:  # the heartbeat: the same speed again, more often than the command timeout
            for r in robots:
                r.speed = (speed, speed)
            time.sleep(0.02)


def count(n, address):
    with morvik.remote.Swarm([address], timeout=EVENT_BOUND) as swarm:
        robot = swarm[address]
        before = robot._n.commandsReceived(address)
        for i in range(n):
            robot.speed = (i % 100, -(i % 100))
        deadline = time.monotonic() + EVENT_BOUND
        received = robot._n.commandsReceived(address) - before
        while received < n and time.monotonic() < deadline:
            time.sleep(0.01)
            received = robot._n.commandsReceived(address) - before
        last = robot._n.getLeftSpeed(address)
        print(f"received {received} last {last}", flush=True)


def watch(samples, addresses):
    with morvik.remote.Swarm(addresses, timeout=EVENT_BOUND) as swarm:
        print(f"online {int(swarm.online().sum())}", flush=True)
        rows = swarm._address_array
        before = swarm._native.samplesColumn(rows).copy()
        start = time.monotonic()
        while (swarm._native.samplesColumn(rows) - before).min() < samples:
            if time.monotonic() - start > EVENT_BOUND:
                break
            time.sleep(0.01)
        elapsed = time.monotonic() - start
        got = swarm._native.samplesColumn(rows) - before
        print(f"samples {int(got.min())} {elapsed:.3f}", flush=True)
        robot = swarm[addresses[0]]
        robot.speed = (30, 30)
        ok = robot.wait(timeout=EVENT_BOUND) and robot._n.getLeftSpeed(addresses[0]) == 30
        print(f"round-trip {'OK' if ok else 'FAILED'}", flush=True)


def abandon(speed, addresses):
    global kept
    kept = morvik.remote.Swarm(addresses, timeout=EVENT_BOUND)  # never closed by this script
    kept.set_speeds(speed, speed)
    print("delivered" if all(kept.wait(timeout=EVENT_BOUND)) else "not delivered", flush=True)


if __name__ == "__main__":
    what, arg, *rest = sys.argv[1:]
    addresses = [int(a) for a in rest]
    if what == "command":
        sys.exit(command(int(arg), addresses))
    if what == "count":
        sys.exit(count(int(arg), addresses[0]))
    if what == "watch":
        sys.exit(watch(int(arg), addresses))
    if what == "abandon":
        sys.exit(abandon(int(arg), addresses))
    sys.exit(f"unknown: {what}")
