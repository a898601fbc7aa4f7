// The simulator's C control API, for the simulator's module only. Structs become dicts and pose
// tables numpy arrays; everything else keeps its C name.
#include "bindings.h"

#include <morvik-sim.h>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace morvik::python {
namespace {

// Builds a new dict from one robot's struct. It is a snapshot: later changes in the arena do not
// show in it. It creates Python objects, so the GIL must be held. The keys are what Python code
// looks up, so renaming one breaks its callers.
py::dict robotDict(const MorvikSimRobot &r) {
  py::dict d;
  d["address"] = r.address;
  d["x"] = r.x;
  d["y"] = r.y;
  d["heading"] = r.headingDeg;
  d["speed"] = py::make_tuple(r.leftSpeed, r.rightSpeed);
  d["rgb"] = py::make_tuple(r.red, r.green, r.blue);
  d["small_leds"] = r.smallLeds;
  d["flags"] = py::make_tuple(r.flags0, r.flags1);
  // The comparison makes a real Python bool out of the C number; charging and button_pressed get
  // the same treatment.
  d["sleeping"] = r.sleeping != 0;
  d["sensor_calibrations"] = r.sensorCalibrations;
  d["odometry_calibrations"] = r.odometryCalibrations;
  d["motor_steps"] = py::make_tuple(r.leftSteps, r.rightSteps);
  d["battery_adc"] = r.batteryAdc;
  d["charging"] = r.charging != 0;
  d["odometry"] = py::make_tuple(r.odomX, r.odomY, r.odomThetaDeg);
  d["battery_charge"] = r.batteryCharge;
  d["selector"] = r.selector;
  d["tv_remote_command"] = r.tvRemoteCommand;
  d["button_pressed"] = r.buttonPressed != 0;
  return d;
}

// The robots `get` copies (an arena's, by ascending address). The arena may gain robots between
// the count and the copy: a full array may have been cut short, so ask again with more room.
template <typename Get> std::vector<MorvikSimRobot> robotsFrom(Get get) {
  std::vector<MorvikSimRobot> robots;
  // The first size always comes from morvikSimRobotCount(), whatever robots `get` copies; doubling
  // makes up for a guess that is too small. With a count of 3 the room is 7, and if all 7 get
  // filled the next try has 14. The extra 4 also keep the room above zero for an empty arena,
  // where doubling 0 would never end.
  for (std::size_t room = static_cast<std::size_t>(morvikSimRobotCount()) + 4;; room *= 2) {
    robots.resize(room);
    const int n = get(robots.data(), static_cast<int>(robots.size()));
    // Only a result below the room proves that nothing was cut off. An exact fit cannot be told
    // from a cut, so it costs one more round.
    if (n < static_cast<int>(robots.size())) {
      // A negative result becomes an empty vector; without max() the cast would turn it into a
      // huge size.
      robots.resize(static_cast<std::size_t>(std::max(n, 0)));
      return robots;
    }
  }
}

// Shared by morvikSimGetRobots and allPoseRows, so both list the robots in the same way.
std::vector<MorvikSimRobot> allRobots() {
  return robotsFrom(&morvikSimGetRobots);
}

} // namespace

