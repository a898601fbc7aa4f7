"""The example scripts, run as a user runs them: a fresh interpreter, the simulator by environment."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python"


def run(script, *args, timeout=120, **environment):
    env = dict(os.environ, MORVIK_BACKEND="sim", **environment)
    return subprocess.run([sys.executable, str(EXAMPLES / script), *args], env=env, capture_output=True,
                          text=True, timeout=timeout)


def test_square_drives_four_corners():
    done = run("square.py", "3000", "--side", "60", "--seconds", "60")
    assert done.returncode == 0, done.stdout + done.stderr
    corners = re.findall(r"^corner (\d):", done.stdout, re.M)
    assert corners == ["1", "2", "3", "4"]
    assert "square done" in done.stdout


def test_disperse_moves_the_swarm_and_reports_its_spread():
    done = run("disperse.py", "--robots", "6", "--seconds", "3")
    assert done.returncode == 0, done.stdout + done.stderr
    spreads = [float(s) for s in re.findall(r"^spread\s+([\d.]+) mm", done.stdout, re.M)]
    assert len(spreads) >= 2
    assert spreads[-1] != spreads[0]  # the robots moved


def test_link_monitor_prints_a_line_per_interval():
    done = run("link_monitor.py", "3000", "3001", "--seconds", "2.5", "--interval", "1")
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.strip().splitlines()
    assert len(lines) == 2
    assert all(re.fullmatch(r"3000:\s*[\d.]+%.? bat\s+\d+%\s+3001:\s*[\d.]+%.? bat\s+\d+%", l.strip()) for l in lines), lines


@pytest.mark.parametrize("script", sorted(p.name for p in EXAMPLES.glob("[!_]*.py")))
def test_every_example_explains_itself(script):
    done = run(script, "--help", timeout=30)
    assert done.returncode == 0
    assert "usage:" in done.stdout
    if "import _common" in (EXAMPLES / script).read_text():  # the ones that drive robots
        assert "--backend" in done.stdout


def test_many_base_stations_gathers_every_robot_of_every_process():
    done = run("many_base_stations.py", "--robots", "60", "--seconds", "2", "1-1", "3-1.2",
               MORVIK_SIM_BASE_STATIONS="3-1.2")
    assert done.returncode == 0, done.stdout + done.stderr
    assert "120 of 120 robots answered, from 2 of 2 base stations" in done.stdout
    rows = re.findall(r"^\s+(1-1|3-1\.2)\s+(\d+)\s+yes\s", done.stdout, re.M)
    assert len(rows) == 120
    assert {int(a) // 100 for path, a in rows if path == "3-1.2"} == {31}  # 3100.. behind the second


def test_many_base_stations_reports_a_port_path_without_a_base_station():
    done = run("many_base_stations.py", "--robots", "2", "--seconds", "1", "1-1", "9-9",
               MORVIK_SIM_BASE_STATIONS="3-1.2")
    assert done.returncode == 1
    assert "2 of 4 robots answered, from 1 of 2 base stations" in done.stdout
    assert "9-9" in done.stderr  # the library names the port path it could not find
