"""Choosing and loading the native module of a backend."""

from __future__ import annotations

import importlib
import os
from types import ModuleType

BACKENDS = ("hardware", "sim")
_ENVIRONMENT = "MORVIK_BACKEND"
_MODULES = {"hardware": "morvik._link_hardware", "sim": "morvik._link_sim"}


def resolve(backend: str | None) -> str:
    """The backend a swarm runs on: ``MORVIK_BACKEND`` when set, else ``backend``, else hardware.

    The environment variable wins so that one script runs unchanged on the simulator and on the
    robots: ``MORVIK_BACKEND=sim python3 experiment.py``.
    """
    chosen = os.environ.get(_ENVIRONMENT) or backend or "hardware"
    if chosen not in BACKENDS:
        source = _ENVIRONMENT if os.environ.get(_ENVIRONMENT) else "backend"
        raise ValueError(f"{source} must be one of {', '.join(BACKENDS)}, not {chosen!r}")
    return chosen


def load(backend: str) -> ModuleType:
    """The native module of ``backend`` (each is one instance of the C library)."""
    return importlib.import_module(_MODULES[backend])
