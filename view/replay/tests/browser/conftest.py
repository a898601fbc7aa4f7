"""The recording every replay test plays back (made once per session)."""
import pytest

from test_replay_page import make_recording


@pytest.fixture(scope="session")
def recording(tmp_path_factory):
    path = tmp_path_factory.mktemp("replay") / "circles.rec"
    make_recording(path)
    return str(path)
