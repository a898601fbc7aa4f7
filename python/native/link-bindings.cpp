// The C API under its own names. The Python classes check addresses and ranges before they call
// down here; this layer only converts arguments and lets go of the GIL where the library waits.
#include "bindings.h"

#include <morvik-link.h>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace morvik::python {
namespace {

using Int32Array = py::array_t<std::int32_t>;

// A fresh array of `n` readings filled by one of the library's per-robot array getters.
template <std::size_t N, void (*Get)(std::int32_t, std::int32_t *)> Int32Array readings(std::int32_t address) {
  // N is the number of values Get writes, and nothing checks it against the getter: it must match
  // by hand, 8 for the proximity getters and 4 for the ground getters. Too small an N would let
  // Get write past the array.
  Int32Array out(static_cast<py::ssize_t>(N));
  // numpy leaves a new array's memory unset. Filling it first means that a getter which writes
  // nothing for an address yields zeros instead of leftover memory.
  std::fill_n(out.mutable_data(), N, 0);
  Get(address, out.mutable_data());
  return out;
}

// Turns the flags from Python into the fixed pair whose data() the C calls take. The size is
// checked first because a bare pointer carries no length: a list of 1 or 3 entries raises
// ValueError before anything reaches the library. The pair is returned by value, so the caller
// keeps it in a local for the length of the call.
std::array<std::uint8_t, 2> flagBytes(const std::vector<std::uint8_t> &flags) {
  if (flags.size() != 2) throw py::value_error("flags must hold 2 bytes (flag byte 0, flag byte 1)");
  return {flags[0], flags[1]};
}

} // namespace

