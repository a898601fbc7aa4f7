"""morvik-view as a user runs it: arguments, the printed URL, the served snapshot, q and Ctrl-C."""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import time
import urllib.request

import pytest

PROGRAM_DIR = os.environ.get("MORVIK_VIEW_PROGRAM_DIR", "")
WAIT = 30  # seconds; bounds waits so that a hang fails


def start(*args, program="morvik-view-sim"):
    return subprocess.Popen([os.path.join(PROGRAM_DIR, program), *args], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def url_of(process):
    line = process.stdout.readline()
    match = re.search(r"at (http://\S+/)\s+\(q or Ctrl-C to quit\)", line)
    assert match, f"no URL in {line!r}; stderr: {process.stderr.read() if process.poll() is not None else ''}"
    return match.group(1)


def snapshot(url):
    with urllib.request.urlopen(url + "api/robots", timeout=WAIT) as response:
        return json.load(response)


def test_serves_the_robots_it_registered_and_quits_on_q():
    process = start("--port", "0", "3000", "3007", "3100")
    url = url_of(process)
    assert url.startswith("http://127.0.0.1:")
    snap = snapshot(url)
    assert [r["address"] for r in snap["robots"]] == [3000, 3007, 3100]
    assert snap["source"] == "sim"
    process.stdin.write("q")
    process.stdin.flush()
    assert process.wait(timeout=WAIT) == 0


def test_ctrl_c_ends_it_cleanly_and_frees_the_port():
    process = start("--port", "0", "--robots", "5")
    url = url_of(process)
    assert len(snapshot(url)["robots"]) == 5
    assert [r["address"] for r in snapshot(url)["robots"]] == [3000, 3001, 3002, 3003, 3004]
    process.send_signal(signal.SIGINT)
    assert process.wait(timeout=WAIT) == 0
    port = int(url.rsplit(":", 1)[1].strip("/"))
    with socket.create_server(("127.0.0.1", port)):  # free again
        pass


def test_the_hardware_build_hands_sim_to_the_simulator_build():
    process = start("--sim", "--port", "0", "--robots", "2", program="morvik-view")
    url = url_of(process)
    assert snapshot(url)["source"] == "sim"
    process.send_signal(signal.SIGINT)
    assert process.wait(timeout=WAIT) == 0


def test_wander_moves_the_swarm():
    process = start("--wander", "--port", "0", "--robots", "12")
    url = url_of(process)
    first = snapshot(url)
    deadline = time.monotonic() + WAIT
    moved = 0
    while time.monotonic() < deadline and moved < 6:
        time.sleep(0.3)
        now = snapshot(url)
        moved = sum(1 for a, b in zip(first["robots"], now["robots"])
                    if abs(a["x"] - b["x"]) + abs(a["y"] - b["y"]) > 20)
    process.send_signal(signal.SIGINT)
    assert process.wait(timeout=WAIT) == 0
    assert moved >= 6, "most robots wander off their starting spots"


@pytest.mark.parametrize("args, says", [
    ([], "name the robots"),
    (["--robots", "0"], "--robots needs a count from 1 to 100"),
    (["--robots", "101"], "--robots needs a count from 1 to 100"),
    (["--robots", "3", "3000"], "not both"),
    (["--port", "70000", "3000"], "--port needs a port number"),
    (["--port"], "--port needs a port number"),
    (["--bind"], "--bind needs an address"),
    (["--record"], "--record needs a file name"),
    (["--colour", "3000"], "unknown option --colour"),
    (["30x0"], "not a robot address: 30x0"),
    ([str(a) for a in range(3000, 3101)], "at most 100 robots"),
    (["70000"], "not a robot address: 70000 (addresses are 0 to 65535)"),
    (["65536"], "not a robot address: 65536 (addresses are 0 to 65535)"),
    (["-5"], "not a robot address: -5 (addresses are 0 to 65535)"),
    (["3000", "3001", "3000"], "robot 3000 is named twice"),
    (["--allow-host"], "--allow-host needs a host name"),
    (["--allow-host", "lab pc", "3000"], "--allow-host lab pc: not a host name"),
    (["--allow-origin"], "--allow-origin needs an origin"),
    (["--allow-origin", "app.foxglove.dev", "3000"], "--allow-origin app.foxglove.dev: not an origin"),
    (["--realtime=0", "3000"], "--realtime=N needs a priority from 1 to 99"),
    (["--realtime", "--replay", "x.mrec"], "--realtime is for the communication with a base station"),
], ids=["nothing", "zero-robots", "too-many-robots", "both-forms", "port-too-big", "port-missing",
        "bind-missing", "record-missing", "unknown-option", "bad-address", "101-addresses",
        "address-aliasing-4464", "address-aliasing-0", "negative-address", "duplicate-address",
        "allow-host-missing", "allow-host-malformed", "allow-origin-missing", "allow-origin-malformed",
        "realtime-out-of-range", "realtime-replay"])
def test_a_wrong_command_line_prints_why_and_the_usage(args, says):
    result = subprocess.run([os.path.join(PROGRAM_DIR, "morvik-view-sim"), *args], capture_output=True,
                            text=True, timeout=WAIT)
    assert result.returncode == 2
    assert says in result.stderr
    assert "usage: morvik-view" in result.stderr
    assert result.stdout == ""


def test_a_port_in_use_is_refused_with_one_line():
    with socket.create_server(("127.0.0.1", 0)) as taken:
        port = taken.getsockname()[1]
        result = subprocess.run([os.path.join(PROGRAM_DIR, "morvik-view-sim"), "--port", str(port), "3000"],
                                capture_output=True, text=True, timeout=WAIT)
    assert result.returncode == 1
    assert f"morvik-view: cannot serve on 127.0.0.1:{port}: port {port} is in use\n" in result.stderr


def last_commanded_speeds(csv_text):
    """Each robot's wheel speeds in the last command packet of its group, from morvik-export's CSV."""
    lines = csv_text.splitlines()
    columns = lines[0].split(",")
    kind, group, command = columns.index("row"), columns.index("group"), columns.index("command")
    last = {}
    for line in lines[1:]:
        fields = line.split(",")
        if fields[kind] == "command" and fields[command]:
            last[int(fields[group])] = bytes.fromhex(fields[command])
    speeds = {}
    for packet in last.values():
        for k in range(4):
            slot = packet[1 + 15 * k: 1 + 15 * (k + 1)]
            address = slot[13] << 8 | slot[14]
            speed = [(b & 0x7F) if b & 0x80 else -(b & 0x7F) for b in (slot[5], slot[4])]
            speeds[address] = speed
    return speeds


def test_wander_ends_with_every_robot_stopped_on_the_air(tmp_path):
    if not os.environ.get("MORVIK_EXPORT"):
        pytest.skip("the build has no recording reader (morvik-export)")
    path = tmp_path / "wander.morvik"
    process = start("--wander", "--port", "0", "--record", str(path), "--robots", "100")
    url = url_of(process)
    deadline = time.monotonic() + WAIT
    while sum(r.get("speed", [0, 0]) != [0, 0] for r in snapshot(url)["robots"]) < 50:
        assert time.monotonic() < deadline, "the wander behaviour never drove the swarm"
        time.sleep(0.05)
    process.send_signal(signal.SIGINT)
    assert process.wait(timeout=WAIT) == 0
    csv = tmp_path / "wander.csv"
    result = subprocess.run([os.environ["MORVIK_EXPORT"], str(path), "--csv", str(csv)], capture_output=True,
                            text=True, timeout=WAIT)
    assert result.returncode == 0, result.stderr
    speeds = last_commanded_speeds(csv.read_text())
    assert len(speeds) == 100
    driving = {address: s for address, s in speeds.items() if s != [0, 0]}
    assert not driving, f"last speeds sent to robots still driving: {driving}"


def test_record_writes_every_exchange_to_the_file(tmp_path):
    path = tmp_path / "run.morvik"
    process = start("--port", "0", "--record", str(path), "--robots", "4")
    url = url_of(process)
    assert len(snapshot(url)["robots"]) == 4
    # The file grows as the exchanges go: wait for fifty of them (128 bytes of packets each).
    deadline = time.monotonic() + WAIT
    while path.stat().st_size <= 64 * 100 and time.monotonic() < deadline:
        time.sleep(0.05)
    process.send_signal(signal.SIGINT)
    assert process.wait(timeout=WAIT) == 0
    assert path.stat().st_size > 64 * 100, "fifty exchanges, 128 bytes of packets each"
    if os.environ.get("MORVIK_EXPORT"):  # the build has the reader: the file reads back whole
        summary = subprocess.run([os.environ["MORVIK_EXPORT"], str(path)], capture_output=True, text=True,
                                 timeout=WAIT)
        assert summary.returncode == 0, summary.stderr


def test_a_recording_that_cannot_start_stops_the_program():
    result = subprocess.run([os.path.join(PROGRAM_DIR, "morvik-view-sim"), "--port", "0", "--record",
                             "/nonexistent-dir/run.morvik", "3000"], capture_output=True, text=True, timeout=WAIT)
    assert result.returncode == 1
    assert "/nonexistent-dir/run.morvik" in result.stderr
    assert result.stdout == ""


def test_help_prints_the_usage_on_standard_output():
    for program in ("morvik-view", "morvik-view-sim"):
        result = subprocess.run([os.path.join(PROGRAM_DIR, program), "--help"], capture_output=True, text=True,
                                timeout=WAIT)
        assert result.returncode == 0
        assert result.stdout.startswith("usage: morvik-view")
        for option in ("--robots", "--bind", "--port", "--allow-host", "--allow-origin", "--record", "--wander", "--sim",
                       "--help"):
            assert option in result.stdout, option
        # Aligned: every option's text, and every continued line, starts in the same column.
        columns = set()
        for line in result.stdout.splitlines()[3:]:
            match = re.match(r"  \S.*?\s{2,}(\S)", line) if not line.startswith("   ") else re.match(r"\s+(\S)", line)
            assert match, line
            columns.add(match.start(1))
        assert len(columns) == 1, result.stdout
        assert result.stderr == ""


def host_status(url, host):
    """The status of GET /api/robots naming `host` in its Host field."""
    port = int(url.rsplit(":", 1)[1].strip("/"))
    with socket.create_connection(("127.0.0.1", port), timeout=WAIT) as s:
        s.sendall(f"GET /api/robots HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
        first = s.makefile("rb").readline().decode()
    return int(first.split()[1])


def test_allow_host_answers_the_names_given_and_only_those():
    process = start("--port", "0", "--allow-host", "lab-pc.example", "--allow-host", "robots.lab", "3000")
    url = url_of(process)
    try:
        assert host_status(url, "lab-pc.example:8080") == 200
        assert host_status(url, "robots.lab") == 200
        assert host_status(url, "localhost") == 200
        assert host_status(url, "evil.example") == 421
    finally:
        process.send_signal(signal.SIGINT)
        assert process.wait(timeout=WAIT) == 0


def test_on_the_hardware_without_a_base_station_it_waits_quietly_and_prints_its_url():
    # No base station on this machine: one line on standard error, no flood on standard output.
    process = start("--port", "0", "3000", program="morvik-view")
    url = url_of(process)
    for _ in range(3):
        snap = snapshot(url)
    assert snap["base_station"] != 0
    assert snap["arena_mm"] is None, "the key is there, with nothing known"
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=WAIT)
    assert process.returncode == 0
    assert "send error" not in out and "receive error" not in out, out[:200]
    assert err.count("\n") <= 3, err


def thread_schedules(pid):
    """Each thread of the process: (name, policy, priority) as the kernel reports them."""
    threads = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as comm:
            name = comm.read().strip()
        threads.append((name, os.sched_getscheduler(int(tid)), os.sched_getparam(int(tid)).sched_priority))
    return threads


def answering(url, count):
    """Waits until `count` robots answer: the exchanges run."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if snapshot(url)["answering"] == count:
            return True
        time.sleep(0.05)
    return False


@pytest.mark.skipif(os.geteuid() != 0, reason="granting real-time priority needs root here")
def test_realtime_raises_the_communication_thread_and_no_other():
    process = start("--sim", "--realtime", "12", "--port", "0", "--robots", "6", program="morvik-view")
    url = url_of(process)
    threads = thread_schedules(process.pid)
    assert [t for t in threads if t[0] == "morvik-comm"] == [("morvik-comm", os.SCHED_FIFO, 12)]
    assert all(policy == os.SCHED_OTHER for name, policy, _ in threads if name != "morvik-comm"), threads
    assert answering(url, 6)
    process.send_signal(signal.SIGINT)
    assert process.wait(timeout=WAIT) == 0
    assert "refused" not in process.stderr.read()


@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("setpriv") or not shutil.which("prlimit"),
                    reason="taking the grant away needs root with prlimit and setpriv")
def test_a_refused_realtime_says_why_once_and_the_view_runs_on():
    without_grant = ["prlimit", "--rtprio=0", "setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice"]
    process = subprocess.Popen([*without_grant, os.path.join(PROGRAM_DIR, "morvik-view-sim"), "--realtime",
                                "--port", "0", "--robots", "3"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    url = url_of(process)
    assert ("morvik-comm", os.SCHED_OTHER, 0) in thread_schedules(process.pid)
    assert answering(url, 3)
    process.send_signal(signal.SIGINT)
    assert process.wait(timeout=WAIT) == 0
    lines = process.stderr.read().splitlines()
    assert len(lines) == 1, lines
    assert lines[0].startswith("real-time priority 10 for the communication thread refused (no CAP_SYS_NICE and "
                               "RLIMIT_RTPRIO is 0): it runs at normal priority; grant it with the limits file")
