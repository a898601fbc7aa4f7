"""Bridges and clients on one machine, as separate processes: many robots at their rate, commands
that reach the simulated robots, and what happens when a bridge or a commander dies and comes
back."""

import subprocess
import time

import numpy as np
import pytest

import morvik.remote

from conftest import EVENT_BOUND, PROGRAM_DIR, Process, bridge_argv, client_argv, start_bridge, wait_until

A = list(range(3000, 3100))
B = list(range(4000, 4100))


def test_two_bridges_serve_200_robots_at_their_rate_and_commands_reach_the_simulated_robots(processes):
    processes.append(start_bridge(A))
    processes.append(start_bridge(B, "--rate", "25"))  # capped at 10 Hz: 100 robots are served 10 times a second
    with morvik.remote.Swarm(A + B, timeout=EVENT_BOUND) as swarm:
        assert swarm.online().all()
        stations = swarm.base_stations()
        assert sorted(sorted(s["robots"]) for s in stations) == [A, B]
        assert all(s["simulated"] and s["state"] == 0 for s in stations)

        rows = swarm._address_array
        before = swarm._native.samplesColumn(rows).copy()
        start = time.monotonic()
        wait_until(lambda: (swarm._native.samplesColumn(rows) - before).min() >= 20, "20 samples of every robot")
        rate = (swarm._native.samplesColumn(rows) - before).min() / (time.monotonic() - start)
        # 10 Hz each; on a loaded machine a sample may come late, never a whole share of them.
        assert rate >= 5, f"the slowest robot got {rate:.1f} samples/s"

        robot = swarm[4042]
        steps_before = robot.motor_steps
        robot.speed = (60, 60)
        assert robot.wait(timeout=EVENT_BOUND)
        assert robot._n.getLeftSpeed(4042) == 60  # what the bridge's library sends
        # The simulated robot drives: its encoders count up in the states that follow.
        wait_until(lambda: robot.motor_steps[0] > steps_before[0] + 20, "robot 4042's wheels turning")
        others = swarm.motor_steps()[swarm.addresses.index(3042)]
        assert tuple(others) == (0, 0)


def test_a_killed_bridge_is_noticed_within_about_a_second_and_comes_back(processes):
    processes.append(start_bridge(A[:20]))
    second = start_bridge(B[:20])
    processes.append(second)
    with morvik.remote.Swarm(A[:20] + B[:20], timeout=EVENT_BOUND) as swarm:
        assert swarm.online().all()
        second.kill()
        killed = time.monotonic()
        wait_until(lambda: not swarm.online()[20:].any(), "the killed bridge's robots to go")
        noticed = time.monotonic() - killed
        assert noticed < 3.0, f"noticed after {noticed:.2f} s"
        assert swarm.online()[:20].all()
        wait_until(lambda: len(swarm.base_stations()) == 1, "its base station to go")
        # Its robots' ages go on growing from the last report, so a check of the ages notices.
        wait_until(lambda: (swarm.last_reply_age_ms()[20:] >= 1000).all(), "the dead bridge's ages to pass 1 s")
        assert swarm[4003].last_reply_age_ms >= 1000
        assert (swarm.last_reply_age_ms()[:20] < 1000).all()

        again = start_bridge(B[:20])
        processes.append(again)
        assert swarm.wait_online(EVENT_BOUND).all()
        wait_until(lambda: len(swarm.base_stations()) == 2, "its base station to come back")
        robot = swarm[4005]
        robot.speed = (25, -25)
        assert robot.wait(timeout=EVENT_BOUND)
        assert robot._n.getRightSpeed(4005) == -25


def test_robots_of_a_killed_commander_stop_within_the_command_timeout_and_drive_again_for_a_new_one(processes):
    processes.append(start_bridge(A[:12], "--command-timeout", "0.3"))
    driven = A[:6]
    commander = Process(client_argv("command", "40", *map(str, driven)))
    processes.append(commander)
    commander.wait_line("commanding")
    with morvik.remote.Swarm(A[:12], timeout=EVENT_BOUND) as watcher:
        def speeds():
            return np.array([watcher[a]._n.getLeftSpeed(a) for a in driven])

        wait_until(lambda: (speeds() == 40).all(), "the commanded speeds in the state")
        commander.kill()
        killed = time.monotonic()
        wait_until(lambda: watcher.timed_out()[:6].all() and (speeds() == 0).all(), "the robots to stop")
        stopped = time.monotonic() - killed
        # 0.3 s of silence, then the stop goes out and the next state sample (10 Hz) shows it.
        assert stopped < 2.0, f"stopped after {stopped:.2f} s"
        assert not watcher.timed_out()[6:].any(), "robots nobody commanded are not touched"

        again = Process(client_argv("command", "35", *map(str, driven)))
        processes.append(again)
        again.wait_line("commanding")
        wait_until(lambda: (speeds() == 35).all() and not watcher.timed_out()[:6].any(), "the robots to drive again")


