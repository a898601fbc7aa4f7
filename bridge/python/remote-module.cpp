// morvik._dds_remote: the robots of the bridges, over DDS, behind the same function names the
// library's own module has (getAccX, setLeftSpeed, waitForUpdate...), so that morvik.remote
// presents the same Robot and Swarm. Getters read the latest state sample (0 before the first, as
// the library reads 0 before the first reply); setters change this client's standing command of
// the robot and publish it whole.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "enclave.h"
#include "remote-swarm.h"
#include "wheel-speeds.h"

namespace py = pybind11;

namespace {

using morvik::dds::RemoteRobot;
using morvik::dds::RemoteSwarm;
using Command = morvik_msgs_msg_dds__RobotCommand_;
using State = morvik_msgs_msg_dds__RobotState_;
using Addresses = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
using Values = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Flag byte 0 as the robot reads it.
constexpr uint8_t kBackIr = 0x01, kFrontIr = 0x02, kTvRemote = 0x04, kSleep = 0x08, kObstacle = 0x40,
                  kCliff = 0x80;
constexpr uint8_t kButtonReleased = 0x02; // status byte: 0 while the button is pressed

// Owns the RemoteSwarm behind the Python object and turns its failures into Python exceptions:
// KeyError for an address outside the swarm, RuntimeError for a closed swarm or a failed
// publication. Reads go through state() or robot(), which hand out a copy of the latest record;
// writes go through change(). After close() the pointer is null and access by way of checked()
// raises.
class Client {
public:
  // `security`: an enclave folder; "" takes MORVIK_DDS_SECURITY, if set.
  Client(uint32_t domain, const std::string &security)
      : swarm_(std::make_unique<RemoteSwarm>(domain, morvik::dds::security::chosenEnclave(security))) {
    // A failed start shows in error(), so it is checked here. Throwing from the constructor body
    // destroys the swarm again, and Python sees a RuntimeError instead of a half-working client.
    if (!swarm_->error().empty()) {
      throw std::runtime_error(swarm_->error());
    }
  }

  RemoteSwarm &swarm() { return *checked(); }

  void close() {
    std::unique_ptr<RemoteSwarm> gone;
    {
      py::gil_scoped_release release; // DDS waits for its listeners, which never need the GIL
      // Moving leaves swarm_ null, so later calls raise and a second close() finds nothing to
      // destroy.
      gone = std::move(swarm_);
      // gone is declared outside this scope. Without the explicit reset its destructor would run
      // at the end of the function, after the GIL has been taken back.
      gone.reset();
    }
  }

  State state(int32_t address) {
    RemoteRobot robot;
    if (!checked()->robot(address, robot)) {
      throw py::key_error("robot " + std::to_string(address) + " is not in this swarm");
    }
    return robot.state;
  }

  RemoteRobot robot(int32_t address) {
    RemoteRobot robot;
    if (!checked()->robot(address, robot)) {
      throw py::key_error("robot " + std::to_string(address) + " is not in this swarm");
    }
    return robot;
  }

  // Applies edit to this client's standing command of the robot and publishes the result. The edit
  // runs without the GIL, so it must not touch Python objects; the callers capture plain C++
  // values. Fields it leaves alone keep their earlier values, which is why setRed() after
  // setSpeeds() does not disturb the wheels.
  template <class Change> void change(int32_t address, Change &&edit) {
    RemoteSwarm &s = *checked();
    uint32_t sequence = 0;
    {
      // A reliable write may wait for acknowledgements; other Python threads run meanwhile.
      py::gil_scoped_release release;
      sequence = s.update(address, edit);
    }
    // Sequence 0 means nothing was published. The second lookup tells the two causes apart: an
    // unknown address gives KeyError, and with a known robot the write itself failed.
    if (sequence == 0) {
      RemoteRobot robot;
      if (!s.robot(address, robot)) {
        throw py::key_error("robot " + std::to_string(address) + " is not in this swarm");
      }
      throw std::runtime_error("cannot publish the command of robot " + std::to_string(address) + ": " + s.writeError());
    }
  }

private:
  RemoteSwarm *checked() {
    if (!swarm_) {
      throw std::runtime_error("this remote swarm is closed");
    }
    return swarm_.get();
  }

