#!/usr/bin/env python3
"""More robots than one base station serves: one process per base station, gathered here.

    examples/python/many_base_stations.py --robots 60 1-4 3-1.2          # port paths from morvik-list
    MORVIK_BACKEND=sim MORVIK_SIM_BASE_STATIONS=3-1.2 examples/python/many_base_stations.py --robots 60 1-1 3-1.2

A process holds one library instance, and one library instance serves one base station (up to 100
robots). So this script starts itself once per port path with MORVIK_BASE_STATION set to it; each
child runs a Swarm of its own robots (robot n behind base station b has the address 3000 + 100 b + n)
and writes one JSON line per second with every robot's state. The parent never starts a swarm: it
gathers the lines into one table of all the robots, prints a summary every second and the table at
the end. On the simulator each child first plugs simulated base stations into its bus, beside the
first one at 1-1, at the port paths MORVIK_SIM_BASE_STATIONS lists (separated by commas), as the
simulator's C tools do.
Exit status 0 when every child ran and every robot answered.
"""

import json
import os
import subprocess
import sys
import threading
import time

import _common
import morvik


def child(station, path, robots, seconds, backend):
    if morvik._backend.resolve(backend) == "sim":
        for plugged in filter(None, os.environ.get("MORVIK_SIM_BASE_STATIONS", "").split(",")):
            morvik.sim.add_base_station(plugged.strip())
    addresses = [3000 + 100 * station + n for n in range(robots)]
    with morvik.Swarm(addresses, backend=backend, low_cpu=True) as swarm:
        if swarm.base_station_state != morvik.BaseStationState.OPEN:
            print(json.dumps({"error": f"base station {path} not opened"}), flush=True)
            return 2
        swarm.set_speeds(10, 12)
        answered = swarm.wait(timeout=2.0)
        for _ in range(int(seconds)):
            time.sleep(1.0)
            odometry, quality, battery = swarm.odometry(), swarm.link_quality(), swarm.battery_percent()
            rows = [{"address": a, "answered": bool(ok), "link_quality": float(q), "battery_percent": int(b),
                     "odometry": [int(v) for v in o]}
                    for a, ok, q, b, o in zip(swarm.addresses, answered, quality, battery, odometry)]
            print(json.dumps({"robots": rows}), flush=True)
        swarm.set_speeds(0, 0)
        swarm.wait(timeout=0.2)
    return 0


def parent(paths, robots, seconds, backend):
    table = {}  # address -> (port path, latest row)
    errors = []
    lock = threading.Lock()
    children = []
    for station, path in enumerate(paths):
        env = dict(os.environ, MORVIK_BASE_STATION=path)
        command = [sys.executable, __file__, "--child", str(station), "--robots", str(robots),
                   "--seconds", str(seconds)] + (["--backend", backend] if backend else []) + [path]
        children.append((path, subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)))

    def gather(path, process):
        for line in process.stdout:
            report = json.loads(line)
            with lock:
                if "error" in report:
                    errors.append(report["error"])
                for row in report.get("robots", []):
                    table[row["address"]] = (path, row)

    readers = [threading.Thread(target=gather, args=c) for c in children]
    for r in readers:
        r.start()
    for s in range(1, int(seconds) + 1):
        time.sleep(1.0)
        with lock:
            answered = sum(row["answered"] for _, row in table.values())
            print(f"after {s} s: {answered} of {len(paths) * robots} robots answered", flush=True)
    for r in readers:
        r.join()
    statuses = [process.wait() for _, process in children]

    print(f"{'base station':>12s} {'robot':>6s} {'answered':>8s} {'link %':>7s} {'battery %':>9s}  odometry")
    for address in sorted(table):
        path, row = table[address]
        print(f"{path:>12s} {address:6d} {'yes' if row['answered'] else 'no':>8s} {row['link_quality']:7.1f} "
              f"{row['battery_percent']:9d}  {row['odometry']}")
    for error in errors:
        print(error)
    answered = sum(row["answered"] for _, row in table.values())
    opened = sum(status == 0 for status in statuses)
    print(f"{answered} of {len(paths) * robots} robots answered, from {opened} of {len(paths)} base stations")
    return 0 if answered == len(paths) * robots and opened == len(paths) else 1


def main():
    p = _common.parser(__doc__.splitlines()[0])
    p.add_argument("paths", nargs="+", help="port paths of the base stations, as morvik-list prints them")
    p.add_argument("--robots", type=int, default=10, help="robots per base station, 1..100 (default 10)")
    p.add_argument("--child", type=int, default=None, help=argparse_hidden())
    args = p.parse_args()
    if not 1 <= args.robots <= 100:
        p.error("--robots must be within 1..100")
    if args.child is not None:
        return child(args.child, args.paths[0], args.robots, args.seconds, args.backend)
    return parent(args.paths, args.robots, args.seconds, args.backend)


def argparse_hidden():
    import argparse
    return argparse.SUPPRESS


if __name__ == "__main__":
    sys.exit(main())
