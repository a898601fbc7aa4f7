"""morvik-view --replay as a program: the arguments it refuses, a file that is not a recording, and
the snapshot and controls a script reads and sends."""
import json
import os
import subprocess
import urllib.error
import urllib.request

import pytest

from test_replay_page import Replay, WAIT

PROGRAM_DIR = os.environ.get("MORVIK_VIEW_PROGRAM_DIR", "")


@pytest.mark.parametrize("args, message", [
    (["--replay"], "--replay needs a recording"),
    (["--replay", "x.rec", "3000"], "--replay serves a recording: no robots, --record, --wander or --dds with it"),
    (["--replay", "x.rec", "--robots", "3"], "--replay serves a recording: no robots, --record, --wander or --dds with it"),
    (["--replay", "x.rec", "--record", "y.rec"], "--replay serves a recording: no robots, --record, --wander or --dds with it"),
    (["--replay", "x.rec", "--dds"], "--replay serves a recording: no robots, --record, --wander or --dds with it"),
    (["--replay", "x.rec", "--speed", "0"], "--speed needs a factor from 0.01 to 1000"),
    (["--replay", "x.rec", "--speed", "fast"], "--speed needs a factor from 0.01 to 1000"),
    (["--speed", "2", "3000"], "--speed and --loop go with --replay"),
    (["--loop", "3000"], "--speed and --loop go with --replay"),
])
def test_wrong_arguments_are_refused_with_the_usage(args, message):
    for program in ("morvik-view", "morvik-view-sim"):
        result = subprocess.run([os.path.join(PROGRAM_DIR, program), *args], capture_output=True, text=True,
                                timeout=WAIT)
        assert result.returncode == 2, (program, args)
        assert result.stderr.startswith(f"morvik-view: {message}\nusage: morvik-view"), result.stderr


def test_a_file_that_is_not_a_recording_is_refused_with_one_line(tmp_path):
    foreign = tmp_path / "notes.txt"
    foreign.write_text("time_us,address\n")
    result = subprocess.run([os.path.join(PROGRAM_DIR, "morvik-view"), "--replay", str(foreign), "--port", "0"],
                            capture_output=True, text=True, timeout=WAIT)
    assert result.returncode == 1
    assert result.stderr == f"morvik-view: {foreign}: not a morvik-link recording (unknown header)\n"
    assert result.stdout == ""


def post(url, path, header=True):
    request = urllib.request.Request(url + "api/control/" + path, method="POST",
                                     headers={"X-Morvik-View": "1"} if header else {})
    with urllib.request.urlopen(request, timeout=WAIT) as response:
        return json.load(response)


def test_a_script_reads_the_replay_and_controls_it(recording):
    replay = Replay(recording, "--speed", "2")
    try:
        with urllib.request.urlopen(replay.url + "api/robots", timeout=WAIT) as response:
            snap = json.load(response)
        assert snap["mode"] == "replay" and snap["source"] == "odometry"
        assert snap["replay"]["duration_us"] == 40_000_000 and snap["replay"]["speed"] == 2
        assert [r["address"] for r in snap["robots"]] == [3000, 3001, 3002]
        assert post(replay.url, "pause")["playing"] is False
        assert post(replay.url, "seek?time_us=12000000")["time_us"] == 12_000_000
        with urllib.request.urlopen(replay.url + "api/robots", timeout=WAIT) as response:
            snap = json.load(response)
        assert snap["replay"]["time_us"] == 12_000_000 and snap["replay"]["playing"] is False
        assert snap["robots"][1]["rgb"] == [60, 0, 0]
        for path, status in [("seek?time_us=later", 400), ("speed?x=5000", 400), ("rewind", 404)]:
            with pytest.raises(urllib.error.HTTPError) as refused:
                post(replay.url, path)
            assert refused.value.code == status, path
        # Without the header, as a form or a script of another origin would send it: refused.
        with pytest.raises(urllib.error.HTTPError) as refused:
            post(replay.url, "play", header=False)
        assert refused.value.code == 403
        with urllib.request.urlopen(replay.url + "api/robots", timeout=WAIT) as response:
            assert json.load(response)["replay"]["playing"] is False
    finally:
        replay.close()
