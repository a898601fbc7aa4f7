"""Each test starts from a clean simulator and without a backend forced from outside."""

import pytest

import morvik


@pytest.fixture(autouse=True)
def clean_simulator(monkeypatch):
    monkeypatch.delenv("MORVIK_BACKEND", raising=False)
    morvik.sim.reset()
    yield
    running = morvik.running_swarm()
    if running is not None:
        running.close()


@pytest.fixture
def fast_world():
    """A world that moves 20 ms per command packet, five times real time, repeatably."""
    morvik.sim.set_fixed_time_step(0.020)