  std::unique_ptr<RemoteSwarm> swarm_;
};

// Saturates before narrowing: 200 becomes 127, where a bare cast would give -56, and -300 becomes
// -128.
int8_t speedByte(int value) {
  return static_cast<int8_t>(std::clamp(value, -128, 127));
}

uint8_t power(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 100));
}

// One value per robot gives a flat array of shape (N,), not (N, 1). For 3 robots, cols 8 gives
// shape (3, 8).
template <class T> py::array_t<T> matrix(py::ssize_t rows, py::ssize_t cols) {
  return cols == 1 ? py::array_t<T>(rows) : py::array_t<T>({rows, cols});
}

// A (N, cols) array of one field per robot, read from each robot's latest state.
template <class T, class Fill> py::array_t<T> rows(Client &client, const Addresses &addresses, py::ssize_t cols, Fill &&fill) {
  // size() counts all elements, and the array type is contiguous in C order, so a two-dimensional
  // address array is read row after row as one list. No addresses give an empty result.
  const py::ssize_t n = addresses.size();
  auto out = matrix<T>(n, cols);
  T *row = out.mutable_data();
  // The row pointer moves by cols per robot: with 8 columns, the robot at index 2 starts at
  // element 16. fill must write all cols values, since the new array's memory starts out unset.
  for (py::ssize_t i = 0; i < n; ++i, row += cols) {
    // One lookup per robot, so all columns of a row come from the same sample, while different
    // rows may come from different moments. An unknown address raises KeyError and the partly
    // filled array is dropped.
    const RemoteRobot robot = client.robot(addresses.data()[i]);
    fill(robot, row);
  }
  return out;
}

// The callers run this on every array before the first command goes out, so a bad entry leaves all
// robots as they were. Values holds 64-bit integers, so an entry of 4294967301 is refused here and
// not first cut down to 5. Both limits are themselves allowed.
void checkValues(const char *what, const Values &values, py::ssize_t n, int64_t lo, int64_t hi) {
  // Without the size check, the loop below and the callers' own loops would read past the end of a
  // short array.
  if (values.ndim() != 1 || values.size() != n) {
    throw py::value_error(std::string(what) + " must hold one value per robot (" + std::to_string(n) + ")");
  }
  for (py::ssize_t i = 0; i < n; ++i) {
    const int64_t v = values.data()[i];
    if (v < lo || v > hi) {
      throw py::value_error(std::string(what) + " values must be within " + std::to_string(lo) + ".." +
                            std::to_string(hi) + " (entry " + std::to_string(i) + " is " + std::to_string(v) + ")");
    }
  }
}

// Publishes the robot's command again with a new sequence number and waits for the bridge to
// report it delivered: "a command given after this call began has reached the robot".
bool resendAndWait(Client &client, int32_t address, double seconds) {
  RemoteSwarm &swarm = client.swarm();
  client.robot(address); // KeyError when it is not in the swarm
  py::gil_scoped_release release;
  const uint32_t sequence = swarm.update(address, [](Command &) {});
  if (sequence == 0) {
    return false;
  }
  // The double seconds need an explicit cast to the clock's integer ticks: 0.25 becomes 250 ms.
  // The steady clock keeps the wait unaffected by changes to the wall clock. The deadline is taken
  // after the publication, so time spent writing does not count here.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  return swarm.waitDelivered(address, sequence, deadline);
}

py::dict baseStationDict(const morvik::dds::BaseStationInfo &info) {
  py::dict d;
  d["host"] = info.host;
  d["port_path"] = info.portPath;
  d["process_id"] = info.processId;
  d["state"] = info.state;
  d["simulated"] = info.simulated;
  d["exchanges_per_s"] = info.exchangesPerS;
  d["robots"] = info.robots;
  return d;
}