def test_the_hardware_build_hands_over_to_the_simulator_build_with_sim(processes):
    bridge = start_bridge([3000, 3001], "--sim", "--domain", "3", program="morvik-dds")
    processes.append(bridge)
    with morvik.remote.Swarm([3000, 3001], domain=3, timeout=EVENT_BOUND) as swarm:
        assert swarm.base_stations()[0]["simulated"]
    assert bridge.stop() == 0


def test_a_robot_nobody_serves_is_said_and_comes_in_when_its_bridge_starts(processes, capfd):
    with morvik.remote.Swarm([3007], timeout=0.2) as swarm:
        assert "no bridge serves robot 3007 yet" in capfd.readouterr().err
        assert not swarm.online()[0]
        assert swarm[3007].state_age is None
        processes.append(start_bridge([3007]))
        assert swarm.wait_online(EVENT_BOUND).all()
        assert swarm[3007].state_age is not None


def test_a_command_given_as_soon_as_the_swarm_is_there_arrives(processes):
    # The start waits until the bridge hears this client's commands, not only until its state
    # arrives: a command written before would reach nobody, silently.
    processes.append(start_bridge([3010], "--command-timeout", "0"))
    with morvik.remote.Swarm([3010], timeout=EVENT_BOUND) as watcher:
        for speed in (11, 22, 33, 44, 55):
            with morvik.remote.Swarm([3010], timeout=EVENT_BOUND) as swarm:
                swarm[3010].speed = (speed, -speed)
                wait_until(lambda: watcher[3010].speed == (speed, -speed), f"speed {speed} at the bridge")


class _Raised(Exception):
    pass


def _raise_inside_with(addresses):
    with pytest.raises(_Raised):
        with morvik.remote.Swarm(addresses, timeout=EVENT_BOUND) as swarm:
            swarm.set_speeds(40, 40)
            assert swarm.wait(timeout=EVENT_BOUND).all()
            raise _Raised()


def _close(addresses):
    swarm = morvik.remote.Swarm(addresses, timeout=EVENT_BOUND)
    swarm.set_speeds(40, 40)
    assert swarm.wait(timeout=EVENT_BOUND).all()
    swarm.close()


def _exit_without_close(addresses):
    script = Process(client_argv("abandon", "40", *map(str, addresses)))
    script.wait_line("delivered")
    assert script.proc.wait(timeout=EVENT_BOUND) == 0


@pytest.mark.parametrize("end", [_raise_inside_with, _close, _exit_without_close])
def test_a_remote_swarm_that_ends_any_way_stops_the_robots_it_commanded_and_no_others(processes, end):
    # No command timeout: only the swarm's own stop can stop its robots.
    processes.append(start_bridge([3020, 3021, 3022], "--command-timeout", "0"))
    with morvik.remote.Swarm([3020, 3021, 3022], timeout=EVENT_BOUND) as watcher:
        watcher[3022].speed = (25, 25)  # commanded by the watcher alone
        assert watcher[3022].wait(timeout=EVENT_BOUND)
        end([3020, 3021])
        wait_until(lambda: (watcher.speeds()[:2] == 0).all(), "the ended swarm's robots to stop")
        assert not watcher.timed_out().any()
        assert watcher[3022].speed == (25, 25)
    # The watcher's own close stopped its robot in turn.
    with morvik.remote.Swarm([3022], timeout=EVENT_BOUND) as after:
        wait_until(lambda: after[3022].speed == (0, 0), "the watcher's robot to stop")


def test_a_second_bridge_for_any_of_the_same_robots_refuses_to_start_naming_them_and_the_first(processes):
    first = start_bridge([3030, 3031, 3032])
    processes.append(first)
    second = Process(bridge_argv([3040, 3032, 3031]))
    processes.append(second)
    line = second.wait_line("morvik-dds: robots")
    assert second.proc.wait(timeout=EVENT_BOUND) == 1
    assert "robots 3032, 3031 are already served" in line or "robots 3031, 3032 are already served" in line, line
    assert f"process {first.proc.pid} on " in line, line
    assert "3040" not in line
    # The first goes on serving every robot of its own.
    with morvik.remote.Swarm([3030, 3031, 3032], timeout=EVENT_BOUND) as swarm:
        assert swarm.online().all()
        assert len(swarm.base_stations()) == 1
        swarm[3031].speed = (10, 10)
        assert swarm[3031].wait(timeout=EVENT_BOUND)


@pytest.mark.parametrize("program", ["morvik-dds", "morvik-dds-sim"])
def test_help_prints_the_usage_and_succeeds(program):
    result = subprocess.run([str(PROGRAM_DIR / program), "--help"], capture_output=True, text=True,
                            timeout=EVENT_BOUND)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("usage: morvik-dds")
    assert "--command-timeout S" in result.stdout and result.stderr == ""
