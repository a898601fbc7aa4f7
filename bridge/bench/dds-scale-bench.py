#!/usr/bin/python3
"""morvik-dds across hosts: ten network namespaces, each a bridge of 100 simulated robots, and one
client (morvik.remote) on an eleventh, with DDS Security off and on. Prints per run the time until
the client sees all 1000 robots, their state rate and loss, the command round trip (p50/p99), the
emergency stop's time to stop all, and the CPU of one bridge and of the client. Needs root.

  sudo PYTHONPATH=out/default/python MORVIK_DDS_PROGRAM_DIR=out/default/bridge \\
       /usr/bin/python3 bridge/bench/dds-scale-bench.py [--hosts 10] [--latency-samples 200]
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
TESTS = HERE.parent / "tests" / "python"
sys.path.insert(0, str(TESTS))

from conftest import PROGRAM_DIR, Process, bridge_argv  # noqa: E402
from hosts import Hosts  # noqa: E402
from test_netns import NETNS_DIR, is_mount_point, unmount_what_was_mounted  # noqa: E402

PER_BRIDGE = 100
FIRST = 10000


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def keystore(root: Path) -> Path:
    program = str(PROGRAM_DIR / "morvik-dds-sim")
    store = root / "lab"
    subprocess.run([program, "keystore", "create", str(store)], check=True, capture_output=True)
    for name, role in [("bridge", "bridge"), ("client", "commander")]:
        subprocess.run([program, "keystore", "enroll", str(store), name, "--role", role], check=True, capture_output=True)
    return store / "enclaves"


def run(count: int, samples: int, enclaves: Path | None) -> dict:
    hosts = Hosts(count + 1)
    mounted_before = is_mount_point(NETNS_DIR)
    hosts.make()
    started = []
    try:
        security = (lambda name: {"MORVIK_DDS_SECURITY": enclaves / name}) if enclaves else (lambda name: {})
        for h in range(count):
            robots = [FIRST + 100 * h + i for i in range(PER_BRIDGE)]
            p = Process(bridge_argv(robots, "--command-timeout", "0"), env=hosts.env(**security("bridge")),
                        netns=hosts.names[h])
            started.append(p)
        for p in started:
            p.wait_line("morvik-dds: serving")
        bridge = started[0].proc.pid  # ip netns exec runs the program in its own process
        client = Process(["/usr/bin/python3", str(TESTS / "scale_client.py"), *map(str, [count, PER_BRIDGE, FIRST, samples])],
                         env=hosts.env(**security("client")), netns=hosts.names[count])
        started.append(client)
        seen = client.wait_line("seen", bound=300).split()
        b0, t0 = cpu_seconds(bridge), os.times().elapsed
        state = client.wait_line("state", bound=300).split()
        bridge_cpu = (cpu_seconds(bridge) - b0) / (os.times().elapsed - t0)
        latency = client.wait_line("latency", bound=300).split()
        stopped = client.wait_line("stopped", bound=300).split()
        client.wait_line("released", bound=300)
        return {"seen": int(seen[1]), "seen_s": float(seen[2]), "rate": float(state[1]), "loss": float(state[2]),
                "client_cpu": float(state[3]), "bridge_cpu": bridge_cpu, "p50": float(latency[1]),
                "p99": float(latency[2]), "commands": int(latency[3]), "stopped": int(stopped[1]),
                "stop_s": float(stopped[2])}
    finally:
        for p in started:
            p.kill()
        hosts.remove()
        unmount_what_was_mounted(mounted_before)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--hosts", type=int, default=10)
    parser.add_argument("--latency-samples", type=int, default=200)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("dds-scale-bench: network namespaces need root")
    with tempfile.TemporaryDirectory() as root:
        enclaves = keystore(Path(root))
        print(f"{args.hosts} bridges x {PER_BRIDGE} simulated robots, one client, each in its own network namespace")
        print(f"{'security':9} {'seen':>5} {'all seen':>9} {'state/robot':>12} {'loss':>6} {'cmd p50':>8} "
              f"{'cmd p99':>8} {'estop':>7} {'bridge CPU':>11} {'client CPU':>11}")
        for label, keys in [("off", None), ("on", enclaves)]:
            r = run(args.hosts, args.latency_samples, keys)
            print(f"{label:9} {r['seen']:5d} {r['seen_s']:8.2f}s {r['rate']:9.2f} Hz {r['loss']:5.1f}% "
                  f"{r['p50']:6.1f}ms {r['p99']:6.1f}ms {r['stop_s']:6.2f}s {r['bridge_cpu']:7.3f} s/s "
                  f"{r['client_cpu']:7.3f} s/s", flush=True)


if __name__ == "__main__":
    main()
