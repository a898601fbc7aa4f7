"""The Swarm and Robot classes on the simulator: shapes, a drive, waiting, the with block."""

import gc
import threading
import time

import numpy as np
import pytest

import morvik

ADDRESSES = [3000, 3001, 3002, 3003, 3004]


def settle(swarm, rotations=3):
    """Wait until every packet group has been exchanged a few more times."""
    target = morvik.sim.command_count() + rotations * -(-len(swarm) // 4)
    until(lambda: morvik.sim.command_count() >= target, f"{rotations} rotations exchanged")


def communication_stopped():
    """The library's own word: with communication stopped no exchange can follow."""
    return morvik._backend.load("sim").getBaseStationState() == morvik.BaseStationState.NOT_OPENED


def until(condition, what, bound=60.0):
    """Poll ``condition`` until it holds; fail after a generous ``bound`` instead of hanging."""
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"never {what}")
        time.sleep(0.01)


@pytest.mark.parametrize(
    "read, shape, dtype",
    [
        (lambda s: s.proximity(), (5, 8), np.int32),
        (lambda s: s.proximity_ambient(), (5, 8), np.int32),
        (lambda s: s.ground(), (5, 4), np.int32),
        (lambda s: s.ground_ambient(), (5, 4), np.int32),
        (lambda s: s.odometry(), (5, 3), np.int32),
        (lambda s: s.accelerometer(), (5, 3), np.int32),
        (lambda s: s.motor_steps(), (5, 2), np.int32),
        (lambda s: s.battery_percent(), (5,), np.int32),
        (lambda s: s.battery_adc(), (5,), np.int32),
        (lambda s: s.link_quality(), (5,), np.float64),
        (lambda s: s.flags_rx(), (5,), np.int32),
        (lambda s: s.speeds(), (5, 2), np.int32),
        (lambda s: s.timed_out(), (5,), np.bool_),
        (lambda s: s.last_reply_age_ms(), (5,), np.float64),
        (lambda s: s.missed_replies(), (5,), np.int32),
        (lambda s: morvik.sim.poses(), (5, 3), np.float64),
        (lambda s: s[3002].proximity, (8,), np.int32),
        (lambda s: s[3002].proximity_ambient, (8,), np.int32),
        (lambda s: s[3002].ground, (4,), np.int32),
        (lambda s: s[3002].ground_ambient, (4,), np.int32),
    ],
)
def test_array_shapes_and_dtypes(read, shape, dtype):
    with morvik.Swarm(ADDRESSES, backend="sim") as swarm:
        values = read(swarm)
    assert values.shape == shape
    assert values.dtype == dtype


def test_rows_follow_registration_order_and_match_per_robot_reads():
    with morvik.Swarm([3004, 3000, 3002], backend="sim") as swarm:
        for address in swarm.addresses:
            swarm[address].front_ir = True
        for address, x in zip(swarm.addresses, (100, 500, 900)):
            morvik.sim.place(address, x, 500, 0)
        assert swarm.wait(timeout=5.0).all() and swarm.wait(timeout=5.0).all()  # replies with the IRs on
        swarm.pause()  # hold the values still while comparing

        def rows_match():  # once the exchange under way has completed, nothing changes any more
            rows = swarm.proximity()
            return all(np.array_equal(row, swarm[a].proximity) for row, a in zip(rows, swarm.addresses))

        until(rows_match, "read the rows as the robots' own reads")
        poses = morvik.sim.poses()
        np.testing.assert_allclose(poses[:, 0], [100, 500, 900])
        swarm.resume()


def test_drive_moves_odometry_and_true_pose(fast_world):
    with morvik.Swarm([3000], backend="sim") as swarm:
        morvik.sim.place(3000, 300, 500, 0)
        robot = swarm[3000]
        settle(swarm)
        start_pose = morvik.sim.poses()[0].copy()
        start_odometry = robot.odometry
        robot.speed = (60, 60)
        assert robot.wait(timeout=5.0)
        assert morvik.sim.robot(3000)["speed"] == (60, 60)
        until(lambda: morvik.sim.poses()[0][0] - start_pose[0] > 20, "drove 20 mm")
        robot.speed = (0, 0)
        assert robot.wait(timeout=5.0)
        moved = morvik.sim.poses()[0] - start_pose
        assert moved[0] > 20, moved  # forward along +x
        assert abs(moved[1]) < 5
        assert robot.odometry != start_odometry


