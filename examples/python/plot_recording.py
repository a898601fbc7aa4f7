#!/usr/bin/env python3
"""Draw a recording: each robot's odometry path, its link quality and its battery over time.

    plot_recording.py FILE OUT.png [--window SECONDS]

FILE is a recording made with startRecording() (for example by the record-swarm example). Link
quality is the share of the robot's own exchanges whose reply carried data, in windows of
--window seconds (default 2). Needs matplotlib and pandas (Debian: python3-matplotlib,
python3-pandas); draws without a display.
"""

import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

try:
    from morvik.recording import RecordingError, read_recording
except ImportError:  # run from a source tree without the package installed
    import os
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
    from morvik.recording import RecordingError, read_recording  # noqa: E402


def link_quality(links, window_us):
    """Per robot and window: percent of its exchanges with data, at the window's middle (seconds)."""
    # Only whole windows: a last, partial one would rest on a handful of exchanges.
    whole = links[links.time_us < links.time_us.max() // window_us * window_us]
    windows = whole.assign(window=whole.time_us // window_us)
    share = windows.groupby(["address", "window"])["replied"].mean() * 100.0
    return share.reset_index().assign(time_s=lambda f: (f.window + 0.5) * window_us / 1e6)


def plot(recording, out, window_s):
    replies = recording.replies
    fig, (paths, quality, battery) = plt.subplots(1, 3, figsize=(16, 5.2))
    addresses = sorted(set(recording.links.address) | set(replies.address))
    colours = plt.get_cmap("tab20" if len(addresses) > 10 else "tab10")
    colour = {a: colours(n % colours.N) for n, a in enumerate(addresses)}

    odometry = replies[replies.kind == 7]
    for address, rows in odometry.groupby("address"):
        paths.plot(rows.odom_xpos_mm, rows.odom_ypos_mm, color=colour[address], lw=1.2, label=str(address))
        paths.plot(rows.odom_xpos_mm.iloc[-1], rows.odom_ypos_mm.iloc[-1], "o", color=colour[address], ms=4)
    paths.set_title("odometry path (each robot from its own start)")
    paths.set_xlabel("x (mm)")
    paths.set_ylabel("y (mm)")
    paths.set_aspect("equal", adjustable="datalim")
    paths.grid(alpha=0.3)

    for address, rows in link_quality(recording.links, int(window_s * 1e6)).groupby("address"):
        quality.plot(rows.time_s, rows.replied, color=colour[address], lw=1.2, label=str(address))
    quality.set_title(f"link quality ({window_s:g} s windows)")
    quality.set_xlabel("time (s)")
    quality.set_ylabel("replies with data (% of its exchanges)")
    quality.set_ylim(0, 105)
    quality.grid(alpha=0.3)

    power = replies[replies.kind == 6]
    for address, rows in power.groupby("address"):
        # A running mean over ten readings: the measurement jitters by a count or two.
        smooth = rows.battery_adc.astype("float64").rolling(10, min_periods=1).mean()
        battery.plot(rows.time_us / 1e6, smooth, color=colour[address], lw=1.2, label=str(address))
    battery.set_title("battery (running mean of 10 readings)")
    battery.set_xlabel("time (s)")
    battery.set_ylabel("battery (ADC counts)")
    battery.grid(alpha=0.3)

    if 0 < len(addresses) <= 20:
        paths.legend(fontsize=7, ncol=2, title="robot", title_fontsize=7)
    start = recording.start_time
    fig.suptitle(f"{recording.path}: {len(addresses)} robots, {len(recording.commands)} exchanges"
                 + (f", started {start:%Y-%m-%d %H:%M:%S} UTC" if start is not None else ""))
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Draw a morvik-link recording.")
    parser.add_argument("file", help="the recording")
    parser.add_argument("out", help="the picture to write (PNG)")
    parser.add_argument("--window", type=float, default=2.0, help="link quality window in seconds")
    args = parser.parse_args(argv)
    try:
        recording = read_recording(args.file)
    except (RecordingError, OSError) as error:
        print(f"plot_recording.py: {error}", file=sys.stderr)
        return 1
    plot(recording, args.out, args.window)
    print(f"plot_recording.py: {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