void bindSim(py::module_ &m) {
  m.def("morvikSimReset", &morvikSimReset);
  m.def("morvikSimAddBaseStation", &morvikSimAddBaseStation, py::arg("port_path"));
  m.def("morvikSimSelectBaseStation", &morvikSimSelectBaseStation, py::arg("number"));
  m.def("morvikSimSelectedBaseStation", &morvikSimSelectedBaseStation);
  m.def("morvikSimBaseStationCount", &morvikSimBaseStationCount);
  m.def(
      "morvikSimGetBaseStationPortPath",
      [](int number) -> py::object {
        char buffer[64];
        // A negative result becomes None. Otherwise py::str copies the text, so nothing refers to
        // the local buffer after the return.
        if (morvikSimGetBaseStationPortPath(number, buffer, sizeof buffer) < 0) return py::none();
        return py::str(buffer);
      },
      py::arg("number"));
  m.def("morvikSimSetInitError", &morvikSimSetInitError, py::arg("code"));
  m.def("morvikSimNowUs", &morvikSimNowUs);
  // A delivery wait reads this mode once, when it begins. Switching it during a wait does not
  // change the clock of that wait.
  m.def("morvikSimSetSimulatedTime", &morvikSimSetSimulatedTime, py::arg("on"));
  m.def("morvikSimSimulatedTime", &morvikSimSimulatedTime);
  // A step blocks until its exchanges ran; other Python threads go on meanwhile.
  m.def("morvikSimStep", &morvikSimStep, py::arg("n"), py::call_guard<py::gil_scoped_release>());
  m.def("morvikSimSetNoiseSeed", &morvikSimSetNoiseSeed, py::arg("seed"));
  m.def("morvikSimSetDevicePresent", &morvikSimSetDevicePresent, py::arg("present"));
  m.def("morvikSimUnplug", &morvikSimUnplug);
  m.def("morvikSimSetClaimError", &morvikSimSetClaimError, py::arg("code"));
  m.def("morvikSimSetOpenError", &morvikSimSetOpenError, py::arg("code"));
  m.def("morvikSimFailTransfers", &morvikSimFailTransfers, py::arg("direction"), py::arg("count"), py::arg("code"),
        py::arg("delay_us"));
  m.def("morvikSimShortTransfers", &morvikSimShortTransfers, py::arg("direction"), py::arg("count"),
        py::arg("bytes"));
  m.def("morvikSimSetLatencyUs", &morvikSimSetLatencyUs, py::arg("round_trip_us"));
  m.def("morvikSimSetReplyLoss", &morvikSimSetReplyLoss, py::arg("probability"), py::arg("seed"));
  m.def("morvikSimSetRobotAbsent", &morvikSimSetRobotAbsent, py::arg("address"), py::arg("absent"));
  m.def("morvikSimSetRobotReplyLoss", &morvikSimSetRobotReplyLoss, py::arg("address"), py::arg("probability"));
  m.def("morvikSimPlaceRobot", &morvikSimPlaceRobot, py::arg("address"), py::arg("x"), py::arg("y"),
        py::arg("heading_deg"));
  m.def(
      "morvikSimGetRobot",
      [](std::int32_t address) -> py::object {
        MorvikSimRobot r{};
        // Any result other than 0 gives None, so the zeroed struct is never shown as if it were a
        // robot.
        if (morvikSimGetRobot(address, &r) != 0) return py::none();
        return robotDict(r);
      },
      py::arg("address"));
  m.def("morvikSimRobotCount", &morvikSimRobotCount);
  m.def("morvikSimGetRobots", [] {
    py::list out;
    for (const auto &r : allRobots()) out.append(robotDict(r));
    return out;
  });
  m.def(
      "morvikSimGetRobotsOf",
      [](int number) {
        py::list out;
        // Binds the station number, so that the three-argument C function fits the (array,
        // capacity) call that robotsFrom makes.
        const auto get = [number](MorvikSimRobot *array, int capacity) {
          return morvikSimGetRobotsOf(number, array, capacity);
        };
        for (const auto &r : robotsFrom(get)) out.append(robotDict(r));
        return out;
      },
      py::arg("number"));
  m.def("morvikSimOpenedBaseStation", &morvikSimOpenedBaseStation);
  // The overhead camera: settings as a dict (the defaults for keys left out), markers as
  // (robot_address, x, y, height, size, heading, cells, bits) tuples; gives (result, image, time).
  m.def("morvikSimCameraDefaults", [] {
    // The keys are the same ones morvikSimRenderCamera reads, so this dict can be changed and
    // passed back. A new setting must be added in both places.
    MorvikSimCamera c{};
    morvikSimCameraDefaults(&c);
    py::dict d;
    d["width"] = c.width;
    d["height"] = c.height;
    d["centre_x"] = c.centreXMm;
    d["centre_y"] = c.centreYMm;
    d["distance"] = c.distanceMm;
    d["field_of_view"] = c.fieldOfViewDeg;
    d["tilt"] = c.tiltDeg;
    d["robot_top"] = c.robotTopMm;
    d["blur"] = c.blurSigmaPx;
    d["noise"] = c.noiseSigma;
    d["brightness"] = c.brightness;
    d["noise_seed"] = c.noiseSeed;
    return d;
  });
  m.def(
      "morvikSimRenderCamera",
      [](const py::dict &settings, const std::vector<std::tuple<int32_t, double, double, double, double, double, int32_t,
                                                                 py::bytes>> &markers) {
        MorvikSimCamera c{};
        // The defaults must be filled in before the dict is read, because get() leaves a field
        // alone when its key is missing.
        morvikSimCameraDefaults(&c);
        // Casts to the field's own type; remove_reference_t is needed because `field` is a
        // reference. A value of the wrong type raises, while a key that is not asked for below is
        // silently ignored.
        const auto get = [&](const char *key, auto &field) {
          if (settings.contains(key)) field = settings[key].cast<std::remove_reference_t<decltype(field)>>();
        };
        get("width", c.width);
        get("height", c.height);
        get("centre_x", c.centreXMm);
        get("centre_y", c.centreYMm);
        get("distance", c.distanceMm);
        get("field_of_view", c.fieldOfViewDeg);
        get("tilt", c.tiltDeg);
        get("robot_top", c.robotTopMm);
        get("blur", c.blurSigmaPx);
        get("noise", c.noiseSigma);
        get("brightness", c.brightness);
        get("noise_seed", c.noiseSeed);
        std::vector<std::string> bits;
        std::vector<MorvikSimMarker> list;
        // Each marker in `list` points into a string in `bits`. Without the reserve a push_back
        // could move the strings, and a short one may keep its bytes inside the string object
        // itself, so the earlier pointers would dangle.
        bits.reserve(markers.size());
        for (const auto &[address, x, y, height, size, heading, cells, pattern] : markers) {
          bits.push_back(pattern);
          // 6 cells need 36 bytes. For negative cells max() makes the product 0, so only an empty
          // pattern passes this check.
          if (bits.back().size() != static_cast<size_t>(cells) * static_cast<size_t>(std::max(cells, 0))) {
            throw py::value_error("a marker's bits must hold cells * cells bytes");
          }
          list.push_back({address, x, y, height, size, heading, cells,
                          reinterpret_cast<const uint8_t *>(bits.back().data())});
        }
        // The array's sides are held to 0..8192, so a height of -5 gives 0 rows instead of an
        // invalid shape, and a huge setting cannot ask for an array of any size.
        const py::ssize_t rows = std::clamp(c.height, 0, 8192);
        const py::ssize_t columns = std::clamp(c.width, 0, 8192);
        py::array_t<uint8_t> image({rows, columns});
        int64_t time = 0;
        int rc = 0;
        {
          // Rendering works on local C++ data and on an image that Python has not been given yet,
          // so no other thread can touch either. The block ends before make_tuple, which needs the
          // GIL again.
          py::gil_scoped_release release;
          rc = morvikSimRenderCamera(&c, list.data(), static_cast<int32_t>(list.size()), image.mutable_data(),
                                     static_cast<int32_t>(columns), &time);
        }
        // rc is handed over instead of raised, so the caller has to check it before using the
        // image.
        return py::make_tuple(rc, image, time);
      },
      py::arg("camera"), py::arg("markers"));
  m.def("morvikSimSetCameraPresent", &morvikSimSetCameraPresent, py::arg("present"));
  // True poses (x, y, heading) of the given robots; NaN for a robot the arena has not met yet.
  m.def(
      "poseRows",
      [](const py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> &addresses) {
        // size() counts all the elements, so the result has one row per address whatever the shape
        // of the input: a 2 by 2 array gives 4 rows. A list, or an array of another number type,
        // is converted first.
        py::array_t<double> out({addresses.size(), py::ssize_t{3}});
        auto o = out.mutable_unchecked<2>();
        for (py::ssize_t i = 0; i < addresses.size(); ++i) {
          MorvikSimRobot r{};
          // An unknown robot keeps its row, filled with NaN, so row i still belongs to address i.
          const bool known = morvikSimGetRobot(addresses.data()[i], &r) == 0;
          const double nan = std::numeric_limits<double>::quiet_NaN();
          o(i, 0) = known ? r.x : nan;
          o(i, 1) = known ? r.y : nan;
          o(i, 2) = known ? r.headingDeg : nan;
        }
        return out;
      },
      py::arg("addresses"));
  m.def("allPoseRows", [] {
    // Both arrays are filled from this one snapshot, so entry i of the addresses and row i of the
    // poses are the same robot even if the arena changes meanwhile.
    const auto robots = allRobots();
    py::array_t<double> poses({static_cast<py::ssize_t>(robots.size()), py::ssize_t{3}});
    py::array_t<std::int32_t> addresses(static_cast<py::ssize_t>(robots.size()));
    auto o = poses.mutable_unchecked<2>();
    for (std::size_t i = 0; i < robots.size(); ++i) {
      const auto row = static_cast<py::ssize_t>(i);
      addresses.mutable_data()[row] = robots[i].address;
      o(row, 0) = robots[i].x;
      o(row, 1) = robots[i].y;
      o(row, 2) = robots[i].headingDeg;
    }
    return py::make_tuple(addresses, poses);
  });
  m.def("morvikSimSetBatteryCharge", &morvikSimSetBatteryCharge, py::arg("address"), py::arg("charge"));
  m.def("morvikSimSetSelector", &morvikSimSetSelector, py::arg("address"), py::arg("position"));
  m.def("morvikSimSetTvRemoteCommand", &morvikSimSetTvRemoteCommand, py::arg("address"), py::arg("command"));
  m.def("morvikSimSetButtonPressed", &morvikSimSetButtonPressed, py::arg("address"), py::arg("pressed"));
  m.def("morvikSimSetFixedTimeStepUs", &morvikSimSetFixedTimeStepUs, py::arg("step_us"));
  m.def("morvikSimSetSleepDurationUs", &morvikSimSetSleepDurationUs, py::arg("duration_us"));
  m.def("morvikSimCommandLogSize", &morvikSimCommandLogSize);
  m.def("morvikSimGetCommandLog", [] {
    // The extra 16 leave room for commands logged between the size query and the copy: 100 entries
    // give room for 116.
    std::vector<MorvikSimCommand> log(static_cast<std::size_t>(morvikSimCommandLogSize()) + 16);
    const int n = morvikSimGetCommandLog(log.data(), static_cast<int>(log.size()));
    py::list out;
    // min() stops at the end of the vector should the library report more entries than fit; a
    // negative result gives an empty list.
    for (int i = 0; i < std::min<int>(n, static_cast<int>(log.size())); ++i) {
      const auto &c = log[static_cast<std::size_t>(i)];
      // All 64 bytes are copied whatever c.length says, and zero bytes are kept because the size
      // is given. The length goes along as the second item.
      out.append(py::make_tuple(py::bytes(reinterpret_cast<const char *>(c.bytes), 64), c.length, c.timeUs));
    }
    return out;
  });
  m.def("morvikSimSetCommandLogCapacity", &morvikSimSetCommandLogCapacity, py::arg("capacity"));
  m.def("morvikSimClearCommandLog", &morvikSimClearCommandLog);
  m.def("morvikSimCommandCount", &morvikSimCommandCount);
  m.def("morvikSimGetCallCounts", [] {
    // Counts are copied into a new dict, so comparing two moments takes two calls.
    MorvikSimCallCounts c{};
    morvikSimGetCallCounts(&c);
    py::dict d;
    d["init"] = c.init;
    d["exit"] = c.exit;
    d["open"] = c.open;
    d["get_device_list"] = c.getDeviceList;
    d["free_device_list"] = c.freeDeviceList;
    d["open_device"] = c.openDevice;
    d["claim"] = c.claim;
    d["release"] = c.release;
    d["close"] = c.close;
    d["bulk_out"] = c.bulkOut;
    d["bulk_in"] = c.bulkIn;
    return d;
  });
}

} // namespace morvik::python
