"""morvik.track on the simulator's camera: the whole loop while robots drive and turn."""

import time

import numpy as np
import pytest

import morvik

track = pytest.importorskip("morvik.track")
if not hasattr(morvik._backend.load("sim"), "morvikTrackOpen"):
    pytest.skip("this build has no camera tracker (OpenCV was not found)", allow_module_level=True)

CORNERS = [(-45, -45), (1045, -45), (-45, 1045), (1045, 1045)]
ADDRESSES = [3000 + i for i in range(8)]


def config(addresses=ADDRESSES):
    return {"dictionary": "5X5_250", "robot_marker_mm": 35, "robot_top_mm": 50,
            "corners": [{"marker": 200 + i, "x_mm": x, "y_mm": y, "size_mm": 60, "height_mm": 50}
                        for i, (x, y) in enumerate(CORNERS)],
            "robots": [{"marker": i, "address": a, "heading_offset_deg": 0} for i, a in enumerate(addresses)]}


def until(condition, what, bound=120.0):
    """Poll ``condition`` until it holds; fail after a generous ``bound`` instead of hanging."""
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"never {what}")
        time.sleep(0.01)


def heading_error(a, b):
    return np.abs((a - b + 180.0) % 360.0 - 180.0)


def fresh_poses(tracker, swarm):
    """Poses from frames taken after every robot stood still."""
    last = [morvik.sim.poses()]

    def still():
        now = morvik.sim.poses()
        same = np.array_equal(now, last[0])
        last[0] = now
        return same

    until(still, "the robots stood still")
    frames = tracker.stats()["frames"]
    assert tracker.wait_frames(frames + 2, timeout=120) >= frames + 2
    return tracker.array(swarm), morvik.sim.poses()


def test_tracked_poses_follow_robots_that_drive_and_turn():
    for i, a in enumerate(ADDRESSES):
        morvik.sim.place(a, 200 + 200 * (i % 4), 300 + 400 * (i // 4), 45.0 * i)
    # Registered in another order than the config's: the arrays follow the swarm.
    with morvik.Swarm(list(reversed(ADDRESSES)), backend="sim") as swarm, \
            track.Tracker(config(), camera="sim", fps=100) as tracker:
        assert tracker.wait_frames(2, timeout=120) >= 2
        tracked, truth = fresh_poses(tracker, swarm)
        assert tracked.shape == (len(ADDRESSES), 4)
        assert np.abs(tracked[:, :2] - truth[:, :2]).max() < 1.5
        assert heading_error(tracked[:, 2], truth[:, 2]).max() < 1.5

        # Half drive ahead, half turn on the spot; the tracker follows while they do.
        for i, a in enumerate(ADDRESSES):
            swarm[a].speed = (40, 40) if i % 2 == 0 else (-30, 30)
        start = truth.copy()
        until(lambda: (np.hypot(*(morvik.sim.poses()[:, :2] - start[:, :2]).T).max() > 40
                       and heading_error(morvik.sim.poses()[:, 2], start[:, 2]).max() > 45),
              "the robots drove and turned")
        moving = tracker.array(swarm)
        assert np.isfinite(moving).all()
        assert tracker.stats()["robots_seen"] == len(ADDRESSES)
        for a in ADDRESSES:
            swarm[a].speed = (0, 0)
        for a in ADDRESSES:
            swarm[a].wait()

        tracked, truth = fresh_poses(tracker, swarm)
        assert np.hypot(*(truth[:, :2] - start[:, :2]).T).max() > 40  # they did move
        assert np.abs(tracked[:, :2] - truth[:, :2]).max() < 1.5
        assert heading_error(tracked[:, 2], truth[:, 2]).max() < 1.5
        assert (tracked[:, 3] < 60).all()

        poses = tracker.poses()
        assert set(poses) == set(ADDRESSES)
        x, y, heading, age = poses[ADDRESSES[0]]
        row = list(swarm.addresses).index(ADDRESSES[0])
        assert (x, y) == pytest.approx(tuple(tracked[row, :2]), abs=2.0)
        stats = tracker.stats()
        assert stats["source"] == "running"
        assert stats["robots_in_table"] == len(ADDRESSES)
        assert stats["corners_seen"] == 4
        assert stats["duplicate_markers"] == 0 and stats["unknown_markers"] == 0


def test_a_robot_not_in_the_config_or_not_seen_has_nans():
    morvik.sim.place(3000, 500, 500, 0)
    with track.Tracker(config([3000, 3001]), camera="sim", fps=100) as tracker:
        assert tracker.wait_frames(1, timeout=120) >= 1
        rows = tracker.array([3001, 3000, 4242])
        assert np.isnan(rows[0]).all() and np.isnan(rows[2]).all()
        assert rows[1, :2] == pytest.approx([500, 500], abs=1.5)
        assert tracker.addresses == (3000, 3001)
        assert set(tracker.poses()) == {3000}


@pytest.mark.parametrize("edit, line", [
    (lambda c: c.update(dictionary="9X9_1"), 'config: unknown dictionary "9X9_1"'),
    (lambda c: c["robots"][1].update(marker=0), "config: marker 0 is both robots[0]'s and robots[1]'s"),
    (lambda c: c.pop("robot_marker_mm"), 'config: missing field "robot_marker_mm"'),
])
def test_a_refused_config_raises_with_the_trackers_line(edit, line):
    bad = config()
    edit(bad)
    with pytest.raises(track.TrackError) as refused:
        track.Tracker(bad, camera="sim")
    assert str(refused.value) == line
    with pytest.raises(ValueError):
        track.Tracker(config(), camera=None)
    # Nothing stayed open: a good config opens now.
    with track.Tracker(config(), camera="sim"):
        pass


def test_a_camera_that_goes_away_is_said_in_the_stats_and_taken_up_again():
    morvik.sim.place(3000, 500, 500, 0)
    with track.Tracker(config([3000]), camera="sim", fps=100) as tracker:
        assert tracker.wait_frames(1, timeout=120) >= 1
        try:
            morvik.sim.set_camera_present(False)
            until(lambda: tracker.stats()["source"] == "lost", "noticed the camera gone")
            age = tracker.poses()[3000][3]
            until(lambda: tracker.poses()[3000][3] > age, "aged the pose")
        finally:
            morvik.sim.set_camera_present(True)
        until(lambda: tracker.stats()["source"] == "running", "took the camera up again")
        frames = tracker.stats()["frames"]
        assert tracker.wait_frames(frames + 1, timeout=120) > frames
        assert tracker.stats()["source_losses"] == 1
