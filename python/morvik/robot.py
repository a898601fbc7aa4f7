"""One robot of a running swarm."""

from __future__ import annotations

from typing import Callable, Optional, Tuple

import numpy as np

from . import _header
from ._checks import LED_RANGE, SPEED_RANGE, check_pair, check_range, timeout_us


class Robot:
    """One registered robot of a :class:`Swarm`, named by its radio address.

    Setting a property stores a standing command that the communication thread sends in every
    exchange of the robot's packet group; reading a sensor property returns what the robot last
    reported and never waits for the radio. Use :meth:`wait` to know a command has arrived.
    Obtain robots with ``swarm[address]``; a Robot stays bound to its swarm and raises
    ``KeyError`` once its address is no longer registered, ``RuntimeError`` once the swarm stopped.
    """

    __slots__ = ("_native_for", "_address")

    def __init__(self, native_for: Callable[[int], object], address: int):
        # The robot's one way into its swarm: the native layer while ``address`` is registered and
        # the swarm runs, else KeyError or RuntimeError.
        self._native_for = native_for
        self._address = address

    def __repr__(self) -> str:
        return f"Robot({self._address})"

    @property
    def _n(self):
        return self._native_for(self._address)

    @property
    def address(self) -> int:
        """The robot's radio address (only its low 16 bits travel)."""
        return self._address

    # -- commands ---------------------------------------------------------------------------

    @property
    def speed(self) -> Tuple[int, int]:
        """Wheel speeds ``(left, right)``, each -127..127; the sign is the direction.

        Reading returns what the library sends now, however it was set: through this object,
        :meth:`Swarm.set_speeds`, a registration (which clears it), the command timeout or the
        stop of a closing swarm."""
        n, a = self._n, self._address
        return (n.getLeftSpeed(a), n.getRightSpeed(a))

    @speed.setter
    def speed(self, value) -> None:
        left, right = check_pair("speed", value, 2, *SPEED_RANGE)
        n = self._n
        n.setLeftSpeed(self._address, left)
        n.setRightSpeed(self._address, right)

    @property
    def rgb(self) -> Tuple[int, int, int]:
        """RGB LED powers ``(red, green, blue)``, each 0..100, as the library sends them."""
        n, a = self._n, self._address
        return (n.getRed(a), n.getGreen(a), n.getBlue(a))

    @rgb.setter
    def rgb(self, value) -> None:
        red, green, blue = check_pair("rgb", value, 3, *LED_RANGE)
        n = self._n
        n.setRed(self._address, red)
        n.setGreen(self._address, green)
        n.setBlue(self._address, blue)

    @property
    def small_leds(self) -> int:
        """The eight small green LEDs as a bit mask 0..255, bit n is LED n, as the library sends them."""
        return self._n.getSmallLeds(self._address)

    @small_leds.setter
    def small_leds(self, mask) -> None:
        mask = check_range("small_leds", mask, 0, 255)
        n = self._n
        for led in range(8):
            n.setSmallLed(self._address, led, (mask >> led) & 1)

    def set_small_led(self, led: int, on: bool) -> None:
        """Switch small green LED ``led`` (0..7) on or off; the others stay as they are."""
        led = check_range("led", led, 0, 7)
        self._n.setSmallLed(self._address, led, 1 if on else 0)

    def _flag(self, mask: int) -> bool:
        return bool(self._n.getFlagTX(self._address, 0) & mask)

    def _switch(self, on: bool, enable: str, disable: str) -> None:
        n = self._n
        getattr(n, enable if on else disable)(self._address)

    @property
    def front_ir(self) -> bool:
        """Front IR emitters (proximity sensing needs them) on or off."""
        return self._flag(_header.FLAG0_FRONT_IR)

    @front_ir.setter
    def front_ir(self, on: bool) -> None:
        self._switch(on, "turnOnFrontIRs", "turnOffFrontIRs")

    @property
    def back_ir(self) -> bool:
        """Back IR emitter on or off."""
        return self._flag(_header.FLAG0_BACK_IR)

    @back_ir.setter
    def back_ir(self, on: bool) -> None:
        self._switch(on, "turnOnBackIR", "turnOffBackIR")

    @property
    def all_ir(self) -> bool:
        """All IR emitters: True when front and back are on; setting switches both."""
        return self._flag(_header.FLAG0_FRONT_IR) and self._flag(_header.FLAG0_BACK_IR)

    @all_ir.setter
    def all_ir(self, on: bool) -> None:
        self._switch(on, "turnOnAllIRs", "turnOffAllIRs")

    @property
    def tv_remote(self) -> bool:
        """TV remote receiver enabled."""
        return self._flag(_header.FLAG0_TV_REMOTE)

    @tv_remote.setter
    def tv_remote(self, on: bool) -> None:
        self._switch(on, "enableTVRemote", "disableTVRemote")

    @property
    def sleep(self) -> bool:
        """Sleep requested: the robot sleeps for a minute and answers nothing meanwhile.
        Enabling clears the other bits of command flag byte 0."""
        return self._flag(_header.FLAG0_SLEEP)

    @sleep.setter
    def sleep(self, on: bool) -> None:
        self._switch(on, "enableSleep", "disableSleep")

    @property
    def obstacle_avoidance(self) -> bool:
        """The robot's own obstacle avoidance enabled."""
        return self._flag(_header.FLAG0_OBSTACLE_AVOIDANCE)

    @obstacle_avoidance.setter
    def obstacle_avoidance(self, on: bool) -> None:
        self._switch(on, "enableObstacleAvoidance", "disableObstacleAvoidance")

    @property
    def cliff_avoidance(self) -> bool:
        """The robot's own cliff avoidance enabled."""
        return self._flag(_header.FLAG0_CLIFF_AVOIDANCE)

    @cliff_avoidance.setter
    def cliff_avoidance(self, on: bool) -> None:
        self._switch(on, "enableCliffAvoidance", "disableCliffAvoidance")

    def calibrate_sensors(self) -> None:
        """Ask the robot to calibrate its proximity, ground and accelerometer sensors."""
        self._n.calibrateSensors(self._address)

    def start_odometry_calibration(self) -> None:
        """Ask the robot to start its odometry calibration."""
        self._n.startOdometryCalibration(self._address)

    def reset_flags(self) -> None:
        """Clear both command flag bytes (IR, TV remote, sleep, behaviours, requests)."""
        self._n.resetFlagTX(self._address)

    def set_command(self, rgb=(0, 0, 0), flags=(0, 0), speed=(0, 0), small_leds=0) -> None:
        """Store the robot's whole command at once: LED powers, both flag bytes, wheel speeds and
        the small LEDs mask."""
        red, green, blue = check_pair("rgb", rgb, 3, *LED_RANGE)
        f0, f1 = check_pair("flags", flags, 2, 0, 255)
        left, right = check_pair("speed", speed, 2, *SPEED_RANGE)
        leds = check_range("small_leds", small_leds, 0, 255)
        self._n.setCompletePacket(self._address, red, green, blue, [f0, f1], left, right, leds)

    def wait(self, timeout: float = 0.2) -> bool:
        """Wait until the robot has received a command given after this call began.

        :param timeout: seconds, at most about 71 minutes.
        :returns: True once delivered, False when ``timeout`` passed first (or the swarm was closed
            meanwhile, also from another thread).
        Other Python threads run while this waits, and Ctrl-C ends it at once (KeyboardInterrupt)."""
        result = self._n.waitForDelivery(self._address, timeout_us(timeout))
        if result < 0:
            self._native_for(self._address)  # KeyError when it was unregistered meanwhile
        return result == 0

    @property
    def message_sent(self) -> bool:
        """True once a command given after the last :meth:`wait` has reached the robot."""
        return self._n.messageIsSent(self._address) == 1

    # -- readings ---------------------------------------------------------------------------

    @property
    def proximity(self) -> np.ndarray:
        """The 8 proximity values, int32 array of shape (8,), from one reply."""
        return self._n.getAllProximity(self._address)

    @property
    def proximity_ambient(self) -> np.ndarray:
        """The ambient light seen by the 8 proximity sensors, int32 (8,)."""
        return self._n.getAllProximityAmbient(self._address)

    @property
    def ground(self) -> np.ndarray:
        """The 4 ground sensor values, int32 (4,)."""
        return self._n.getAllGround(self._address)

    @property
    def ground_ambient(self) -> np.ndarray:
        """The ambient light seen by the 4 ground sensors, int32 (4,)."""
        return self._n.getAllGroundAmbient(self._address)

    @property
    def accelerometer(self) -> Tuple[int, int, int]:
        """Accelerometer ``(x, y, z)`` in raw counts."""
        n, a = self._n, self._address
        return (n.getAccX(a), n.getAccY(a), n.getAccZ(a))

    @property
    def vertical_angle(self) -> int:
        """The robot's angle on a vertical wall, 0..359 degrees, from the accelerometer."""
        return self._n.getVerticalAngle(self._address)

    @property
    def battery_adc(self) -> int:
        """The raw battery measurement, ADC counts."""
        return self._n.getBatteryAdc(self._address)

    @property
    def battery_percent(self) -> int:
        """The battery charge 0..100, computed from the latest battery measurement."""
        n, a = self._n, self._address
        n.getBatteryAdc(a)
        return n.getBatteryPercent(a)

    @property
    def selector(self) -> int:
        """The position of the robot's selector."""
        return self._n.getSelector(self._address)

    @property
    def tv_remote_command(self) -> int:
        """The last TV remote command the robot received (while the receiver is enabled)."""
        return self._n.getTVRemoteCommand(self._address)

    @property
    def flags_rx(self) -> int:
        """The status byte the robot sent (bit 0 charging, bit 1 button not pressed, bit 2 charged)."""
        return self._n.getFlagRX(self._address)

    @property
    def is_charging(self) -> bool:
        """True while the robot is on its charger."""
        return self._n.robotIsCharging(self._address) == 1

    @property
    def is_charged(self) -> bool:
        """True when the battery is charged completely."""
        return self._n.robotIsCharged(self._address) == 1

    @property
    def button_pressed(self) -> bool:
        """True while the robot's button is pressed (its status bit 1 is 0 then)."""
        return self._n.buttonIsPressed(self._address) == 0

    @property
    def flags_tx(self) -> Tuple[int, int]:
        """Both command flag bytes as the library sends them."""
        n, a = self._n, self._address
        return (n.getFlagTX(a, 0), n.getFlagTX(a, 1))

    @property
    def motor_steps(self) -> Tuple[int, int]:
        """Motor encoder steps ``(left, right)``."""
        n, a = self._n, self._address
        return (n.getLeftMotSteps(a), n.getRightMotSteps(a))

    @property
    def odometry(self) -> Tuple[int, int, int]:
        """The robot's own odometry ``(x, y, theta)`` as the library's getters give them."""
        n, a = self._n, self._address
        return (n.getOdomXpos(a), n.getOdomYpos(a), n.getOdomTheta(a))

    @property
    def link_quality(self) -> float:
        """Link quality in percent over the last complete 5 s window (100 before the first)."""
        return self._n.getRFQuality(self._address)

    # -- health -----------------------------------------------------------------------------

    @property
    def timed_out(self) -> bool:
        """True while the command timeout holds the robot stopped (see :attr:`Swarm.command_timeout`):
        its speeds were not written for longer than the timeout. The next speed written for it
        drives it again."""
        return self._n.commandTimedOut(self._address) == 1

    @property
    def last_reply_age_ms(self) -> Optional[int]:
        """Milliseconds since the robot's last reply that brought data; None when it has not
        answered since it was registered. Keeps growing while the swarm is paused."""
        age = self._n.getLastReplyAgeMs(self._address)
        return None if age < 0 else age

    @property
    def missed_replies(self) -> int:
        """How many of the robot's own exchanges in a row (the latest ones) brought no data from it:
        0 after each reply with data."""
        return self._n.getMissedReplies(self._address)
