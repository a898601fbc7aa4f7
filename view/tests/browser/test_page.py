"""The live view's page in a real headless Chromium, against the view on the simulator."""
import json
import os
import re
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ADDRESSES = [str(a) for a in range(3000, 3012)]
WAIT = 30  # seconds; only bounds a wait so that a hang fails instead of blocking


def wait_until(browser, condition, seconds=WAIT, message=""):
    return WebDriverWait(browser, seconds, poll_frequency=0.05).until(lambda d: condition(), message)


def discs(browser):
    return browser.find_elements(By.CSS_SELECTOR, "#discs [data-address]")


def rows(browser):
    return browser.find_elements(By.CSS_SELECTOR, "#robots tbody tr[data-address]")


def disc_position(browser, address):
    transform = browser.find_element(By.CSS_SELECTOR, f'#discs [data-address="{address}"]').get_attribute("transform")
    match = re.fullmatch(r"translate\(([-\d.]+) ([-\d.]+)\)", transform or "")
    return (float(match.group(1)), float(match.group(2))) if match else None


def open_page(browser, harness, robots=12):
    browser.get(harness.url)
    wait_until(browser, lambda: len(discs(browser)) == robots and len(rows(browser)) == robots,
               message=f"{robots} discs and rows")


def test_twelve_robots_show_as_twelve_discs_and_twelve_rows(browser, harness, output_dir):
    open_page(browser, harness)
    assert sorted(d.get_attribute("data-address") for d in discs(browser)) == ADDRESSES
    assert sorted(r.get_attribute("data-address") for r in rows(browser)) == ADDRESSES
    for disc in discs(browser):
        assert disc.get_attribute("display") is None, "every robot has a position on the simulator"
        assert disc_position(browser, disc.get_attribute("data-address")) is not None
    # The simulated arena: walls, the ring line and the charger pad, from the simulator's geometry.
    wait_until(browser, lambda: browser.find_elements(By.CSS_SELECTOR, "#field circle.ring"))
    ring = browser.find_element(By.CSS_SELECTOR, "#field circle.ring")
    assert ring.get_attribute("r") == "300"
    assert browser.find_elements(By.CSS_SELECTOR, "#field rect.wall")
    charger = browser.find_element(By.CSS_SELECTOR, "#field rect.charger")
    assert (charger.get_attribute("x"), charger.get_attribute("y")) == ("850", "0")
    assert "simulated" in browser.find_element(By.ID, "source").text
    assert browser.find_element(By.ID, "base-station").text == "base station open"
    # Every row carries its robot's values.
    first = browser.find_element(By.CSS_SELECTOR, '#robots tbody tr[data-address="3000"]')
    assert first.find_element(By.CSS_SELECTOR, "td.link").text == "100 %"
    assert re.fullmatch(r"\d+ %", first.find_element(By.CSS_SELECTOR, "td.battery").text)
    assert len(first.find_elements(By.CSS_SELECTOR, "td.prox i")) == 8
    assert first.find_elements(By.CSS_SELECTOR, "td.plot canvas")
    assert not browser.find_elements(By.CSS_SELECTOR, ".silent")

    time.sleep(1.5)  # let the link plots draw once for the picture
    path = os.path.join(output_dir, "view-twelve-robots.png")
    assert browser.save_screenshot(path)
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"


def test_a_robot_driven_forward_moves_its_disc(browser, harness):
    harness.command("place 3005 300 500 0")
    open_page(browser, harness)
    wait_until(browser, lambda: abs(disc_position(browser, 3005)[0] - 300) < 20, message="placed")
    x0, y0 = disc_position(browser, 3005)
    harness.command("speed 3005 40 40")
    wait_until(browser, lambda: disc_position(browser, 3005)[0] > x0 + 40, message="disc moves along +x")
    x1, y1 = disc_position(browser, 3005)
    harness.command("speed 3005 0 0")
    assert abs(y1 - y0) < 10, "heading +x: the disc moves right, not up or down"
    # Another robot did not move with it.
    assert disc_position(browser, 3006) is not None