def test_set_speeds_and_rgb_reach_every_robot():
    with morvik.Swarm(ADDRESSES, backend="sim") as swarm:
        left = np.array([10, -20, 30, -40, 50])
        swarm.set_speeds(left, -left)
        swarm.set_rgb([0, 25, 50, 75, 100], 0, 100)
        delivered = swarm.wait(timeout=5.0)
        assert delivered.dtype == bool and delivered.all()
        for address, l in zip(ADDRESSES, left):
            state = morvik.sim.robot(address)
            assert state["speed"] == (l, -l)
        assert [morvik.sim.robot(a)["rgb"] for a in ADDRESSES] == [
            (0, 0, 100), (25, 0, 100), (50, 0, 100), (75, 0, 100), (100, 0, 100)]


def test_set_speeds_of_some_robots_leaves_the_others_alone():
    with morvik.Swarm(ADDRESSES, backend="sim") as swarm:
        swarm.set_speeds(5, 5)
        swarm.set_speeds([30, -30], 40, robots=[ADDRESSES[3], ADDRESSES[1]])
        group = swarm.subset([ADDRESSES[4], ADDRESSES[0]])
        group.set_speeds([-7, 8], [9, -10])
        assert group.addresses == (ADDRESSES[4], ADDRESSES[0])
        assert group.speeds().tolist() == [[-7, 9], [8, -10]], "rows in the subset's order"
        assert group.proximity().shape == (2, 8)
        assert swarm.wait(timeout=5.0).all()
        assert [morvik.sim.robot(a)["speed"] for a in ADDRESSES] == [(8, -10), (-30, 40), (5, 5), (30, 40), (-7, 9)]


@pytest.mark.parametrize("robots, error", [
    ([4000], KeyError),               # not registered
    ([ADDRESSES[0], ADDRESSES[0]], ValueError),  # named twice
    ("3000", ValueError),             # not addresses
])
def test_set_speeds_of_some_robots_refuses_what_it_cannot_mean(robots, error):
    with morvik.Swarm(ADDRESSES, backend="sim") as swarm:
        swarm.set_speeds(5, 5)
        with pytest.raises(error):
            swarm.set_speeds(20, 20, robots=robots)
        with pytest.raises(ValueError):
            swarm.set_speeds([20, 20, 20], 20, robots=ADDRESSES[:2])  # one value per robot named
        assert (swarm.speeds() == 5).all(), "nothing stored"


def test_a_subset_refuses_use_after_a_registration_without_its_robots():
    with morvik.Swarm(ADDRESSES, backend="sim") as swarm:
        group = swarm.subset(ADDRESSES[2:4])
        swarm.register(ADDRESSES[:3])
        with pytest.raises(KeyError):
            group.set_speeds(10, 10)
        swarm.register(ADDRESSES)
        group.set_speeds(10, 10)
        assert group.speeds().tolist() == [[10, 10], [10, 10]]


def test_robot_setters_reach_the_simulated_robot():
    with morvik.Swarm([3000], backend="sim") as swarm:
        robot = swarm[3000]
        robot.rgb = (10, 0, 0)
        robot.small_leds = 0b10100101
        robot.front_ir = True
        robot.obstacle_avoidance = True
        assert robot.wait(timeout=5.0)
        state = morvik.sim.robot(3000)
        assert state["rgb"] == (10, 0, 0)
        assert state["small_leds"] == 0b10100101
        assert robot.front_ir and robot.obstacle_avoidance and not robot.back_ir
        assert state["flags"][0] == 0x02 | 0x40
        robot.calibrate_sensors()
        deadline = time.monotonic() + 5
        while morvik.sim.robot(3000)["sensor_calibrations"] == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        assert morvik.sim.robot(3000)["sensor_calibrations"] == 1