void bindGetters(py::class_<Client> &c) {
  // The age the bridge reported plus the age of its report: grows while the bridge is silent.
  c.def("getLastReplyAgeMs", [](Client &self, int32_t a) {
    return morvik::dds::replyAgeMs(self.robot(a), morvik::dds::steadyNowUs());
  }, py::arg("address"));
  // Each binding stores its own copy of get, because the lambda lives on in the Python class. c is
  // captured by reference and used only while this function runs. state() raises KeyError for an
  // unknown address.
  auto field = [&c](const char *name, auto get) {
    c.def(name, [get](Client &self, int32_t a) { return get(self.state(a)); }, py::arg("address"));
  };
  field("getAccX", [](const State &s) { return s.acc_x; });
  field("getAccY", [](const State &s) { return s.acc_y; });
  field("getAccZ", [](const State &s) { return s.acc_z; });
  field("getVerticalAngle", [](const State &s) { return s.vertical_angle; });
  field("getBatteryAdc", [](const State &s) { return s.battery_adc; });
  field("getBatteryPercent", [](const State &s) { return s.battery_percent; });
  field("getSelector", [](const State &s) { return s.selector; });
  field("getTVRemoteCommand", [](const State &s) { return s.tv_remote_command; });
  field("getFlagRX", [](const State &s) { return static_cast<int32_t>(s.flags_rx); });
  field("robotIsCharging", [](const State &s) { return static_cast<uint8_t>(s.charging ? 1 : 0); });
  field("robotIsCharged", [](const State &s) { return static_cast<uint8_t>(s.charged ? 1 : 0); });
  field("buttonIsPressed", [](const State &s) { return static_cast<uint8_t>((s.flags_rx & kButtonReleased) ? 1 : 0); });
  field("getLeftMotSteps", [](const State &s) { return s.left_steps; });
  field("getRightMotSteps", [](const State &s) { return s.right_steps; });
  field("getOdomXpos", [](const State &s) { return s.odom_x; });
  field("getOdomYpos", [](const State &s) { return s.odom_y; });
  field("getOdomTheta", [](const State &s) { return s.odom_theta; });
  field("getRFQuality", [](const State &s) { return s.link_quality; });
  field("getMissedReplies", [](const State &s) { return s.missed_replies; });
  field("commandTimedOut", [](const State &s) { return static_cast<uint8_t>(s.timed_out ? 1 : 0); });
  field("commandSequence", [](const State &s) { return s.command_sequence; });
  field("commandsReceived", [](const State &s) { return s.commands_received; });
  // What the bridge's library is sending, which a timeout or another commander may have changed.
  field("getLeftSpeed", [](const State &s) { return s.left_speed; });
  field("getRightSpeed", [](const State &s) { return s.right_speed; });
  field("getSmallLeds", [](const State &s) { return s.small_leds; });

  // member points to an array field of the message. copy_n reads n entries, so n must not exceed
  // that field's length. The values land in a new NumPy array, so the caller may keep or change it
  // without affecting the swarm.
  auto array = [&c](const char *name, auto member, py::ssize_t n) {
    c.def(name, [member, n](Client &self, int32_t a) {
      const State s = self.state(a);
      py::array_t<int32_t> out(n);
      std::copy_n(s.*member, n, out.mutable_data());
      return out;
    }, py::arg("address"));
  };
  array("getAllProximity", &State::proximity, 8);
  array("getAllProximityAmbient", &State::proximity_ambient, 8);
  array("getAllGround", &State::ground, 4);
  array("getAllGroundAmbient", &State::ground_ambient, 4);
}