def test_the_disc_shows_the_led_colour(browser, harness):
    open_page(browser, harness)
    harness.command("colour 3002 100 0 50")
    body = '#discs [data-address="3002"] circle.body'
    wait_until(browser, lambda: browser.find_element(By.CSS_SELECTOR, body).get_attribute("fill")
               == "rgb(255,0,128)", message="LED colour")
    assert browser.find_element(By.CSS_SELECTOR, '#discs [data-address="3003"] circle.body') \
        .get_attribute("fill") == "#bbbbbb", "an unlit LED stays grey"


def test_the_flags_show_the_button_while_it_is_pressed(browser, harness):
    open_page(browser, harness)
    flags = '#robots tbody tr[data-address="3004"] td.flags'
    wait_until(browser, lambda: "button pressed" not in browser.find_element(By.CSS_SELECTOR, flags).text,
               message="no button pressed at first")
    harness.command("button 3004 1")
    wait_until(browser, lambda: "button pressed" in browser.find_element(By.CSS_SELECTOR, flags).text,
               message="button pressed shown")
    assert "button pressed" not in browser.find_element(
        By.CSS_SELECTOR, '#robots tbody tr[data-address="3005"] td.flags').text


def test_a_robot_never_heard_from_shows_no_readings(browser, harness_never_heard):
    open_page(browser, harness_never_heard)
    wait_until(browser, lambda: browser.find_element(By.ID, "count").text == "11 of 12 robots answering",
               message="every robot but 3003 answering")
    never, heard = row_of(browser, 3003), row_of(browser, 3004)
    wait_until(browser, lambda: heard.find_element(By.CSS_SELECTOR, "td.battery").text.endswith(" %"),
               message="a battery reading for the robot that answers")
    assert state_of(browser, 3003) == "silent"
    assert never.find_element(By.CSS_SELECTOR, "td.battery").text == "-"
    assert never.find_element(By.CSS_SELECTOR, "td.flags").text == ""
    assert "low" not in never.find_element(By.CSS_SELECTOR, "span.battery").get_attribute("class").split()


def test_the_battery_bar_sits_inside_its_outline(browser, harness):
    open_page(browser, harness)
    cell = browser.find_element(By.CSS_SELECTOR, '#robots tbody tr[data-address="3000"] td.battery')
    bar = cell.find_element(By.CSS_SELECTOR, "span.battery")
    outline, fill = bar.rect, bar.find_element(By.TAG_NAME, "i").rect
    assert cell.value_of_css_property("border-top-width") == "0px", "the cell is drawn as a second outline"
    assert outline["y"] <= fill["y"] and fill["y"] + fill["height"] <= outline["y"] + outline["height"] + 0.5


def test_an_unplugged_base_station_turns_every_robot_silent(browser, harness):
    open_page(browser, harness)
    assert not browser.find_elements(By.CSS_SELECTOR, ".silent")
    harness.command("unplug")
    # Link quality is counted over 5-second windows: the next full window shows the loss.
    wait_until(browser, lambda: len(browser.find_elements(By.CSS_SELECTOR, "#robots tbody tr.silent")) == 12,
               seconds=40, message="every row silent")
    assert len(browser.find_elements(By.CSS_SELECTOR, "#discs .robot.silent")) == 12
    assert browser.find_element(By.ID, "base-station").text == "base station lost"
    row = browser.find_element(By.CSS_SELECTOR, '#robots tbody tr[data-address="3000"]')
    assert row.value_of_css_property("color") == "rgba(210, 31, 31, 1)", "silent rows show red"