def test_battery_percent_is_fresh_without_reading_the_adc_first():
    morvik.sim.set_battery_charge(3000, 1.0)
    with morvik.Swarm([3000], backend="sim") as swarm:
        robot = swarm[3000]
        deadline = time.monotonic() + 5
        while robot.battery_percent == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        assert robot.battery_percent > 50
        assert swarm.battery_percent()[0] == robot.battery_percent


def test_swarm_wait_tells_which_robots_have_their_command():
    morvik.sim.set_robot_absent(3002)
    with morvik.Swarm([3000, 3001, 3002], backend="sim") as swarm:
        swarm.set_speeds(5, 5)
        assert list(swarm.wait(timeout=0.5)) == [True, True, False]


def test_waiting_lets_other_threads_run():
    morvik.sim.set_robot_absent(3000)  # never answers: wait runs to its timeout
    with morvik.Swarm([3000], backend="sim") as swarm:
        counted = []
        done = threading.Event()

        def count():
            n = 0
            while not done.is_set():
                n += 1
            counted.append(n)

        counter = threading.Thread(target=count)
        counter.start()
        try:
            assert swarm[3000].wait(timeout=0.3) is False
        finally:
            done.set()
            counter.join()
    # A held GIL would let the counter run only between switch intervals of the waiting call.
    assert counted[0] > 10000


def test_with_block_stops_communication_after_an_exception():
    with pytest.raises(ZeroDivisionError):
        with morvik.Swarm([3000], backend="sim") as swarm:
            settle(swarm)
            1 / 0
    assert not swarm.running
    assert morvik.running_swarm() is None
    assert communication_stopped()  # no exchange after the block
    with morvik.Swarm([3000], backend="sim"):  # and a new swarm may start
        pass


def test_a_forgotten_swarm_stops_communication_when_collected():
    swarm = morvik.Swarm([3000, 3001], backend="sim")  # no with block, no close()
    swarm[3000].speed = (40, 40)
    settle(swarm)
    del swarm
    gc.collect()  # a Robot refers to its swarm, so the pair goes with the cycle collector
    assert morvik.running_swarm() is None
    assert communication_stopped()  # nothing drives the robots any more
    with morvik.Swarm([3000], backend="sim"):  # and a new swarm may start
        pass


def test_environment_selects_the_backend(monkeypatch):
    monkeypatch.setenv("MORVIK_BACKEND", "sim")
    with morvik.Swarm([3000]) as swarm:
        assert swarm.backend == "sim"
        swarm[3000].speed = (5, 5)
        assert swarm[3000].wait(timeout=5.0)
        assert morvik.sim.robot(3000)["speed"] == (5, 5)


def test_register_and_pause():
    # In simulated time a paused step is a turn without an exchange: exact however busy the machine.
    with morvik.Swarm([3000], backend="sim", simulated_time=True) as swarm:
        swarm.register([3001, 3002])
        assert swarm.addresses == (3001, 3002)
        assert 3000 not in swarm and 3001 in swarm
        swarm.pause()
        count = morvik.sim.command_count()
        swarm.step(10)
        assert morvik.sim.command_count() == count
        swarm.resume()
        swarm.step(10)
        assert morvik.sim.command_count() == count + 10
        assert swarm[3002].wait(timeout=5.0)


def test_send_message_serves_one_robot():
    with morvik.Swarm([3000, 3001], backend="sim") as swarm:
        assert swarm.send_message(3001, rgb=(0, 50, 0), speed=(20, -20), timeout=5.0)
        assert swarm.addresses == (3001,)
        state = morvik.sim.robot(3001)
    assert state["speed"] == (20, -20) and state["rgb"] == (0, 50, 0)


def test_base_station_state_through_an_unplug_and_back_with_reconnect():
    with morvik.Swarm([3000], backend="sim", reconnect=True) as swarm:
        assert swarm.base_station_state == morvik.BaseStationState.OPEN
        morvik.sim.unplug()
        deadline = time.monotonic() + 5
        while swarm.base_station_state != morvik.BaseStationState.LOST and time.monotonic() < deadline:
            time.sleep(0.01)
        assert swarm.base_station_state == morvik.BaseStationState.LOST
        swarm[3000].speed = (25, 25)  # set while unplugged: goes out once the base station is back
        morvik.sim.set_device_present(True)
        deadline = time.monotonic() + 5
        while swarm.base_station_state != morvik.BaseStationState.OPEN and time.monotonic() < deadline:
            time.sleep(0.01)
        assert swarm.base_station_state == morvik.BaseStationState.OPEN
        assert swarm[3000].wait(timeout=5.0)
        assert morvik.sim.robot(3000)["speed"] == (25, 25)
    assert swarm.base_station_state == morvik.BaseStationState.NOT_OPENED


