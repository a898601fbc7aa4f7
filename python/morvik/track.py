"""Where every robot is, from an overhead camera and a fiducial marker on each robot.

>>> import morvik, morvik.track
>>> with morvik.Swarm([3000, 3001], backend="sim") as swarm, \\
...         morvik.track.Tracker("arena.json", camera="sim") as tracker:
...     tracker.wait_frames(1)
...     tracker.poses()           # {3000: (x_mm, y_mm, heading_deg, age_s), ...}
...     tracker.array(swarm)      # (2, 4) float64, rows in the swarm's order

The config (a file name or a dict) names the marker dictionary, the corner markers that tie the
image to the arena and each robot's marker: see ``morvik-track --help`` and ``morvik-track.h``.
Poses are in the arena's millimetres, y up seen from above, headings in degrees counter-clockwise
from +x. ``camera="sim"`` films the simulator's arena (the ``"sim"`` backend's, where a sim Swarm
runs); ``camera="/dev/video0"`` a V4L2 camera; ``video=`` a video file, frame by frame. One tracker
per process.
"""

from __future__ import annotations

import json
import math
import os
from typing import Dict, Iterable, Optional, Tuple, Union

import numpy as np

from . import _backend
from . import swarm as _swarm

SOURCE_STATES = {0: "caller", 1: "running", 2: "lost", 3: "ended", 4: "ended_early"}
"""The words of ``stats()["source"]``."""


class TrackError(RuntimeError):
    """The tracker could not open: a refused config, or a camera or video that cannot be read."""


class Tracker:
    """The camera tracker, from ``Tracker(...)`` until :meth:`close` (or the ``with`` block's end).

    :param config: the config file's path, or the config itself as a dict.
    :param camera: ``"sim"``, a V4L2 device such as ``"/dev/video0"``, or None with ``video``.
    :param video: a video file, when ``camera`` is None.
    :param width, height, fps: what to ask the camera for (0: its own; sim: 1920x1080 at 30).
    :param threads: threads for the detection (0: all cores).
    :raises TrackError: with the tracker's one line saying what was wrong.
    :raises ValueError: for neither or both of ``camera`` and ``video``.
    """

    def __init__(self, config: Union[str, os.PathLike, dict], camera: Optional[str] = "sim",
                 video: Optional[Union[str, os.PathLike]] = None, *, width: int = 0, height: int = 0,
                 fps: float = 0.0, threads: int = 0):
        if video is not None and camera == "sim":
            camera = None  # a video given alone: the default camera does not apply
        if (camera is None) == (video is None):
            raise ValueError("give one source: camera or video")
        # The simulator's camera lives in the simulator's module; a real camera or a video in the
        # backend the running swarm uses (or that MORVIK_BACKEND names).
        running = _swarm.running_swarm()
        backend = "sim" if camera == "sim" else (running.backend if running is not None else _backend.resolve(None))
        self._native = _backend.load(backend)
        if isinstance(config, dict):
            path, text = None, json.dumps(config)
        else:
            path, text = os.fspath(config), None
        rc, error = self._native.morvikTrackOpen(path, text, camera, None if video is None else os.fspath(video),
                                                 int(width), int(height), float(fps), int(threads))
        if rc != 0:
            raise TrackError(error)
        self._open = True

    def close(self) -> None:
        """Stop tracking and close the camera or video; the poses are gone. Safe to call twice."""
        if getattr(self, "_open", False):
            self._open = False
            self._native.morvikTrackClose()

    def __enter__(self) -> "Tracker":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        self.close()

    def _check_open(self) -> None:
        if not self._open:
            raise RuntimeError("the tracker is closed")

    @property
    def addresses(self) -> Tuple[int, ...]:
        """The config's robots, in the config's order."""
        self._check_open()
        return tuple(self._native.morvikTrackGetAddresses())

    def poses(self) -> Dict[int, Tuple[float, float, float, float]]:
        """``{address: (x_mm, y_mm, heading_deg, age_s)}`` for every robot seen so far; the age is
        how long ago the frame of its pose was taken."""
        self._check_open()
        out = {}
        for address in self._native.morvikTrackGetAddresses():
            rc, x, y, heading, age_us = self._native.morvikTrackGetPose(address)
            if rc == 0:
                out[address] = (x, y, heading, age_us / 1e6)
        return out

    def array(self, addresses: Optional[Union[Iterable[int], "_swarm.Swarm"]] = None) -> np.ndarray:
        """Poses as a float64 array (N, 4): ``x_mm, y_mm, heading_deg, age_s``.

        Rows follow ``addresses`` (a Swarm gives its registration order); by default the running
        swarm's order, or the config's when no swarm runs. NaNs for a robot not seen yet or not in
        the config."""
        self._check_open()
        if addresses is None:
            addresses = _swarm.running_swarm() or self._native.morvikTrackGetAddresses()
        if isinstance(addresses, _swarm.Swarm):
            addresses = addresses.addresses
        return self._native.morvikTrackPoseArray([int(a) for a in addresses])

    def stats(self) -> dict:
        """Counters since the tracker opened and the newest frame's figures: ``frames``,
        ``frames_per_s``, ``robots_seen`` of ``robots_in_table``, ``corners_seen``,
        ``unknown_markers`` and ``duplicate_markers`` (sums) with their ``last_`` frame's,
        ``frames_without_corners``, ``jumps_held``, ``source_losses``, and ``source``: one of
        ``SOURCE_STATES``' words."""
        self._check_open()
        s = self._native.morvikTrackGetStats()
        if s is None:
            raise RuntimeError("the tracker is closed")
        s["source"] = SOURCE_STATES.get(s.pop("source_state"), "unknown")
        return s

    def wait_frames(self, frames: int, timeout: Optional[float] = None) -> int:
        """Wait until ``frames`` frames have been tracked in all (or the video ended, or
        ``timeout`` seconds passed); the number tracked by then."""
        self._check_open()
        if timeout is not None and (math.isnan(timeout) or timeout < 0):
            raise ValueError(f"timeout must be 0 or more seconds, not {timeout}")
        timeout_ms = -1 if timeout is None else int(min(timeout * 1000.0, 2**31 - 1))
        return int(self._native.morvikTrackWaitFrames(int(frames), timeout_ms))


__all__ = ["SOURCE_STATES", "TrackError", "Tracker"]