void bindCommands(py::class_<Client> &c) {
  // What the bridge's library sends, from the latest state, as the library's own module reads
  // what its library sends: a new command shows once the state reports it.
  auto sent = [&c](const char *name, auto get) {
    c.def(name, [get](Client &self, int32_t a) { return get(self.state(a)); }, py::arg("address"));
  };
  sent("getRed", [](const State &s) { return s.red; });
  sent("getGreen", [](const State &s) { return s.green; });
  sent("getBlue", [](const State &s) { return s.blue; });
  c.def("getFlagTX", [](Client &self, int32_t a, int32_t i) -> int32_t {
    const State s = self.state(a);
    // flags_tx is indexed only for 0 and 1; other numbers answer -1 instead of reading outside the
    // two bytes.
    return i == 0 || i == 1 ? s.flags_tx[i] : -1;
  }, py::arg("address"), py::arg("flag_index"));

  auto setter = [&c](const char *name, auto edit) {
    c.def(name, [edit](Client &self, int32_t a) { self.change(a, edit); }, py::arg("address"));
  };
  // Only the named bits change. With byte 0 at 0x40 (obstacle avoidance), turnOnAllIRs gives 0x43
  // and turnOffAllIRs brings back 0x40.
  auto flagOn = [](uint8_t bits) { return [bits](Command &k) { k.flags[0] |= bits; }; };
  auto flagOff = [](uint8_t bits) { return [bits](Command &k) { k.flags[0] &= static_cast<uint8_t>(~bits); }; };
  setter("turnOnFrontIRs", flagOn(kFrontIr));
  setter("turnOffFrontIRs", flagOff(kFrontIr));
  setter("turnOnBackIR", flagOn(kBackIr));
  setter("turnOffBackIR", flagOff(kBackIr));
  setter("turnOnAllIRs", flagOn(kFrontIr | kBackIr));
  setter("turnOffAllIRs", flagOff(kFrontIr | kBackIr));
  setter("enableTVRemote", flagOn(kTvRemote));
  setter("disableTVRemote", flagOff(kTvRemote));
  setter("enableObstacleAvoidance", flagOn(kObstacle));
  setter("disableObstacleAvoidance", flagOff(kObstacle));
  setter("enableCliffAvoidance", flagOn(kCliff));
  setter("disableCliffAvoidance", flagOff(kCliff));
  setter("enableSleep", [](Command &k) { k.flags[0] = kSleep; }); // the library's sleep form: byte 0 is exactly this
  // Clears the sleep bit alone. The flags that enableSleep overwrote do not return: 0x43 becomes
  // 0x08 and then 0x00.
  setter("disableSleep", flagOff(kSleep));
  setter("resetFlagTX", [](Command &k) { k.flags[0] = k.flags[1] = 0; });
  setter("calibrateSensors", [](Command &k) { k.requests |= morvik_msgs_msg_dds__REQUEST_CALIBRATE_SENSORS; });
  setter("startOdometryCalibration", [](Command &k) { k.requests |= morvik_msgs_msg_dds__REQUEST_CALIBRATE_ODOMETRY; });
  setter("turnOnSmallLeds", [](Command &k) { k.small_leds = 0xFF; });
  setter("turnOffSmallLeds", [](Command &k) { k.small_leds = 0; });

  c.def("setLeftSpeed", [](Client &self, int32_t a, int v) { self.change(a, [v](Command &k) { k.left_speed = speedByte(v); }); },
        py::arg("address"), py::arg("value"));
  c.def("setRightSpeed", [](Client &self, int32_t a, int v) { self.change(a, [v](Command &k) { k.right_speed = speedByte(v); }); },
        py::arg("address"), py::arg("value"));
  // A single change() for both wheels, so no command goes out with the new left speed and the old
  // right one, as happens between setLeftSpeed and setRightSpeed.
  c.def("setSpeeds", [](Client &self, int32_t a, int l, int r) {
    self.change(a, [l, r](Command &k) { k.left_speed = speedByte(l); k.right_speed = speedByte(r); });
  }, py::arg("address"), py::arg("left"), py::arg("right"), "Both wheel speeds in one command.");
  // The conversion happens once, before publishing, and the same pair is sent and returned. If
  // publishing fails, change() raises and the caller gets no speeds.
  c.def("setVelocity", [](Client &self, int32_t a, double linear, double angular) {
    const auto speeds = morvik::kinematics::wheelSpeedsFor(linear, angular);
    self.change(a, [speeds](Command &k) { k.left_speed = speeds.left; k.right_speed = speeds.right; });
    return std::make_pair(static_cast<int>(speeds.left), static_cast<int>(speeds.right));
  }, py::arg("address"), py::arg("linear"), py::arg("angular"),
     "Wheel speeds for a body velocity: forward m/s and counter-clockwise rad/s; returns them.");
  c.def("setRed", [](Client &self, int32_t a, int v) { self.change(a, [v](Command &k) { k.red = power(v); }); });
  c.def("setGreen", [](Client &self, int32_t a, int v) { self.change(a, [v](Command &k) { k.green = power(v); }); });
  c.def("setBlue", [](Client &self, int32_t a, int v) { self.change(a, [v](Command &k) { k.blue = power(v); }); });
  c.def("setRgb", [](Client &self, int32_t a, int r, int g, int b) {
    self.change(a, [r, g, b](Command &k) { k.red = power(r); k.green = power(g); k.blue = power(b); });
  }, py::arg("address"), py::arg("red"), py::arg("green"), py::arg("blue"), "The three LED powers in one command.");
  c.def("setSmallLed", [](Client &self, int32_t a, int32_t led, int32_t on) {
    // Returns before change(), so nothing is published, and an address outside the swarm raises
    // nothing in this case.
    if (led < 0 || led > 7) {
      return; // as the library: other numbers change nothing
    }
    // LED 3 is bit 0x08. A nonzero on adds it to the mask, 0 takes it out, and the other seven
    // LEDs keep their state.
    const auto bit = static_cast<uint8_t>(1u << led);
    self.change(a, [bit, on](Command &k) { k.small_leds = on ? (k.small_leds | bit) : (k.small_leds & static_cast<uint8_t>(~bit)); });
  });
  c.def("setSmallLeds", [](Client &self, int32_t a, int mask) {
    // Only the low eight bits count: 0x1FF lights the same LEDs as 0xFF.
    self.change(a, [mask](Command &k) { k.small_leds = static_cast<uint8_t>(mask); });
  }, py::arg("address"), py::arg("mask"), "All eight small LEDs in one command, bit n is LED n.");
  c.def("setCompletePacket", [](Client &self, int32_t a, int r, int g, int b, std::vector<int> flags, int l, int rt, int leds) {
    // Checked before change(), because the edit reads flags[0] and flags[1] without a bounds
    // check.
    if (flags.size() != 2) {
      throw py::value_error("flags must hold two bytes");
    }
    // Capturing by reference is enough because change() runs the edit before it returns. The edit
    // replaces colours, flags, speeds and small LEDs together but does not touch the calibration
    // requests.
    self.change(a, [&](Command &k) {
      k.red = power(r);
      k.green = power(g);
      k.blue = power(b);
      k.flags[0] = static_cast<uint8_t>(flags[0]);
      k.flags[1] = static_cast<uint8_t>(flags[1]);
      k.left_speed = speedByte(l);
      k.right_speed = speedByte(rt);
      k.small_leds = static_cast<uint8_t>(leds);
    });
  });

  // Both names do the same: send the standing command again and wait for its delivery. The result
  // is 0 for success; a failed publication and a timeout both give 1. us is in microseconds, so
  // 300000 waits up to 0.3 s.
  for (const char *name : {"waitForUpdate", "waitForDelivery"}) {
    c.def(name, [](Client &self, int32_t a, uint32_t us) -> int32_t {
      return resendAndWait(self, a, static_cast<double>(us) / 1e6) ? 0 : 1;
    }, py::arg("address"), py::arg("us"));
  }
  c.def("messageIsSent", [](Client &self, int32_t a) -> uint8_t {
    // Called for its KeyError alone; the record it returns is not used.
    self.robot(a);
    const uint32_t last = self.swarm().lastSequence(a);
    // A last sequence of 0 answers 0 without asking delivered().
    return last != 0 && self.swarm().delivered(a, last) ? 1 : 0;
  }, py::arg("address"));
}

