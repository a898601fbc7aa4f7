"""How a swarm ends and what outlives it: Ctrl-C in its waits, a close from another thread, a pause,
os.fork()."""

import gc
import json
import os
import select
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

import morvik

# Longer than any test may run: a wait that ends is one that was interrupted or cancelled.
FOREVER = 3600.0
# A generous bound on what must happen at once: long enough for a machine with every core busy,
# far shorter than FOREVER.
HANG = 60.0


def start_child(body):
    """A fresh interpreter running ``body`` on the simulator; it prints READY when it is about to block."""
    # Ctrl-C raises KeyboardInterrupt also when this process was started with SIGINT ignored.
    script = ("import morvik, signal, sys\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
              "morvik.sim.reset()\n" + textwrap.dedent(body))
    return subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=dict(os.environ, MORVIK_BACKEND="sim"))


def wait_for_line(child, expected):
    for line in child.stdout:
        if line.strip() == expected:
            return
    pytest.fail(f"the child ended before printing {expected!r}: {child.stderr.read()}")


@pytest.mark.parametrize(
    "blocking_call",
    [
        "swarm[3000].wait(timeout=FOREVER)",
        "swarm.wait(timeout=FOREVER)",
        "swarm.send_message(3000, speed=(10, 10), timeout=FOREVER)",
    ],
)
def test_ctrl_c_interrupts_a_wait_at_once(blocking_call):
    child = start_child(f"""
        FOREVER = {FOREVER}
        morvik.sim.set_robot_absent(3000)  # never answers: only Ctrl-C ends the wait
        with morvik.Swarm([3000], backend="sim") as swarm:
            try:
                print("READY", flush=True)
                {blocking_call}
            except KeyboardInterrupt:
                print("interrupted", flush=True)
                sys.exit(3)
        """)
    try:
        wait_for_line(child, "READY")
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=HANG)
    finally:
        child.kill()
    assert child.returncode == 3, err
    assert "interrupted" in out


@pytest.mark.parametrize(
    "wait, expected",
    [
        (lambda s: s[3000].wait(timeout=FOREVER), False),
        (lambda s: s.wait(timeout=FOREVER).tolist(), [False]),
    ],
    ids=["robot", "swarm"],
)
def test_a_wait_returns_when_another_thread_closes_the_swarm(wait, expected):
    morvik.sim.set_robot_absent(3000)
    swarm = morvik.Swarm([3000], backend="sim")
    results = []
    begun = threading.Event()

    def waiter():
        begun.set()
        try:
            results.append(wait(swarm))
        except RuntimeError as error:  # closed before the wait began
            results.append(str(error))

    thread = threading.Thread(target=waiter)
    thread.start()
    begun.wait()
    swarm.close()
    thread.join(timeout=HANG)
    assert not thread.is_alive()
    assert results in ([expected], ["this Swarm is closed"])


def test_a_wait_begun_after_the_close_returns_at_once():
    swarm = morvik.Swarm([3000], backend="sim")
    native = swarm._native
    swarm.close()
    # The native wait itself, as a thread that checked the swarm just before the close would call it:
    # it must not wait its 71 minutes.
    results = []
    thread = threading.Thread(target=lambda: results.append(native.waitForDelivery(3000, 0xFFFFFFFF)), daemon=True)
    thread.start()
    thread.join(timeout=HANG)
    assert results == [1]


def test_a_swarm_closed_while_paused_leaves_the_next_one_exchanging():
    with morvik.Swarm([3000], backend="sim") as swarm:
        swarm.pause()
    with morvik.Swarm([3000], backend="sim") as swarm:
        swarm[3000].speed = (12, 12)
        assert swarm[3000].wait(timeout=5.0)
        assert swarm.wait(timeout=5.0).all()
        assert morvik.sim.robot(3000)["speed"] == (12, 12)


