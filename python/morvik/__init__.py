"""Command and watch a swarm of small two-wheeled robots through a USB radio base station.

>>> import morvik
>>> with morvik.Swarm([3000, 3001, 3002], backend="sim") as swarm:
...     robot = swarm[3000]
...     robot.speed = (30, 30)
...     robot.wait(timeout=0.2)
...     swarm.proximity()          # (3, 8) int32, rows in registration order

:class:`Swarm` runs the library's communication thread for up to 100 robots; :class:`Robot` is one
of them. :meth:`Swarm.record` records every exchange, :func:`read_recording` reads a recording
into pandas DataFrames. ``morvik.sim`` controls the simulated base station. The backend is ``"hardware"`` unless
the ``backend`` argument or the environment variable ``MORVIK_BACKEND`` says ``"sim"``.
"""

from . import sim
from ._backend import BACKENDS
from ._version import __version__
from .recording import RecordingError, read_recording
from .robot import Robot
from .swarm import MAX_ROBOTS, BaseStationState, Recorder, Swarm, running_swarm
from .swarm_arrays import SwarmSubset

__all__ = ["BACKENDS", "BaseStationState", "MAX_ROBOTS", "Recorder", "RecordingError", "Robot", "Swarm", "SwarmSubset",
           "read_recording", "running_swarm", "sim"]
