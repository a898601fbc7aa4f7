"""Hosts on one machine for the security, emergency-stop and scale tests: network namespaces
joined by veth pairs on a Linux bridge in a namespace of its own, each with an address of its
own, all with names unique to this run, made by the test and removed after it."""

from __future__ import annotations

import os
import secrets
import subprocess

import pytest

from conftest import Process, dds_config

NETNS_DIR = "/run/netns"


def run(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


def is_mount_point(path):
    """From the mount table: a bind mount of a folder onto itself shares its parent's device."""
    with open("/proc/self/mountinfo") as table:
        return any(line.split()[4] == path for line in table)


def unmount_what_was_mounted(mounted_before):
    """`ip netns add` mounts /run/netns the first time; once our namespaces are gone we unmount it
    again unless it was mounted before or someone else's namespaces are still in it (a busy mount
    then refuses, harmlessly)."""
    if not mounted_before and is_mount_point(NETNS_DIR) and not os.listdir(NETNS_DIR):
        subprocess.run(["umount", NETNS_DIR], capture_output=True)


class Hosts:
    def __init__(self, count: int):
        suffix = f"{os.getpid() % 100000}-{secrets.token_hex(2)}"
        # A subnet of this run's own, so that two suites side by side never share addresses.
        third = secrets.randbelow(200) + 20
        self.switch = f"mvs-sw-{suffix}"
        self.names = [f"mvs-h{i}-{suffix}" for i in range(count)]
        self.addresses = [f"10.{third}.0.{i + 1}" for i in range(count)]
        self.made = []

    def make(self):
        for ns in [self.switch, *self.names]:
            run("ip", "netns", "add", ns)
            self.made.append(ns)
        run("ip", "-n", self.switch, "link", "add", "br0", "type", "bridge")
        run("ip", "-n", self.switch, "link", "set", "br0", "up")
        for i, (host, address) in enumerate(zip(self.names, self.addresses)):
            port = f"port{i}"
            run("ip", "-n", self.switch, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", host)
            run("ip", "-n", self.switch, "link", "set", port, "master", "br0", "up")
            run("ip", "-n", host, "addr", "add", f"{address}/24", "dev", "eth0")
            run("ip", "-n", host, "link", "set", "eth0", "up")
            run("ip", "-n", host, "link", "set", "lo", "up")

    def remove(self):
        for ns in reversed(self.made):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)

    def env(self, **extra):
        env = dict(os.environ)
        env["CYCLONEDDS_URI"] = dds_config(interface="eth0", peers=self.addresses)
        env.pop("MORVIK_DDS_SECURITY", None)
        env.update({k: str(v) for k, v in extra.items() if v is not None})
        return env


def make_hosts(count: int, kind=Hosts):
    """A generator for a fixture: yields (hosts, started processes); everything is removed after.
    `kind` makes the hosts from the count (Hosts or a subclass of it)."""
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root")
    hosts = kind(count)
    mounted_before = is_mount_point(NETNS_DIR)
    try:
        hosts.make()
    except (subprocess.CalledProcessError, FileNotFoundError) as error:
        hosts.remove()
        unmount_what_was_mounted(mounted_before)
        reason = getattr(error, "stderr", "") or str(error)
        pytest.skip(f"cannot make network namespaces here: {reason.strip()}")
    started = []
    try:
        yield hosts, started
    finally:
        for p in started:
            p.kill()
        hosts.remove()
    leftover = run("ip", "netns", "list")
    assert not any(ns in leftover for ns in hosts.made), "the namespaces were not removed"
    unmount_what_was_mounted(mounted_before)
    assert mounted_before or not is_mount_point(NETNS_DIR) or os.listdir(NETNS_DIR), f"{NETNS_DIR} left mounted"


def start_on(hosts, started, host: int, argv, ready=None, **env) -> Process:
    p = Process(argv, env=hosts.env(**env), netns=hosts.names[host])
    started.append(p)
    if ready is not None:
        p.wait_line(ready)
    return p