def test_record_holds_every_command_the_simulator_received(tmp_path):
    path = tmp_path / "run.rec"
    morvik.sim.set_fixed_time_step(0.004)
    with morvik.Swarm([3000, 3001], backend="sim") as swarm:
        swarm[3000].speed = (30, -30)
        assert swarm[3000].wait(timeout=5.0)
        morvik.sim.clear_command_log()
        with swarm.record(path) as recording:
            first = morvik.sim.command_count()
            until(lambda: morvik.sim.command_count() - first >= 12, "exchanged 12 times while recording")
        logged = [packet for packet, length, _ in morvik.sim.command_log()]
    assert recording.complete is True
    replies, commands = morvik.read_recording(path)
    sent = [bytes(c) for c in commands["command"]]
    assert len(sent) >= 10
    # Every recorded command packet is one the simulator received, in order, the first 61 bytes.
    start = [p[:61] for p in logged].index(sent[0][:61])
    assert [p[:61] for p in logged[start:start + len(sent)]] == [c[:61] for c in sent]
    assert set(replies["address"]) == {3000, 3001}


def test_record_to_an_impossible_path_raises_os_error(tmp_path, capfd):
    with morvik.Swarm([3000], backend="sim") as swarm:
        with pytest.raises(OSError, match="cannot record"):
            swarm.record(tmp_path / "no-such-folder" / "run.rec")
    assert "no-such-folder" in capfd.readouterr().err


def test_serve_view_gives_a_url_whose_snapshot_shows_the_swarm():
    import json
    import urllib.request

    morvik.sim.place(3001, 200, 300, 45)
    with morvik.Swarm([3000, 3001], backend="sim") as swarm:
        url = swarm.serve_view(port=0)
        assert url.startswith("http://127.0.0.1:")
        with urllib.request.urlopen(url + "api/robots", timeout=10) as answer:
            snapshot = json.load(answer)
        assert snapshot["source"] == "sim"  # the view reads this module's library: the simulator
        robots = {r["address"]: r for r in snapshot["robots"]}
        assert sorted(robots) == [3000, 3001]
        assert (robots[3001]["x"], robots[3001]["y"]) == pytest.approx((200, 300), abs=1)
        with pytest.raises(OSError, match="cannot serve"):
            swarm.serve_view(port=0)  # one view per process
    with pytest.raises(OSError):  # stopped with the swarm
        urllib.request.urlopen(url + "api/robots", timeout=2)


@pytest.mark.parametrize("low_cpu", [False, True])
def test_both_pacing_modes_deliver(low_cpu):
    with morvik.Swarm(ADDRESSES, backend="sim", low_cpu=low_cpu) as swarm:
        swarm.set_speeds(15, -15)
        assert swarm.wait(timeout=5.0).all()
        assert {morvik.sim.robot(a)["speed"] for a in ADDRESSES} == {(15, -15)}


def test_command_values_read_what_the_library_sends():
    with morvik.Swarm([3000, 3001], backend="sim") as swarm:
        robot = swarm[3000]
        robot.speed = (30, 30)
        robot.small_leds = 0b00000011
        swarm.set_speeds(10, [0, -5])
        assert robot.speed == (10, 0)
        assert swarm.speeds().tolist() == [[10, 0], [10, -5]]
        robot.set_command(rgb=(1, 2, 3), speed=(-7, 7), small_leds=0b10000000)
        assert (robot.speed, robot.small_leds) == ((-7, 7), 0b10000000)
        swarm.register([3000, 3001])  # clears every command
        assert (robot.speed, robot.small_leds, robot.rgb) == ((0, 0), 0, (0, 0, 0))
        robot.set_small_led(2, True)  # only LED 2: none of the LEDs from before the registration
        assert robot.small_leds == 0b00000100
        assert robot.wait(timeout=5.0)
        state = morvik.sim.robot(3000)
        assert (state["speed"], state["small_leds"]) == ((0, 0), 0b00000100)


