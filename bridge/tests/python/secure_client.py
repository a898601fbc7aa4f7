"""A client in a process of its own, as a user's script on another PC: joins with the enclave
MORVIK_DDS_SECURITY names (or none), and says what it may do, one line each.

  secure_client.py probe SECONDS ADDRESS...  "probe: online N" (robots seen within SECONDS), then per
                                             robot "command A delivered|undelivered|refused|
                                             unreachable" (never seen),
                                             then "estop refused" or "estop allowed" (a commander
                                             may say it; nothing is said)
  secure_client.py hold SPEED ADDRESS...     hold SPEED on the robots (the heartbeat), "holding"
  secure_client.py estop engage|release N    morvik.remote.estop(bridges=N): "obeyed N" or
                                             "refused ..."
  secure_client.py engage-and-stay           engages through a Swarm of its own, says "engaged"
                                             and stays until it is killed
  secure_client.py watch ADDRESS...          "speeds L1 L2 ..." when the left speeds change, and
                                             "steady L1 L2 ... 20" after 20 rounds of state
                                             samples without a change
"""

import sys
import time

import morvik.remote

EVENT_BOUND = 60.0


def probe(seconds, addresses):
    try:
        swarm = morvik.remote.Swarm(addresses, timeout=seconds)
    except RuntimeError as error:
        print(f"probe: refused {error}", flush=True)
        return 0
    with swarm:
        print(f"probe: online {int(swarm.online().sum())}", flush=True)
        online = dict(zip(addresses, swarm.online()))
        for a in addresses:
            robot = swarm[a]
            if not online[a]:
                print(f"probe: command {a} unreachable", flush=True)
                continue
            try:
                robot.speed = (20, 20)
            except RuntimeError:
                print(f"probe: command {a} refused", flush=True)
                continue
            ok = robot.wait(timeout=seconds)
            print(f"probe: command {a} {'delivered' if ok else 'undelivered'}", flush=True)
        allowed = swarm._native.estopAllowed()
        print(f"probe: estop {'allowed' if allowed else 'refused'}", flush=True)
    return 0


def hold(speed, addresses):
    with morvik.remote.Swarm(addresses, timeout=EVENT_BOUND) as swarm:
        robots = [swarm[a] for a in addresses]
        print("holding", flush=True)
        while True:
            for r in robots:
                r.speed = (speed, speed)
            time.sleep(0.02)


def estop(release, bridges):
    try:
        print(f"obeyed {morvik.remote.estop(release=release, timeout=EVENT_BOUND, bridges=bridges)}", flush=True)
    except RuntimeError as error:
        print(f"refused {error}", flush=True)


def engage_and_stay():
    with morvik.remote.Swarm([], timeout=0) as swarm:
        print(f"engaged {swarm.estop(timeout=EVENT_BOUND)}", flush=True)
        while True:
            time.sleep(1)


def watch(addresses, steady_rounds=20):
    """Prints "speeds L..." whenever the robots' left speeds change, and "steady L... N" once
    they have stayed so for N rounds of state samples (a round: every robot sent a new one)."""
    with morvik.remote.Swarm(addresses, timeout=EVENT_BOUND) as swarm:
        rows = swarm._address_array
        native = swarm._native
        seen = native.samplesColumn(rows).copy()
        last, rounds = None, 0
        while True:
            now = native.samplesColumn(rows)
            if (now > seen).all():
                seen = now.copy()
                lefts = " ".join(str(native.getLeftSpeed(a)) for a in addresses)
                if lefts != last:
                    last, rounds = lefts, 0
                    print(f"speeds {lefts}", flush=True)
                rounds += 1
                if rounds == steady_rounds:
                    print(f"steady {lefts} {rounds}", flush=True)
            time.sleep(0.005)


if __name__ == "__main__":
    what, *rest = sys.argv[1:]
    if what == "probe":
        sys.exit(probe(float(rest[0]), [int(a) for a in rest[1:]]))
    if what == "hold":
        sys.exit(hold(int(rest[0]), [int(a) for a in rest[1:]]))
    if what == "estop":
        sys.exit(estop(rest[0] == "release", int(rest[1])))
    if what == "engage-and-stay":
        sys.exit(engage_and_stay())
    if what == "watch":
        sys.exit(watch([int(a) for a in rest]))
    sys.exit(f"unknown: {what}")