void bindRows(py::class_<Client> &c) {
  auto rowsOf = [&c](const char *name, auto member, py::ssize_t n) {
    c.def(name, [member, n](Client &self, const Addresses &addresses) {
      return rows<int32_t>(self, addresses, n, [&](const RemoteRobot &r, int32_t *row) { std::copy_n(r.state.*member, n, row); });
    }, py::arg("addresses"));
  };
  rowsOf("proximityRows", &State::proximity, 8);
  rowsOf("proximityAmbientRows", &State::proximity_ambient, 8);
  rowsOf("groundRows", &State::ground, 4);
  rowsOf("groundAmbientRows", &State::ground_ambient, 4);
  c.def("odometryRows", [](Client &self, const Addresses &a) {
    return rows<int32_t>(self, a, 3, [](const RemoteRobot &r, int32_t *row) {
      row[0] = r.state.odom_x; row[1] = r.state.odom_y; row[2] = r.state.odom_theta;
    });
  });
  c.def("accelerometerRows", [](Client &self, const Addresses &a) {
    return rows<int32_t>(self, a, 3, [](const RemoteRobot &r, int32_t *row) {
      row[0] = r.state.acc_x; row[1] = r.state.acc_y; row[2] = r.state.acc_z;
    });
  });
  c.def("motorStepsRows", [](Client &self, const Addresses &a) {
    return rows<int32_t>(self, a, 2, [](const RemoteRobot &r, int32_t *row) { row[0] = r.state.left_steps; row[1] = r.state.right_steps; });
  });
  c.def("speedRows", [](Client &self, const Addresses &a) {
    return rows<int32_t>(self, a, 2, [](const RemoteRobot &r, int32_t *row) { row[0] = r.state.left_speed; row[1] = r.state.right_speed; });
  });
  c.def("lastReplyAgeMsColumn", [](Client &self, const Addresses &a) {
    // Taken once before the loop, so the ages in the column refer to the same instant.
    const int64_t now = morvik::dds::steadyNowUs();
    return rows<int64_t>(self, a, 1, [now](const RemoteRobot &r, int64_t *v) { *v = morvik::dds::replyAgeMs(r, now); });
  });
  c.def("missedRepliesColumn", [](Client &self, const Addresses &a) {
    return rows<int32_t>(self, a, 1, [](const RemoteRobot &r, int32_t *v) { *v = r.state.missed_replies; });
  });
  c.def("batteryPercentColumn", [](Client &self, const Addresses &a) {
    return rows<int32_t>(self, a, 1, [](const RemoteRobot &r, int32_t *v) { *v = r.state.battery_percent; });
  });
  c.def("batteryAdcColumn", [](Client &self, const Addresses &a) {
    return rows<int32_t>(self, a, 1, [](const RemoteRobot &r, int32_t *v) { *v = r.state.battery_adc; });
  });
  c.def("linkQualityColumn", [](Client &self, const Addresses &a) {
    return rows<double>(self, a, 1, [](const RemoteRobot &r, double *v) { *v = r.state.link_quality; });
  });
  c.def("flagsRxColumn", [](Client &self, const Addresses &a) {
    return rows<int32_t>(self, a, 1, [](const RemoteRobot &r, int32_t *v) { *v = r.state.flags_rx; });
  });
  c.def("timedOutColumn", [](Client &self, const Addresses &a) {
    return rows<bool>(self, a, 1, [](const RemoteRobot &r, bool *v) { *v = r.state.timed_out; });
  });
  c.def("onlineColumn", [](Client &self, const Addresses &a) {
    return rows<bool>(self, a, 1, [](const RemoteRobot &r, bool *v) { *v = r.online; });
  });
  c.def("samplesColumn", [](Client &self, const Addresses &a) {
    return rows<uint64_t>(self, a, 1, [](const RemoteRobot &r, uint64_t *v) { *v = r.samples; });
  });

  c.def("setSpeedRows", [](Client &self, const Addresses &a, const Values &left, const Values &right) {
    const py::ssize_t n = a.size();
    // The batch form refuses what setSpeeds would clamp: 200 raises ValueError here and is sent as
    // 127 there.
    checkValues("left", left, n, -127, 127);
    checkValues("right", right, n, -127, 127);
    // One command per robot, in the order given. An address outside the swarm raises KeyError at
    // its turn, when the commands of the robots before it are already published. A repeated
    // address ends up with the last of its values.
    for (py::ssize_t i = 0; i < n; ++i) {
      const auto l = static_cast<int>(left.data()[i]), r = static_cast<int>(right.data()[i]);
      self.change(a.data()[i], [l, r](Command &k) { k.left_speed = speedByte(l); k.right_speed = speedByte(r); });
    }
  });
  c.def("setRgbRows", [](Client &self, const Addresses &a, const Values &red, const Values &green, const Values &blue) {
    const py::ssize_t n = a.size();
    checkValues("red", red, n, 0, 100);
    checkValues("green", green, n, 0, 100);
    checkValues("blue", blue, n, 0, 100);
    for (py::ssize_t i = 0; i < n; ++i) {
      const auto r = static_cast<int>(red.data()[i]), g = static_cast<int>(green.data()[i]), b = static_cast<int>(blue.data()[i]);
      self.change(a.data()[i], [r, g, b](Command &k) { k.red = power(r); k.green = power(g); k.blue = power(b); });
    }
  });
  c.def("waitRows", [](Client &self, const Addresses &a, double seconds) {
    const py::ssize_t n = a.size();
    RemoteSwarm &swarm = self.swarm();
    std::vector<uint32_t> sequences(static_cast<size_t>(n));
    // The addresses are copied and out is allocated while the GIL is held, because the block below
    // works without it and may touch only C++ data.
    std::vector<int32_t> addresses(a.data(), a.data() + n);
    std::vector<char> done(static_cast<size_t>(n), 0);
    py::array_t<bool> out(n);
    {
      py::gil_scoped_release release;
      // One deadline for the whole batch, taken before the first publication: with 0.5 s and 20
      // robots it lies 0.5 s ahead for all of them, not 0.5 s for each.
      const auto deadline = std::chrono::steady_clock::now() +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
      // All commands go out before the first wait, so the deliveries overlap instead of following
      // one another.
      for (size_t i = 0; i < addresses.size(); ++i) {
        sequences[i] = swarm.update(addresses[i], [](Command &) {});
      }
      for (size_t i = 0; i < addresses.size(); ++i) {
        // A sequence of 0 means the publication failed; that robot is reported as false without
        // waiting, and no exception is raised for it.
        done[i] = sequences[i] != 0 && swarm.waitDelivered(addresses[i], sequences[i], deadline);
      }
    }
    std::copy(done.begin(), done.end(), out.mutable_data());
    return out;
  }, py::arg("addresses"), py::arg("timeout_s"));
}

} // namespace

