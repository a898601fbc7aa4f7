// Control of the simulated base station, for tests, benchmarks and demos.
//
// The simulator provides the libusb-1.0 functions the transport calls and answers them as the
// real base station with robots behind it would. Everything here may be called from any thread
// while the communication thread is transferring.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvik::sim {

enum class Direction { Out, In };

// One OUT transfer the base station received.
struct CommandRecord {
  std::uint8_t bytes[64];
  int length;                                 // bytes the transfer carried
  std::chrono::steady_clock::time_point time; // when it arrived
};

// What a simulated robot currently is and does, as a test may want to check it.
struct RobotView {
  std::int32_t address;              // low 16 bits, as on the radio
  double x, y;                       // position in the arena, millimetres
  double headingDeg;                 // heading, degrees
  std::int8_t leftSpeed, rightSpeed; // last speeds received (decoded from the speed bytes)
  std::uint8_t red, green, blue;     // RGB LED as last received
  std::uint8_t smallLeds;            // small LEDs as last received
  std::uint8_t flags0, flags1;       // command flag bytes as last received
  bool sleeping;                     // put to sleep by the sleep form, not answering
  int sensorCalibrations;            // calibration requests acted on
  int odometryCalibrations;          // odometry calibration requests acted on
  std::int32_t leftSteps, rightSteps;
  std::uint32_t batteryAdc;
  bool charging;
  double odomX, odomY;  // the robot's own odometry, millimetres from where it was last calibrated
  double odomThetaDeg;  // its odometry heading, degrees
  double batteryCharge; // 0 (empty) to 1 (full)
};

// Back to a plugged-in base station with no faults, default latency, no robots and an empty log,
// real-time stepping and the default sleep duration; call counts start again from zero. Handles
// the host has open stay open, and libusb stays set up if it was.
void reset();

// false: opening by ids finds nothing, and handles already open are gone as after an unplug;
// true: plugged in again, found by the next open (an old handle stays dead).
void setDevicePresent(bool present);
void setInitError(int code);  // libusb_init answers this code (0: succeeds)
void setClaimError(int code); // libusb_claim_interface answers this code (0: succeeds)
void unplug();                // every later transfer fails with LIBUSB_ERROR_NO_DEVICE

// The next `count` transfers in `dir` fail with `code` after `delay` (a timeout fault uses the
// transfer's own timeout when `delay` is negative; an unlimited timeout, 0, then fails at once).
// A failed OUT transfer does not reach the device: it is neither logged nor acted on. Faults set
// by several calls are used one call after the other.
void failTransfers(Direction dir, int count, int code,
                   std::chrono::microseconds delay = std::chrono::microseconds{0});
// The next `count` transfers in `dir` move only `bytes` bytes (and report success). The robots act
// on a command packet only when its 61 meaningful bytes arrived; a shorter one is logged and gets
// a reply with no data.
void shortTransfers(Direction dir, int count, int bytes);

// Time one OUT+IN round trip takes, split evenly between the two transfers. Default 1 ms.
// A reply is read once: an IN transfer with no command packet since the last one gets kind 0 in
// every slot. A packet without the header byte 0x27 is not forwarded: no robot hears it.
void setLatency(std::chrono::microseconds roundTrip);

// Each reply slot of a robot is lost (kind 0) with this probability; seeded, so repeatable.
void setReplyLoss(double probability, std::uint32_t seed);
// A robot that never answers (its slots stay kind 0) and hears nothing, or answers again. A robot
// told to sleep answers kind 0 and hears nothing until its sleep duration has passed.
void setRobotAbsent(std::int32_t address, bool absent);
// Put a robot somewhere before or after first contact. The arena is a 1000 mm square with walls
// at 0 and 1000 on both axes, a dark ring line of radius 300 mm around its centre and a charger pad
// on [850, 1000] x [850, 1000]; headings are counter-clockwise from +x. A robot is 74 mm across.
// On first contact a robot appears on a 7 x 7 grid spot and heading derived from its address.
void placeRobot(std::int32_t address, double x, double y, double headingDeg);

// The OUT transfers received, oldest first; a bounded ring (the newest `capacity` records).
std::vector<CommandRecord> commandLog();
void setCommandLogCapacity(std::size_t capacity);
void clearCommandLog();
std::uint64_t commandCount(); // every OUT transfer that reached the device since reset()

std::optional<RobotView> robot(std::int32_t address);
std::vector<RobotView> robots(); // every robot in the arena, by address

// Robot properties a test may set; a robot not met yet is created at its default place.
void setBatteryCharge(std::int32_t address, double charge); // 0 (empty) to 1 (full)
void setSelector(std::int32_t address, std::uint8_t position);
void setTvRemoteCommand(std::int32_t address, std::uint8_t command); // reported while enabled
void setButtonPressed(std::int32_t address, bool pressed);

// Time. By default the world moves on by the real time between two command packets, at most
// 100 ms per packet. A positive fixed step moves it by exactly that much per packet instead
// (repeatable tests); zero goes back to real time.
void setFixedTimeStep(std::chrono::microseconds step);
// How long a robot told to sleep stays asleep, in simulated time. Default 60 s.
void setSleepDuration(std::chrono::milliseconds duration);

// libusb calls made since reset(), for checks such as "no transfer without an open device".
struct CallCounts {
  int init, exit, open, claim, release, close, bulkOut, bulkIn;
};
CallCounts callCounts();

} // namespace morvik::sim
