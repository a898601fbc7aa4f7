"""Simulated time from Python: stepping, waits that step, repeatable runs."""

import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import morvik
from morvik.recording import read_recording

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python"
TURN_US = 4001  # one exchange with the default round trip


def now_us():
    return round(morvik.sim.now() * 1e6)


def test_step_runs_its_exchanges_and_returns_the_simulated_time():
    with morvik.Swarm([3000, 3001], backend="sim", simulated_time=True) as swarm:
        assert swarm.simulated_time
        before = morvik.sim.command_count()
        t = now_us()
        assert round(swarm.step() * 1e6) == t + TURN_US
        assert round(swarm.step(10) * 1e6) == t + 11 * TURN_US
        assert round(swarm.step(2500) * 1e6) == t + 2511 * TURN_US  # more than one native slice
        assert swarm.step(0) == pytest.approx((t + 2511 * TURN_US) / 1e6)
        assert morvik.sim.command_count() == before + 2511
        # Nothing moves between steps.
        swarm.set_speeds(20, 20)
        assert now_us() == t + 2511 * TURN_US
        swarm.step(25)
        assert morvik.sim.robot(3000)["speed"] == (20, 20)


def test_waits_run_out_at_their_timeout_in_simulated_time():
    morvik.sim.set_robot_absent(3001)
    with morvik.Swarm([3000, 3001], backend="sim", simulated_time=True) as swarm:
        t = now_us()
        assert swarm[3001].wait(timeout=2.0) is False
        assert 2_000_000 <= now_us() - t <= 2_000_000 + TURN_US
        t = now_us()
        assert list(swarm.wait(timeout=0.5)) == [True, False]
        assert 500_000 <= now_us() - t <= 500_000 + TURN_US
        t = now_us()
        assert swarm[3000].wait(timeout=10.0) is True
        assert now_us() - t <= 2 * TURN_US


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda: morvik.Swarm([3000], backend="hardware", simulated_time=True), ValueError),
        (lambda: morvik.Swarm([3000], backend="sim").step(), RuntimeError),
        (lambda: morvik.Swarm([3000], backend="sim", simulated_time=True).step(-1), ValueError),
    ],
    ids=["hardware", "real-time swarm", "negative count"],
)
def test_stepping_refuses_what_it_cannot_do(make, error):
    with pytest.raises(error):
        make()


def test_a_closed_swarm_cannot_step():
    swarm = morvik.Swarm([3000], backend="sim", simulated_time=True)
    swarm.close()
    with pytest.raises(RuntimeError):
        swarm.step()


def test_a_swarm_without_simulated_time_runs_on_the_wall_clock_again():
    with morvik.Swarm([3000], backend="sim", simulated_time=True) as swarm:
        swarm.step(100)
    with morvik.Swarm([3000], backend="sim") as swarm:
        assert not swarm.simulated_time
        assert swarm[3000].wait(timeout=5.0) is True  # exchanges run by themselves


def test_a_recording_in_simulated_time_says_so(tmp_path):
    path = tmp_path / "simulated.rec"
    with morvik.Swarm([3000], backend="sim", simulated_time=True) as swarm:
        with swarm.record(path):
            swarm.step(50)
    rec = read_recording(path)
    assert rec.simulated_time
    assert rec.start_time is None  # no time of day
    stamps = rec.commands["time_us"].to_numpy()
    assert len(stamps) == 50
    assert set(np.diff(stamps)) == {TURN_US}


def run_loop(tmp_path, name, seed):
    out = tmp_path / f"{name}.npz"
    done = subprocess.run(
        [sys.executable, str(EXAMPLES / "simulated_loop.py"), "--robots", "12", "--seconds", "120", "--seed",
         str(seed), "--save", str(out)],
        env=dict(os.environ), capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "s of simulated time in" in done.stdout
    return np.load(out)


def test_the_same_seeded_script_twice_gives_equal_arrays(tmp_path):
    first, second = run_loop(tmp_path, "first", 7), run_loop(tmp_path, "second", 7)
    assert first["poses"].shape == (1200, 12, 3)
    for name in ("poses", "proximity"):
        assert np.array_equal(first[name], second[name]), name
    other = run_loop(tmp_path, "other", 8)
    assert not np.array_equal(first["proximity"], other["proximity"]), "the seed matters"