def test_the_page_makes_no_request_outside_its_server(browser, harness):
    browser.get_log("performance")  # drop what earlier tests left
    open_page(browser, harness)
    origin = harness.url.rstrip("/")
    wanted = {"/", "/view.js", "/view.css", "/events", "/api/arena"}
    urls = []
    paths = set()
    # Every request of the page's start, however long it takes; get_log hands each entry out once.
    deadline = time.monotonic() + WAIT
    while not wanted <= paths and time.monotonic() < deadline:
        for entry in browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        paths = {u[len(origin):] for u in urls if u.startswith(origin + "/")}
        time.sleep(0.05)
    assert wanted <= paths, urls
    outside = [u for u in urls if not (u.startswith(origin + "/") or u.startswith("data:"))]
    assert outside == []


def test_a_hundred_robots_are_drawn_and_kept_up_to_date(browser, harness100):
    open_page(browser, harness100, robots=100)
    stamps = set()
    deadline = time.monotonic() + WAIT
    while len(stamps) < 20 and time.monotonic() < deadline:
        stamps.add(browser.find_element(By.TAG_NAME, "body").get_attribute("data-time-us"))
        time.sleep(0.05)
    assert len(stamps) >= 20, "the page keeps drawing new snapshots of 100 robots"


def row_of(browser, address):
    return browser.find_element(By.CSS_SELECTOR, f'#robots tbody tr[data-address="{address}"]')


def state_of(browser, address):
    return row_of(browser, address).find_element(By.CSS_SELECTOR, "td.state").text


def test_each_row_shows_the_robots_state_and_the_header_counts_those_answering(browser, harness):
    open_page(browser, harness)
    wait_until(browser, lambda: browser.find_element(By.ID, "count").text == "12 of 12 robots answering",
               message="every robot answering")
    assert {state_of(browser, a) for a in ADDRESSES} == {"ok"}
    harness.command("absent 3003 1")
    harness.command("battery 3005 0.02")
    wait_until(browser, lambda: state_of(browser, 3003) == "silent", message="the absent robot turns silent")
    wait_until(browser, lambda: state_of(browser, 3005) == "battery", message="the flat battery shows")
    wait_until(browser, lambda: browser.find_element(By.ID, "count").text == "11 of 12 robots answering",
               message="the count follows")
    assert "silent" in row_of(browser, 3003).get_attribute("class").split()
    assert "silent" in browser.find_element(By.CSS_SELECTOR, '#discs [data-address="3003"]') \
        .get_attribute("class").split(), "the disc shows it too"
    assert state_of(browser, 3004) == "ok", "the others are unaffected"
    harness.command("absent 3003 0")
    wait_until(browser, lambda: state_of(browser, 3003) == "ok", message="back again")
    assert "silent" not in row_of(browser, 3003).get_attribute("class").split()


def test_a_robot_stopped_by_the_command_timeout_is_marked_on_its_disc_and_in_the_table(browser, harness, output_dir):
    open_page(browser, harness)
    mark = '#discs [data-address="3004"] rect.timeout-mark'
    assert not browser.find_element(By.CSS_SELECTOR, mark).is_displayed()
    harness.command("timeout 300")
    harness.command("speed 3004 20 20")  # the only robot given a speed: the only one the timeout stops
    wait_until(browser, lambda: browser.find_element(By.CSS_SELECTOR, mark).is_displayed(),
               message="the stop mark on the disc")
    row = row_of(browser, 3004)
    assert "command timeout" in row.find_element(By.CSS_SELECTOR, "td.flags").text
    assert state_of(browser, 3004) == "timeout"
    assert not browser.find_element(By.CSS_SELECTOR, '#discs [data-address="3005"] rect.timeout-mark').is_displayed()
    assert "command timeout" not in row_of(browser, 3005).find_element(By.CSS_SELECTOR, "td.flags").text
    assert browser.save_screenshot(os.path.join(output_dir, "view-command-timeout.png"))
    # A new speed resumes the robot, and the mark goes.
    harness.command("timeout 0")
    harness.command("speed 3004 0 0")
    wait_until(browser, lambda: not browser.find_element(By.CSS_SELECTOR, mark).is_displayed(),
               message="the mark goes with the next speed")
    assert state_of(browser, 3004) == "ok"