void bindLink(py::module_ &m) {
  // The guard covers only the C call itself: pybind11 converts the arguments before it and the
  // result after it, both with the GIL held. It suits functions bound directly; the lambdas below
  // that have Python-related work to do first release the GIL themselves.
  const auto releaseGil = py::call_guard<py::gil_scoped_release>();

  // Lifecycle and addressing: the ones that wait for the radio let other Python threads run.
  m.def(
      "startCommunication",
      [](std::optional<std::vector<std::int32_t>> addresses) {
        // By now the addresses are a C++ vector of their own, so no Python object is touched while
        // the GIL is away.
        py::gil_scoped_release release;
        // None and an empty list are different requests: None takes the other branch, while []
        // arrives here with a count of 0.
        if (addresses) {
          startCommunication(addresses->data(), static_cast<std::int32_t>(addresses->size()));
        } else {
          startCommunication(nullptr, 1); // NULL with a count above 0: the registration stays as it is
        }
      },
      py::arg("addresses"),
      "Open the base station, start the thread and register the robots (None: keep the registration).");
  m.def("stopCommunication", &stopCommunication, releaseGil, "End the thread and close the base station.");
  m.def(
      "setRobotAddresses",
      [](std::vector<std::int32_t> addresses) {
        py::gil_scoped_release release;
        setRobotAddresses(addresses.data(), static_cast<std::int32_t>(addresses.size()));
      },
      py::arg("addresses"));
  m.def("setRobotAddress", &setRobotAddress, releaseGil, py::arg("index"), py::arg("address"));
  // The library fills a local array, and min() keeps the copy inside it should the reported count
  // ever be above MORVIK_MAX_ROBOTS. Python gets a new list, so changing that list does not touch
  // the registration.
  m.def("getRobotAddresses", [] {
    std::int32_t addresses[MORVIK_MAX_ROBOTS];
    const std::int32_t n = getRobotAddresses(addresses, MORVIK_MAX_ROBOTS);
    return std::vector<std::int32_t>(addresses, addresses + std::min<std::int32_t>(n, MORVIK_MAX_ROBOTS));
  });
  // Delivery is watched in two steps: reset the flag here, then poll messageIsSent until it gives
  // 1. Without the reset, a 1 may stem from an earlier command.
  m.def("resetMessageIsSentFlag", &resetMessageIsSentFlag, py::arg("address"));
  // The result is an unsigned byte, so the 0xFF that the delivery waits take as "not registered"
  // reaches Python as 255, not as -1.
  m.def("messageIsSent", &messageIsSent, py::arg("address"));
  // This is a single C call, so a Python signal handler can run on the main thread only after it
  // returns. waitForDelivery is the variant that checks for signals in slices.
  m.def("waitForUpdate", &waitForUpdate, releaseGil, py::arg("address"), py::arg("us"));
  m.def(
      "sendMessageToRobot",
      [](std::int32_t address, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
         const std::vector<std::uint8_t> &flags, std::int8_t left, std::int8_t right, std::uint8_t leds,
         std::uint32_t us) {
        // The flags are checked while the GIL is still held, and a wrong length raises before
        // anything is sent. bytes outlives the call below, which gets only a pointer to it.
        const auto bytes = flagBytes(flags);
        py::gil_scoped_release release;
        return sendMessageToRobot(address, red, green, blue, bytes.data(), left, right, leds, us);
      },
      py::arg("address"), py::arg("red"), py::arg("green"), py::arg("blue"), py::arg("flags"), py::arg("left"),
      py::arg("right"), py::arg("leds"), py::arg("us"));
  m.def("stopTransferData", &stopTransferData);
  m.def("resumeTransferData", &resumeTransferData);
  m.def("getRFQuality", &getRFQuality, py::arg("address"));
  m.def("getBaseStationState", &getBaseStationState);
  m.def("setLowCpuPacing", &setLowCpuPacing, py::arg("on"));
  m.def("setRealtimePriority", &setRealtimePriority, py::arg("priority"));
  m.def("getRealtimePriority", &getRealtimePriority);
  // c_str() points into the converted string, which lives until the call returns. The library's
  // result is passed on as it is, so a failure shows up as a return value and not as an exception.
  m.def(
      "startRecording", [](const std::string &path) { return startRecording(path.c_str()); }, py::arg("path"));
  m.def("stopRecording", &stopRecording, releaseGil);
  m.def("recordTrackedPose", &recordTrackedPose, py::arg("address"), py::arg("x_mm"), py::arg("y_mm"),
        py::arg("heading_deg"), py::arg("age_us"));
  m.def("setAutoReconnect", &setAutoReconnect, py::arg("enabled"));
  m.def("getExchangeCount", &getExchangeCount);

  // Stopping robots and the robots' health.
  m.def("setCommandTimeout", &setCommandTimeout, py::arg("ms"));
  m.def("getCommandTimeout", &getCommandTimeout);
  m.def("commandTimedOut", &commandTimedOut, py::arg("address"));
  m.def("stopRobots", &stopRobots, releaseGil, py::arg("timeout_us"));
  m.def("getLastReplyAgeMs", &getLastReplyAgeMs, py::arg("address"));
  m.def("getMissedReplies", &getMissedReplies, py::arg("address"));

  // Actuator commands.
  m.def("setLeftSpeed", &setLeftSpeed, py::arg("address"), py::arg("value"));
  m.def("setRightSpeed", &setRightSpeed, py::arg("address"), py::arg("value"));
  m.def("setRed", &setRed, py::arg("address"), py::arg("value"));
  m.def("setGreen", &setGreen, py::arg("address"), py::arg("value"));
  m.def("setBlue", &setBlue, py::arg("address"), py::arg("value"));
  m.def("getRed", &getRed, py::arg("address"));
  m.def("getGreen", &getGreen, py::arg("address"));
  m.def("getBlue", &getBlue, py::arg("address"));
  m.def("getLeftSpeed", &getLeftSpeed, py::arg("address"));
  m.def("getRightSpeed", &getRightSpeed, py::arg("address"));
  m.def("getSmallLeds", &getSmallLeds, py::arg("address"));
  // One loop binds the functions that take an address and return nothing. A new entry must have
  // exactly this signature, or the table does not compile. The names are string literals and the
  // function pointers are copied, so nothing refers to the table once the loop is over.
  for (auto [name, fn] : std::initializer_list<std::pair<const char *, void (*)(std::int32_t)>>{
           {"turnOnFrontIRs", &turnOnFrontIRs},
           {"turnOffFrontIRs", &turnOffFrontIRs},
           {"turnOnBackIR", &turnOnBackIR},
           {"turnOffBackIR", &turnOffBackIR},
           {"turnOnAllIRs", &turnOnAllIRs},
           {"turnOffAllIRs", &turnOffAllIRs},
           {"enableTVRemote", &enableTVRemote},
           {"disableTVRemote", &disableTVRemote},
           {"enableSleep", &enableSleep},
           {"disableSleep", &disableSleep},
           {"enableObstacleAvoidance", &enableObstacleAvoidance},
           {"disableObstacleAvoidance", &disableObstacleAvoidance},
           {"enableCliffAvoidance", &enableCliffAvoidance},
           {"disableCliffAvoidance", &disableCliffAvoidance},
           {"calibrateSensors", &calibrateSensors},
           {"startOdometryCalibration", &startOdometryCalibration},
           {"resetFlagTX", &resetFlagTX},
           {"turnOnSmallLeds", &turnOnSmallLeds},
           {"turnOffSmallLeds", &turnOffSmallLeds}}) {
    m.def(name, fn, py::arg("address"));
  }
  m.def("setSmallLed", &setSmallLed, py::arg("address"), py::arg("led"), py::arg("state"));
  m.def(
      "setCompletePacket",
      [](std::int32_t address, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
         const std::vector<std::uint8_t> &flags, std::int8_t left, std::int8_t right, std::uint8_t leds) {
        // Same check as in sendMessageToRobot, but this call keeps the GIL and takes no wait time.
        const auto bytes = flagBytes(flags);
        setCompletePacket(address, red, green, blue, bytes.data(), left, right, leds);
      },
      py::arg("address"), py::arg("red"), py::arg("green"), py::arg("blue"), py::arg("flags"), py::arg("left"),
      py::arg("right"), py::arg("leds"));
  m.def("calibrateSensorsForAll", &calibrateSensorsForAll);

  // Sensor readings.
  m.def("getProximity", &getProximity, py::arg("address"), py::arg("sensor"));
  m.def("getProximityAmbient", &getProximityAmbient, py::arg("address"), py::arg("sensor"));
  m.def("getGround", &getGround, py::arg("address"), py::arg("sensor"));
  m.def("getGroundAmbient", &getGroundAmbient, py::arg("address"), py::arg("sensor"));
  // The getter is a template argument, so readings<8, ...> is a plain function of one address that
  // can be bound like the others.
  m.def("getAllProximity", &readings<8, &getAllProximity>, py::arg("address"));
  m.def("getAllProximityAmbient", &readings<8, &getAllProximityAmbient>, py::arg("address"));
  m.def("getAllGround", &readings<4, &getAllGround>, py::arg("address"));
  m.def("getAllGroundAmbient", &readings<4, &getAllGroundAmbient>, py::arg("address"));
  // The same scheme for the getters with a 32-bit result; the table's type is what keeps the two
  // return types apart.
  for (auto [name, fn] : std::initializer_list<std::pair<const char *, std::int32_t (*)(std::int32_t)>>{
           {"getAccX", &getAccX},
           {"getAccY", &getAccY},
           {"getAccZ", &getAccZ},
           {"getVerticalAngle", &getVerticalAngle},
           {"getBatteryAdc", &getBatteryAdc},
           {"getBatteryPercent", &getBatteryPercent},
           {"getFlagRX", &getFlagRX},
           {"getLeftMotSteps", &getLeftMotSteps},
           {"getRightMotSteps", &getRightMotSteps},
           {"getOdomTheta", &getOdomTheta},
           {"getOdomXpos", &getOdomXpos},
           {"getOdomYpos", &getOdomYpos}}) {
    m.def(name, fn, py::arg("address"));
  }
  // These return a byte, so Python sees an int even for yes/no questions such as buttonIsPressed;
  // a bool has to be made by the caller.
  for (auto [name, fn] : std::initializer_list<std::pair<const char *, std::uint8_t (*)(std::int32_t)>>{
           {"getSelector", &getSelector},
           {"getTVRemoteCommand", &getTVRemoteCommand},
           {"robotIsCharging", &robotIsCharging},
           {"buttonIsPressed", &buttonIsPressed},
           {"robotIsCharged", &robotIsCharged}}) {
    m.def(name, fn, py::arg("address"));
  }
  m.def("getFlagTX", &getFlagTX, py::arg("address"), py::arg("flag_index"));
  // y comes before x, so positional callers must keep that order.
  m.def("computeVerticalAngle", &computeVerticalAngle, py::arg("y"), py::arg("x"));
}

} // namespace morvik::python
