"""morvik.recording.read_recording and examples/python/plot_recording.py on recordings that the
library makes on the simulator (the record-swarm example), checked against morvik-export, which
decodes with the library's own code."""

import io
import os
import random
import subprocess
import sys

from pathlib import Path

import pandas as pd
import pytest

import morvik.recording
from morvik.recording import FIELD_COLUMNS, RECORD_SIZE, RecordingError, read_recording


def program(variable, *in_build_tree):
    """The program the environment names, else the one in the build tree that holds the package."""
    if variable in os.environ:
        return os.environ[variable]
    build = Path(morvik.recording.__file__).resolve().parents[2]   # <build>/python/morvik/recording.py
    return str(build.joinpath(*in_build_tree))


RECORD_SWARM = program("MORVIK_RECORD_SWARM", "examples", "record-swarm-sim")
EXPORT = program("MORVIK_EXPORT", "tools", "export", "morvik-export")
PLOT = str(Path(__file__).resolve().parents[2] / "examples" / "python" / "plot_recording.py")


@pytest.fixture(scope="module")
def swarm_recording(tmp_path_factory):
    path = tmp_path_factory.mktemp("rec") / "swarm.rec"
    subprocess.run([RECORD_SWARM, str(path), "--robots", "10", "--seconds", "3", "--reply-loss", "0.2"],
                   check=True, capture_output=True, timeout=60)
    return path


def exported_csv(path):
    out = subprocess.run([EXPORT, str(path), "--csv", "-"], check=True, capture_output=True, timeout=60)
    return pd.read_csv(io.BytesIO(out.stdout), dtype={"command": str}, keep_default_na=True)


def test_replies_and_commands_equal_what_morvik_export_decodes(swarm_recording):
    rec = read_recording(swarm_recording)
    replies, commands = rec
    csv = exported_csv(swarm_recording)

    expected = csv[csv.row == "reply"].reset_index(drop=True)
    assert len(replies) == len(expected) > 500
    for column in ["time_us", "exchange", "group", "address", "kind"]:
        assert replies[column].tolist() == expected[column].astype("int64").tolist(), column
    for column in FIELD_COLUMNS:
        ours = replies[column].astype("float64").fillna(-99999).tolist()
        theirs = expected[column].astype("float64").fillna(-99999).tolist()
        assert ours == theirs, column
    assert set(replies.kind) == {3, 4, 5, 6, 7}

    sent = csv[csv.row == "command"].reset_index(drop=True)
    assert len(commands) == len(sent)
    assert [c.hex() for c in commands.command] == sent.command.tolist()
    assert commands.send_result.tolist() == sent.send_result.astype("int64").tolist()
    assert commands.received_bytes.tolist() == sent.received_bytes.astype("int64").tolist()
    assert set(commands.received_bytes) == {64}
    assert commands.exchange.tolist() == list(range(len(commands)))

    # Ten robots registered by the example: each robot's replies with data are its link rows that
    # replied, and about a fifth of its slots were lost.
    assert rec.robots == [] and rec.registrations.addresses.iloc[-1] == list(range(3000, 3010))
    per_robot = rec.links.groupby("address").replied.agg(["sum", "mean"])
    assert per_robot.index.tolist() == list(range(3000, 3010))
    assert per_robot["sum"].tolist() == replies.groupby("address").size().tolist()
    assert per_robot["mean"].between(0.7, 0.9).all()
    assert rec.closed and rec.torn_bytes == 0 and rec.damaged_records == 0 and rec.dropped == 0
    assert rec.start_time.tz is not None


def test_a_file_cut_anywhere_reads_what_was_written_whole_before_the_cut(swarm_recording, tmp_path):
    data = swarm_recording.read_bytes()
    whole = read_recording(swarm_recording)
    header = 36 + 4 * len(whole.robots) + 4
    cuts = list(range(0, header + RECORD_SIZE + 1))   # every byte of the header and the first record
    cuts += random.Random(5).sample(range(header, len(data) + 1), 60) + [len(data) - 1, len(data)]
    cut = tmp_path / "cut.rec"
    for size in cuts:
        cut.write_bytes(data[:size])
        rec = read_recording(cut)                           # never raises
        records = 0 if size < header else (size - header) // RECORD_SIZE
        assert rec.header_complete == (size >= header), size
        assert not rec.closed or size == len(data), size
        # Exchanges, the registration and, last, the end mark: as many exchanges as records of type 1.
        exchanges = sum(1 for n in range(records) if data[header + n * RECORD_SIZE] == 1)
        assert len(rec.commands) == exchanges, size
        assert rec.torn_bytes == (size if size < header else (size - header) % RECORD_SIZE), size
        assert rec.commands.command.tolist() == whole.commands.command.tolist()[:len(rec.commands)]


def test_a_damaged_record_is_skipped(swarm_recording, tmp_path):
    data = bytearray(swarm_recording.read_bytes())
    whole = read_recording(swarm_recording)
    header = 36 + 4 * len(whole.robots) + 4
    record = next(n for n in range(5, 20) if data[header + n * RECORD_SIZE] == 1)   # an exchange
    number = int.from_bytes(data[header + record * RECORD_SIZE + 24:][:4], "little")
    data[header + record * RECORD_SIZE + 40] ^= 0x10
    damaged = tmp_path / "damaged.rec"
    damaged.write_bytes(bytes(data))
    rec = read_recording(damaged)
    assert rec.damaged_records == 1
    assert len(rec.commands) == len(whole.commands) - 1
    assert number in whole.commands.exchange.tolist() and number not in rec.commands.exchange.tolist()