PYBIND11_MODULE(_dds_remote, m) {
  m.doc() = "Native layer of morvik.remote: the bridges' robots over DDS (Eclipse Cyclone DDS).";
  m.attr("__version__") = MORVIK_PY_VERSION;
  m.attr("backend") = "dds";
  py::class_<Client> c(m, "Client");
  c.def(py::init<uint32_t, const std::string &>(), py::arg("domain"), py::arg("security") = "");
  c.def("estop", [](Client &self, bool engage, double seconds, size_t bridges) {
    // Waits for the bridges to be found, says the word, and waits for every bridge found to obey
    // it; returns (bridges obeying, bridges found).
    RemoteSwarm &swarm = self.swarm();
    // Checked first, so a client that cannot say the word fails at once instead of after a wait
    // for bridges.
    if (!swarm.estopError().empty()) {
      throw std::runtime_error(swarm.estopError());
    }
    size_t found = 0, obeying = 0;
    uint64_t generation = 0;
    {
      py::gil_scoped_release release;
      const auto deadline = std::chrono::steady_clock::now() +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
      // The rest works with the number found: waitObeyed() is given that many bridges and the same
      // deadline, so the search and the confirmation share timeout_s.
      found = swarm.waitBridges(deadline, bridges);
      if (found > 0) {
        // The generation identifies this word, so the bridges are counted for this one and not for
        // an earlier one; 0 means it could not be said.
        generation = swarm.sayEstop(engage);
        if (generation != 0) {
          swarm.waitObeyed(generation, found, deadline);
          obeying = swarm.bridgesObeying(generation);
        }
      }
    }
    // Raised after the block, with the GIL held again. Fewer bridges obeying than found is no
    // exception: the caller gets a pair such as (1, 2) and has to compare.
    if (found == 0) {
      throw std::runtime_error("no bridge found; the emergency stop was not said");
    }
    if (generation == 0) {
      throw std::runtime_error(swarm.estopError());
    }
    return py::make_tuple(obeying, found);
  }, py::arg("engage"), py::arg("timeout_s"), py::arg("bridges") = 1);
  c.def("estopAllowed", [](Client &self) { return self.swarm().estopError().empty(); });
  c.def("estopEngaged", [](Client &self) { return self.swarm().estop().engaged; });
  c.def("mayCommand", [](Client &self, int32_t a) { return self.robot(a).commandable; }, py::arg("address"));
  c.def("close", &Client::close);
  c.def("stopCommanded", [](Client &self, double seconds) {
    RemoteSwarm &swarm = self.swarm();
    py::gil_scoped_release release;
    const auto deadline = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    return swarm.stopCommanded(deadline);
  }, py::arg("timeout_s"),
     "Speed 0 to every robot this client commanded, waiting for the deliveries; how many did not confirm.");
  c.def_property_readonly("configuration", [](Client &self) { return self.swarm().configuration(); });
  c.def("addRobot", [](Client &self, int32_t a) {
    if (!self.swarm().addRobot(a)) {
      throw std::runtime_error(self.swarm().error());
    }
  }, py::arg("address"));
  c.def("online", [](Client &self, int32_t a) { return self.robot(a).online; }, py::arg("address"));
  c.def("seen", [](Client &self, int32_t a) { return self.robot(a).seen; }, py::arg("address"));
  c.def("stateAge", [](Client &self, int32_t a) -> py::object {
    const RemoteRobot r = self.robot(a);
    // Before the first sample there is no reception time to subtract, so the answer is None and
    // not a meaningless age.
    if (!r.seen) {
      return py::none();
    }
    // receivedUs is compared with steady-clock microseconds, so now must come from that clock. A
    // sample received 1500000 us ago gives 1.5.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return py::float_(static_cast<double>(now - r.receivedUs) / 1e6);
  }, py::arg("address"));
  c.def("waitOnline", [](Client &self, const Addresses &a, double seconds) {
    // Waits until every robot's state comes from a live bridge that hears this client's commands;
    // returns which do.
    RemoteSwarm &swarm = self.swarm();
    const py::ssize_t n = a.size();
    std::vector<int32_t> addresses(a.data(), a.data() + n);
    py::array_t<bool> out(n);
    std::vector<char> online(static_cast<size_t>(n), 0);
    {
      py::gil_scoped_release release;
      const auto deadline = std::chrono::steady_clock::now() +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
      for (size_t i = 0; i < addresses.size(); ++i) {
        // The robots are waited for in turn against the same deadline, so one that stays away uses
        // up the time of those after it. A robot that does not get ready in time is false in the
        // result.
        online[i] = swarm.waitFor(addresses[i], deadline, [](const RemoteRobot &r) { return r.ready(); });
      }
    }
    std::copy(online.begin(), online.end(), out.mutable_data());
    return out;
  }, py::arg("addresses"), py::arg("timeout_s"));
  c.def("baseStations", [](Client &self) {
    py::list list;
    for (const auto &info : self.swarm().baseStations()) {
      list.append(baseStationDict(info));
    }
    return list;
  });
  bindGetters(c);
  bindCommands(c);
  bindRows(c);
}