def view_answer(url, host):
    import urllib.error
    import urllib.request

    request = urllib.request.Request(url + "api/robots", headers={"Host": host})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code


def test_serve_view_answers_the_host_names_allowed_on_purpose():
    with morvik.Swarm([3000], backend="sim") as swarm:
        url = swarm.serve_view(port=0, allow_hosts=["robots.lab.example"])
        port = url.rsplit(":", 1)[1].rstrip("/")
        assert {host: view_answer(url, f"{host}:{port}") for host in ("127.0.0.1", "robots.lab.example",
                                                                       "evil.example")} == {
            "127.0.0.1": 200, "robots.lab.example": 200, "evil.example": 421}
        with pytest.raises(ValueError, match="host name"):
            swarm.serve_view(port=0, allow_hosts=["no spaces allowed"])


def test_the_robots_of_another_base_station_and_the_one_opened():
    second = morvik.sim.add_base_station("3-1.2")
    morvik.sim.select_base_station(second)
    morvik.sim.place(3100, 200, 200, 0)
    morvik.sim.select_base_station(0)
    with morvik.Swarm([3000], backend="sim") as swarm:
        assert swarm[3000].wait(timeout=5.0)
        assert morvik.sim.opened_base_station() == 0
        assert [r["address"] for r in morvik.sim.robots(second)] == [3100]
        assert 3000 in [r["address"] for r in morvik.sim.robots(0)]
        assert morvik.sim.robots(7) == []
    assert morvik.sim.opened_base_station() is None


def foxglove_handshake(url, origin):
    """Open the view's Foxglove WebSocket as a browser page of ``origin`` would: the HTTP status,
    and on 101 the server's first message (its serverInfo) as JSON."""
    import base64
    import json
    import os
    import socket

    port = int(url.rsplit(":", 1)[1].rstrip("/"))
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        key = base64.b64encode(os.urandom(16)).decode()
        s.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                   f"Sec-WebSocket-Protocol: foxglove.websocket.v1\r\nOrigin: {origin}\r\n\r\n").encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            assert chunk, "the view closed the connection before its answer"
            data += chunk
        head, data = data.split(b"\r\n\r\n", 1)
        status = int(head.split(b" ")[1])
        if status != 101:
            return status, None

        def take(n):
            nonlocal data
            while len(data) < n:
                chunk = s.recv(65536)
                assert chunk, "the view closed the WebSocket before its first message"
                data += chunk
            part, data = data[:n], data[n:]
            return part

        first = take(2)
        assert first[0] == 0x81  # one whole text frame, unmasked from a server
        length = first[1] & 0x7F
        if length == 126:
            length = int.from_bytes(take(2), "big")
        elif length == 127:
            length = int.from_bytes(take(8), "big")
        return status, json.loads(take(length))


def test_serve_view_foxglove_origins_and_teleop():
    with morvik.Swarm([3000], backend="sim") as swarm:
        url = swarm.serve_view(port=0, allow_origins=["https://app.foxglove.dev"], foxglove_teleop=True)
        status, info = foxglove_handshake(url, "https://app.foxglove.dev")
        assert (status, info["op"]) == (101, "serverInfo")
        assert "clientPublish" in info["capabilities"]
        assert swarm.command_timeout == pytest.approx(0.5)  # so that a closed panel stops its robot
        assert foxglove_handshake(url, "https://evil.example")[0] == 403
        swarm.stop_view()
        url = swarm.serve_view(port=0)  # teleop is asked for each time, not kept from before
        status, info = foxglove_handshake(url, "https://app.foxglove.dev")  # origins stay allowed
        assert status == 101 and "clientPublish" not in info["capabilities"]
        swarm.stop_view()
        with pytest.raises(ValueError, match="origin"):
            swarm.serve_view(port=0, allow_origins=["https://app.foxglove.dev/path"])