@pytest.mark.parametrize("content, message", [
    (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", "not a morvik-link recording (unknown header)"),
    (b"time_us,address\n0,3000\n", "not a morvik-link recording (unknown header)"),
    (b"MORVIKRC\x02\x00" + bytes(40), "recording format version 2, this reader knows version 1"),
])
def test_a_file_that_is_not_ours_is_refused_with_a_clear_message(tmp_path, content, message):
    path = tmp_path / "foreign.bin"
    path.write_bytes(content)
    with pytest.raises(RecordingError) as error:
        read_recording(path)
    assert str(error.value) == f"{path}: {message}"


CRAFTED = Path(__file__).resolve().parents[2] / "tools" / "export" / "tests" / "crafted"


def export_summary_and_csv(path):
    """morvik-export's exit status, summary (standard error with --csv -) and CSV rows."""
    out = subprocess.run([EXPORT, str(path), "--csv", "-"], capture_output=True, timeout=60)
    if out.returncode != 0:
        return out.returncode, out.stderr.decode(), None
    return 0, out.stderr.decode(), pd.read_csv(io.BytesIO(out.stdout), dtype={"command": str})


@pytest.mark.parametrize("crafted", sorted(CRAFTED.glob("*.rec")), ids=lambda p: p.name)
def test_both_readers_give_the_same_rows_for_every_crafted_file(crafted):
    """The crafted files have right checksums over wrong fields: both readers skip the same records."""
    status, summary, csv = export_summary_and_csv(crafted)
    if status != 0:
        with pytest.raises(RecordingError) as error:
            read_recording(crafted)
        assert summary == f"morvik-export: {error.value}\n"
        return
    rec = read_recording(crafted)
    damaged = [line.split()[1] for line in summary.splitlines() if line.strip().startswith("damaged")]
    assert rec.damaged_records == (int(damaged[0]) if damaged else 0)
    assert rec.closed == ("closed by stopRecording" in summary)

    sent = csv[csv.row == "command"].reset_index(drop=True)
    assert rec.commands.command.map(bytes.hex).tolist() == sent.command.tolist()
    for column in ["time_us", "exchange", "group", "send_result", "receive_result", "received_bytes"]:
        assert rec.commands[column].tolist() == sent[column].astype("int64").tolist(), column

    expected = csv[csv.row == "reply"].reset_index(drop=True)
    assert len(rec.replies) == len(expected)
    for column in ["time_us", "exchange", "group", "address", "kind"] + FIELD_COLUMNS:
        ours = rec.replies[column].astype("float64").fillna(-99999).tolist()
        theirs = expected[column].astype("float64").fillna(-99999).tolist()
        assert ours == theirs, column

    gaps = csv[csv.row == "gap"].reset_index(drop=True)
    assert rec.gaps.time_us.tolist() == gaps.time_us.astype("int64").tolist()
    assert rec.gaps.dropped.tolist() == gaps.dropped.astype("int64").tolist()

    timeouts = csv[csv.row == "timeout"].reset_index(drop=True)
    assert rec.timeouts.time_us.tolist() == timeouts.time_us.astype("int64").tolist()
    assert rec.timeouts.address.tolist() == timeouts.address.astype("int64").tolist()

    def counted(label):
        lines = [line.strip() for line in summary.splitlines() if line.strip().startswith(label)]
        return int(lines[0][len(label):].split()[0]) if lines else 0
    assert len(rec.tracked_poses) == counted("tracked poses")
    assert len(rec.true_poses) == counted("true poses")


def test_poses_and_timeouts_read_with_their_values():
    rec = read_recording(CRAFTED / "poses-and-timeouts.rec")
    tracked = rec.tracked_poses
    assert tracked.address.tolist() == list(range(3000, 3007)) + [3001]
    assert tracked.x_mm.tolist() == [10.0 * n for n in range(7)] + [1.5]
    assert tracked.age_us.tolist() == [100 * n for n in range(7)] + [7]
    assert (tracked.time_us == 8000).all()
    assert rec.true_poses[["address", "x_mm", "y_mm", "heading_deg"]].values.tolist() == [
        [3000, 500.0, 600.0, 45.0], [3001, 700.0, 800.0, -45.0]]
    assert rec.timeouts[["time_us", "address", "robot_index"]].values.tolist() == [[8000, 3001, 1], [16000, 3005, 5]]
    assert rec.poses_dropped == 3


def test_the_plot_script_draws_the_three_panels(swarm_recording, tmp_path):
    import matplotlib.image

    out = tmp_path / "plot.png"
    done = subprocess.run([sys.executable, PLOT, str(swarm_recording), str(out)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    height, width = matplotlib.image.imread(str(out)).shape[:2]
    assert (width, height) == (1600, 520)

    refused = subprocess.run([sys.executable, PLOT, str(tmp_path / "missing.rec"), str(out)],
                             capture_output=True, text=True, timeout=120)
    assert refused.returncode == 1
    assert "No such file or directory" in refused.stderr
