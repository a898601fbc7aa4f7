"""morvik-view --replay in Chromium, as a user replays a run: the page says "replay" and shows the
recorded time; the discs stand where the recording's odometry puts them, while playing and after a
jump on the timeline; play and pause; the speed factor."""
import math
import os
import re
import struct
import subprocess
import sys
import time
import zlib

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "browser"))
from chromium_session import ChromiumSession  # noqa: E402

PROGRAM_DIR = os.environ.get("MORVIK_VIEW_PROGRAM_DIR", "")
WAIT = 60  # seconds; bounds each wait so that a hang fails, a loaded machine still passes

ROBOTS = [3000, 3001, 3002]
PERIOD_US = 4000
SECONDS = 40
MONO = 7_000_000_000


def odometry(robot, t):
    """Where robot k of the made-up run is after t seconds: circles of 300 mm, one every 20 s."""
    angle = 2 * math.pi * t / 20 + robot
    return round(300 * math.cos(angle)) + 100 * robot, round(300 * math.sin(angle)), (round(math.degrees(angle)) % 360)


def seal(body):
    return body + struct.pack("<I", zlib.crc32(body))


def make_recording(path, silent=()):
    """Three robots in one packet group, an exchange every 4 ms for 40 s, every reply received;
    each reply kind in turn, so that odometry (kind 7) comes every fifth exchange of a robot.
    Robots of `silent` are registered after them and never reply."""
    registered = ROBOTS + list(silent)
    size = 36 + 4 * len(registered) + 4
    head = b"MORVIKRC" + struct.pack("<HHHHqqI", 1, size, 160, 0, 1_766_000_000_000_000, MONO, len(registered))
    head += struct.pack(f"<{len(registered)}i", *registered)
    out = [head + struct.pack("<I", zlib.crc32(head))]
    for n in range(SECONDS * 1_000_000 // PERIOD_US + 1):
        t = n * PERIOD_US / 1e6
        command = bytearray(64)
        command[0] = 0x27
        reply = bytearray(64)
        for k, address in enumerate(silent, start=len(ROBOTS)):
            command[1 + 15 * k + 13:1 + 15 * k + 15] = struct.pack(">H", address)
        for k, address in enumerate(ROBOTS):
            slot = 1 + 15 * k
            command[slot:slot + 3] = bytes([30 * (k + 1), 0, 0])          # red, blue, green
            command[slot + 13:slot + 15] = struct.pack(">H", address)
            kind = 3 + (n + k) % 5
            reply[16 * k] = kind
            if kind == 7:
                x, y, heading = odometry(k, t)
                struct.pack_into("<iihhh", reply, 16 * k + 1, n, n, 10 * heading, x, y)
            else:
                struct.pack_into("<7h", reply, 16 * k + 1, *([100 + k] * 7))
                reply[16 * k + 15] = 2
        body = struct.pack("<BBHIqiiI", 1, 0x07, 64, 0, MONO + n * PERIOD_US, 0, 0, n) + bytes(command) + bytes(reply)
        out.append(seal(body))
    out.append(seal(struct.pack("<BBHIq", 4, 0, 0, 0, MONO + SECONDS * 1_000_000) + bytes(140)))
    with open(path, "wb") as f:
        f.write(b"".join(out))


def expected_positions(position_us):
    """Each robot's odometry at a position of the replay: its last kind-7 reply at or before it."""
    n = position_us // PERIOD_US
    result = {}
    for k, address in enumerate(ROBOTS):
        last = n - ((n + k) % 5 - 4) % 5  # the latest exchange m <= n with (m + k) % 5 == 4
        x, y, _ = odometry(k, last * PERIOD_US / 1e6) if last >= 0 else (0, 0, 0)
        result[address] = (x, y)
    return result


@pytest.fixture(scope="module")
def browser():
    with ChromiumSession() as driver:
        driver.set_page_load_timeout(30)
        yield driver


class Replay:
    """morvik-view --replay (the hardware build: a replay needs no base station)."""

    def __init__(self, recording, *args):
        self.process = subprocess.Popen([os.path.join(PROGRAM_DIR, "morvik-view"), "--replay", recording,
                                         "--port", "0", *args],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline()
        match = re.search(r"^morvik-view: replaying .* at (http://\S+/)\s+\(q or Ctrl-C to quit\)", line)
        assert match, f"no URL in {line!r}"
        self.url = match.group(1)

    def close(self):
        self.process.stdin.write("q")
        self.process.stdin.flush()
        assert self.process.wait(timeout=WAIT) == 0


@pytest.fixture
def replay(request, recording):
    started = Replay(recording, *getattr(request, "param", ()))
    yield started
    started.close()


def wait_for(browser, condition, message):
    return WebDriverWait(browser, WAIT, poll_frequency=0.02).until(lambda d: condition(), message)


def bar(browser):
    """The replay bar's state and every disc's place (read in one go). `drawn_us` is the position of
    the snapshot the discs show; `time_us` may be newer (a command's answer)."""
    return browser.execute_script("""
        const bar = document.getElementById('replay');
        const discs = {};
        for (const d of document.querySelectorAll('#discs .robot')) {
          const m = /translate\\(([-\\d.]+) ([-\\d.]+)\\)/.exec(d.getAttribute('transform') || '');
          if (m) discs[d.dataset.address] = [Number(m[1]), -Number(m[2])];
        }
        return {hidden: bar.hidden, playing: bar.dataset.playing, time_us: Number(bar.dataset.timeUs),
                drawn_us: Number(bar.dataset.drawnUs),
                speed: Number(bar.dataset.speed), text: document.getElementById('replay-time').textContent,
                status: document.getElementById('status').textContent, discs: discs};""")


def discs_as_recorded(state):
    expected = expected_positions(state["drawn_us"])
    return len(state["discs"]) == len(ROBOTS) and all(
        abs(state["discs"][str(a)][0] - x) < 0.06 and abs(state["discs"][str(a)][1] - y) < 0.06
        for a, (x, y) in expected.items())


def click_button(browser, playing):
    button = browser.find_element(By.ID, "replay-play")
    assert button.text == ("pause" if playing else "play")
    button.click()
    wait_for(browser, lambda: bar(browser)["playing"] == ("false" if playing else "true"), "the button acted")


def test_the_page_says_replay_and_the_discs_move_as_recorded(browser, replay):
    browser.get(replay.url)
    wait_for(browser, lambda: not bar(browser)["hidden"] and bar(browser)["status"] == "replay", "a replay page")
    # Playing: every snapshot drawn puts the discs where the recording had them at its time.
    seen = set()
    deadline = time.monotonic() + WAIT
    while len(seen) < 5:
        state = bar(browser)
        assert discs_as_recorded(state), state
        seen.add(tuple(state["discs"]["3001"]))
        assert time.monotonic() < deadline, f"the discs did not move: {seen}"
    assert re.fullmatch(r"\d+:\d\d\.\d of 0:40\.0", bar(browser)["text"])


def test_a_robot_that_never_replied_shows_no_readings(browser, tmp_path):
    path = tmp_path / "one-silent.rec"
    make_recording(path, silent=[3003])
    replay = Replay(str(path))
    try:
        browser.get(replay.url)
        row = '#robots tbody tr[data-address="{}"] td.{}'
        wait_for(browser, lambda: browser.find_element(By.CSS_SELECTOR, row.format(3003, "state")).text == "silent",
                 "the robot that never replied is silent")
        wait_for(browser, lambda: browser.find_element(By.CSS_SELECTOR, row.format(3000, "battery")).text.endswith(" %"),
                 "the others' batteries")
        assert browser.find_element(By.CSS_SELECTOR, row.format(3003, "battery")).text == "-"
        assert browser.find_element(By.CSS_SELECTOR, row.format(3003, "flags")).text == ""
    finally:
        replay.close()


def test_a_jump_on_the_timeline_shows_the_swarm_at_that_time(browser, replay):
    browser.get(replay.url)
    wait_for(browser, lambda: not bar(browser)["hidden"], "the replay bar")
    click_button(browser, playing=True)  # paused, so that each jump is looked at where it lands
    slider = browser.find_element(By.ID, "replay-position")
    width = slider.size["width"]
    for share in (0.75, 0.2, 0.5, 0.9):
        # A click on the slider at that share of its length, as a user jumps.
        ActionChains(browser).move_to_element_with_offset(slider, int((share - 0.5) * width), 0).click().perform()
        target = int(browser.execute_script("return document.getElementById('replay-position').value"))
        assert abs(target - share * SECONDS * 1e6) < 0.05 * SECONDS * 1e6
        wait_for(browser, lambda: bar(browser)["drawn_us"] == target, f"the replay drawn at {target} us")
        state = bar(browser)
        assert state["playing"] == "false"
        assert discs_as_recorded(state), state
        minutes, seconds = divmod(target / 1e6, 60)
        assert state["text"] == f"{int(minutes)}:{seconds:04.1f} of 0:40.0"


@pytest.mark.parametrize("replay", [("--speed", "4")], indirect=True)
def test_the_replay_runs_at_the_speed_factor(browser, replay):
    browser.get(replay.url)
    wait_for(browser, lambda: bar(browser)["speed"] == 4, "a replay at 4x")
    click_button(browser, playing=True)
    start = bar(browser)["time_us"]
    # The server starts playing between the click and the page showing it, and stops between the
    # next click and the page showing that: the recorded time it covered is bounded on both sides.
    before_play = time.monotonic()
    click_button(browser, playing=False)
    after_play = time.monotonic()
    wait_for(browser, lambda: bar(browser)["time_us"] >= start + 4e6, "four seconds of recording")
    before_pause = time.monotonic()
    click_button(browser, playing=True)
    after_pause = time.monotonic()
    covered = bar(browser)["time_us"] - start
    assert 4 * (before_pause - after_play) * 1e6 - 1 <= covered <= 4 * (after_pause - before_play) * 1e6 + 1
    assert covered < SECONDS * 1e6, "the end was not reached"
    # The speed chosen on the page holds from then on.
    browser.find_element(By.CSS_SELECTOR, "#replay-speed option[value='0.5']").click()
    wait_for(browser, lambda: bar(browser)["speed"] == 0.5, "the speed chosen")