def in_forked_child(swarm, work):
    """Run ``work(swarm)`` in a child of os.fork() and return what it reports (a JSON-able dict)."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: report, and never return into pytest
        code = 0
        try:
            os.close(reader)
            report = work(swarm)
        except BaseException as error:  # noqa: B036 - anything, as text for the parent
            report, code = {"failure": repr(error)}, 1
        os.write(writer, json.dumps(report).encode())
        os._exit(code)
    os.close(writer)
    try:
        ready, _, _ = select.select([reader], [], [], HANG)
        if not ready:
            os.kill(pid, signal.SIGKILL)
            pytest.fail("the forked child hung")
        data = b""
        while chunk := os.read(reader, 65536):
            data += chunk
    finally:
        os.close(reader)
        os.waitpid(pid, 0)
    return json.loads(data)


def test_fork_closes_the_swarm_in_the_child_and_a_new_one_works_there():
    def child(swarm):
        report = {"running": swarm.running, "state": int(swarm.base_station_state),
                  "running_swarm": morvik.running_swarm() is None}
        for name, use in [("array", swarm.proximity), ("robot", lambda: setattr(swarm[3000], "speed", (1, 1))),
                          ("wait", lambda: swarm[3000].wait(timeout=0.1))]:
            try:
                use()
                report[name] = "no error"
            except RuntimeError as error:
                report[name] = str(error)
        swarm.close()  # harmless: nothing of the parent's is touched
        with morvik.Swarm([3005], backend="sim") as own:
            own[3005].speed = (7, 7)
            report["delivered"] = own[3005].wait(timeout=10.0)
            report["speed"] = morvik.sim.robot(3005)["speed"]
        return report

    with morvik.Swarm([3000, 3001], backend="sim") as swarm:
        swarm[3000].speed = (20, 20)
        assert swarm[3000].wait(timeout=5.0)
        report = in_forked_child(swarm, child)
        assert report.pop("running") is False
        assert report.pop("running_swarm") is True
        assert report.pop("state") == int(morvik.BaseStationState.NOT_OPENED)
        assert report.pop("delivered") is True
        assert report.pop("speed") == [7, 7]
        assert set(report.values()) == {"this Swarm belongs to the process that started it: os.fork() closed it in "
                                        "the child (start a new Swarm there)"}, report
        # The parent goes on with its registration and its commands.
        assert swarm.running and swarm.base_station_state == morvik.BaseStationState.OPEN
        swarm[3001].speed = (9, 9)
        assert swarm.wait(timeout=5.0).all()
        assert [morvik.sim.robot(a)["speed"] for a in (3000, 3001)] == [(20, 20), (9, 9)]


@pytest.mark.parametrize("closing", ["swarm.close()", "pass  # the interpreter's exit closes it"])
def test_the_interpreter_ends_cleanly_with_a_daemon_thread_inside_a_wait(closing):
    child = start_child(f"""
        import threading
        morvik.sim.set_robot_absent(3000)
        swarm = morvik.Swarm([3000], backend="sim")
        begun = threading.Event()

        def wait():
            begun.set()
            swarm[3000].wait(timeout={FOREVER})

        threading.Thread(target=wait, daemon=True).start()
        begun.wait()
        {closing}
        print("READY", flush=True)
        """)
    try:
        out, err = child.communicate(timeout=HANG)
    finally:
        child.kill()
    assert (child.returncode, out.strip()) == (0, "READY"), err


# Each takes the only reference to the swarm, in a list, and ends the swarm its way.
def end_by_with(held):
    with held.pop():
        pass


def end_by_exception(held):
    with pytest.raises(ZeroDivisionError):
        with held.pop():
            1 / 0


def end_by_close(held):
    held.pop().close()


def end_by_close_while_paused(held):
    swarm = held.pop()
    swarm.pause()
    swarm.close()


def end_by_collection(held):
    held.clear()
    gc.collect()  # a Robot refers to its swarm: the pair goes with the cycle collector


@pytest.mark.parametrize("end", [end_by_with, end_by_exception, end_by_close, end_by_close_while_paused,
                                 end_by_collection])
def test_closing_a_swarm_stops_every_robot_first(end):
    addresses = list(range(3000, 3010))  # three packet groups
    held = [morvik.Swarm(addresses, backend="sim")]
    held[0].set_speeds(40, 40)
    held[0][3009].speed = (-30, 25)
    assert held[0].wait(timeout=5.0).all()
    end(held)
    assert morvik.running_swarm() is None
    assert {a: morvik.sim.robot(a)["speed"] for a in addresses} == {a: (0, 0) for a in addresses}


@pytest.mark.parametrize(
    "ending",
    [
        "raise SystemExit(0)  # the end of the script, the swarm never closed",
        "os.kill(os.getpid(), signal.SIGINT); time.sleep(FOREVER)",
    ],
    ids=["interpreter exit", "ctrl-c"],
)
def test_a_script_that_ends_without_closing_stops_its_robots(ending):
    # The report is registered before the package, so it runs after the package's exit handler
    # (handlers run last registered first) and sees what the robots were left with.
    script = textwrap.dedent(f"""
        import atexit, json, os, signal, sys, time
        signal.signal(signal.SIGINT, signal.default_int_handler)
        FOREVER = {FOREVER}
        def speeds():
            print(json.dumps([morvik.sim.robot(a)["speed"] for a in (3000, 3001)]), flush=True)
        atexit.register(speeds)
        import morvik
        morvik.sim.reset()
        swarm = morvik.Swarm([3000, 3001], backend="sim")
        swarm.set_speeds(40, -40)
        assert swarm.wait(timeout=5.0).all()
        speeds()
        {ending}
        """)
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=HANG)
    assert [json.loads(line) for line in child.stdout.split("\n") if line] == [[[40, -40]] * 2, [[0, 0]] * 2], \
        child.stderr


def test_a_close_on_a_slow_link_still_stops_every_robot():
    # 20 ms per exchange: one rotation of 25 packet groups takes half a second, more than the
    # 200 ms plus 25 x 4 ms a close would give the stops at the usual pace.
    morvik.sim.set_latency(0.020)
    addresses = list(range(3000, 3100))
    swarm = morvik.Swarm(addresses, backend="sim")
    swarm.set_speeds(25, 25)
    assert swarm.wait(timeout=HANG).all()
    swarm.close()
    assert sorted({morvik.sim.robot(a)["speed"] for a in addresses}) == [(0, 0)]
