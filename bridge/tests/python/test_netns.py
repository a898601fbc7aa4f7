"""Three hosts on one machine: network namespaces joined by veth pairs on a Linux bridge in a
namespace of its own, with addresses of their own, all made here and removed afterwards. Two
hosts run a bridge each, the third a client. Loss is made in the bridge's forward path with
nftables (dropping in a sender's own output chain would make its sends fail, not lose packets)."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import EVENT_BOUND, Process, bridge_argv, client_argv, dds_config
from hosts import Hosts, make_hosts, run

HOSTS = 3
A = [str(a) for a in range(3000, 3020)]
B = [str(a) for a in range(4000, 4020)]


class Network(Hosts):
    """The hosts of these tests: the first two run a bridge each, the third a client."""

    def __init__(self, count=HOSTS):
        super().__init__(count)
        self.hosts = self.names

    def env(self, **config):
        env = dict(os.environ)
        env["CYCLONEDDS_URI"] = dds_config(interface="eth0", peers=self.addresses, **config)
        return env

    def cut(self, host, cut=True):
        """Takes a host's port on the switch down (or up again)."""
        run("ip", "-n", self.switch, "link", "set", f"port{host}", "down" if cut else "up")

    def lose(self, percent):
        """Drops `percent` % of the frames the switch forwards, counted."""
        rules = ("table bridge morvik_loss {\n chain forward {\n"
                 "  type filter hook forward priority 0; policy accept;\n"
                 f"  numgen random mod 100 < {percent} counter drop\n }}\n}}\n")
        subprocess.run(["ip", "netns", "exec", self.switch, "nft", "-f", "-"], input=rules, check=True,
                       capture_output=True, text=True)

    def dropped(self):
        listing = run("ip", "netns", "exec", self.switch, "nft", "list", "table", "bridge", "morvik_loss")
        return int(re.search(r"counter packets (\d+)", listing).group(1))


@pytest.fixture
def network():
    yield from make_hosts(HOSTS, Network)


def start(net, started, host, argv, ready, **config):
    p = Process(argv, env=net.env(**config), netns=net.hosts[host])
    started.append(p)
    return p, p.wait_line(ready)


def numbers(line):
    return [float(x) for x in line.split()[1:]]


def test_three_hosts_find_each_other_and_carry_state_and_commands(network):
    net, started = network
    start(net, started, 0, bridge_argv(A), "morvik-dds: serving")
    start(net, started, 1, bridge_argv(B), "morvik-dds: serving")
    client, online = start(net, started, 2, client_argv("watch", "10", *A, *B), "online")
    assert online == f"online {len(A) + len(B)}"
    samples, seconds = numbers(client.wait_line("samples"))
    assert samples >= 10, "every robot of both hosts sent its state across"
    assert samples / seconds >= 5
    assert client.wait_line("round-trip") == "round-trip OK"


def test_under_five_percent_loss_every_command_arrives_and_the_state_degrades_gracefully(network):
    if shutil.which("nft") is None:
        pytest.skip("nftables (nft) is not installed")
    net, started = network
    start(net, started, 0, bridge_argv(A), "morvik-dds: serving")
    start(net, started, 1, bridge_argv(B), "morvik-dds: serving")
    net.lose(5)

    # 300 commands in a burst, each a reliable sample: the bridge takes in every one, in order.
    _, received = start(net, started, 2, client_argv("count", "300", A[3]), "received")
    assert received == "received 300 last 99"
    watcher, online = start(net, started, 2, client_argv("watch", "10", *A, *B), "online")
    assert online == f"online {len(A) + len(B)}"
    samples, seconds = numbers(watcher.wait_line("samples"))
    # Reliable state samples are retransmitted, keep-last 1 replaces a late one by the next: fewer
    # may arrive, none corrupt, every robot still heard.
    assert samples >= 10
    assert samples / seconds >= 3, f"{samples / seconds:.1f} samples/s under loss"
    assert watcher.wait_line("round-trip") == "round-trip OK"
    assert net.dropped() > 0, "the loss rule dropped nothing"


def test_bridges_for_the_same_robot_that_meet_when_their_networks_join_each_say_so(network):
    net, started = network
    net.cut(1)  # host 2 starts cut off, so neither bridge sees the other at its start
    first, _ = start(net, started, 0, bridge_argv(["3060", "3061"]), "morvik-dds: serving", announce_every="1s")
    second, _ = start(net, started, 1, bridge_argv(["3062", "3061"]), "morvik-dds: serving", announce_every="1s")
    net.cut(1, cut=False)
    for bridge, other in ((first, second), (second, first)):
        line = bridge.wait_line("morvik-dds: warning: robot 3061 is also served by the bridge of process")
        assert f"process {other.proc.pid} on " in line, line  # `ip netns exec` becomes the program
        assert "3060" not in line and "3062" not in line, line
        assert "two base stations drive them" in line
