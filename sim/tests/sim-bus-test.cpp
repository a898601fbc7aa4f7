// Several base stations on one simulated bus, through the C control API and the libusb functions
// a transport uses to list the base stations and open one: port paths, the device list and what it
// says of each device, and each base station's own arena, faults, log and call counts.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morvik-link.h"
#include "morvik-sim.h"
#include "sim-fixture.h"

namespace {

using simtest::kindOf;
using simtest::Packet;

// A copy of what libusb says of one listed device, so that a test can still compare it after the
// device list is freed. The ports run from the root port outwards: path 3-1.2 gives bus 3 and
// ports {1, 2}.
struct DeviceInfo {
  std::uint8_t bus, address;
  std::vector<std::uint8_t> ports;
};

// Starts each test from a reset bus, which holds one base station, number 0 at path 1-1, and that
// one is selected. The morvikSim setters act on the selected base station, so a test selects
// before it sets, while the libusb calls reach a device through its list entry or handle.
class SimBus : public ::testing::Test {
protected:
  void SetUp() override {
    morvikSimReset();
    // This reaches only base station 0, the one selected after a reset. A test that needs no
    // latency on an added one has to select it and set this again.
    morvikSimSetLatencyUs(0);
    ASSERT_EQ(libusb_init(nullptr), 0);
  }
  void TearDown() override {
    // The handles are closed before libusb_exit, as libusb requires, and the simulator is reset
    // last, so that a test's added base stations and faults do not leak into the next test.
    for (libusb_device_handle *h : open_) {
      libusb_close(h);
    }
    libusb_exit(nullptr);
    morvikSimReset();
  }

  // Every device the list gives, in its order.
  static std::vector<DeviceInfo> listDevices() {
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    EXPECT_GE(n, 0);
    std::vector<DeviceInfo> out;
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device_descriptor desc{};
      EXPECT_EQ(libusb_get_device_descriptor(list[i], &desc), 0);
      EXPECT_EQ(desc.idVendor, 0x1915);
      EXPECT_EQ(desc.idProduct, 0x0101);
      std::uint8_t ports[7] = {};
      // Seven entries are enough for the deepest path the bus accepts, such as 255-1.2.3.4.5.6.7.
      const int depth = libusb_get_port_numbers(list[i], ports, 7);
      EXPECT_GT(depth, 0);
      // A failed EXPECT does not leave the function, so a negative error code can get this far.
      // Taken as 0, it gives an empty port list instead of a range that ends before it starts.
      out.push_back({libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]),
                     std::vector<std::uint8_t>(ports, ports + std::max(depth, 0))});
    }
    EXPECT_EQ(list[n], nullptr) << "the list ends with a null entry";
    // The 1 also drops the list's reference on each device, so the pointers in it must not be used
    // after this. Only copied values are in `out`.
    libusb_free_device_list(list, 1);
    return out;
  }

  // Opens the listed device at bus `bus` with these port numbers, claimed; null when none is.
  libusb_device_handle *openAt(std::uint8_t bus, const std::vector<std::uint8_t> &ports) {
    // Takes a fresh list and compares the bus and the whole port path, so {1} does not match a
    // device at {1, 2}. The loop ends at the first device opened, and a negative count from libusb
    // skips it altogether.
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    libusb_device_handle *h = nullptr;
    for (ssize_t i = 0; i < n && h == nullptr; ++i) {
      std::uint8_t p[7] = {};
      const int depth = libusb_get_port_numbers(list[i], p, 7);
      if (libusb_get_bus_number(list[i]) == bus && std::vector<std::uint8_t>(p, p + depth) == ports) {
        EXPECT_EQ(libusb_open(list[i], &h), 0);
        // Compared while the list is still held, because the entry is only good until the list is
        // freed.
        EXPECT_EQ(libusb_get_device(h), list[i]);
      }
    }
    // Freeing the list here does not harm the handle: an open handle keeps its own reference to
    // its device.
    libusb_free_device_list(list, 1);
    if (h != nullptr) {
      EXPECT_EQ(libusb_claim_interface(h, 0), 0);
      // From here TearDown closes the handle, so a test must not close one that it got from
      // openAt. A failed claim is reported, but the handle is kept and returned all the same.
      open_.push_back(h);
    }
    return h;
  }

  // One round as the transport does it: a 64-byte command to endpoint 0x01, then a 64-byte reply
  // from 0x81, where the top bit means towards the host. The command is copied because libusb
  // takes a buffer that is not const. If the read fails, the packet returned is still all zeros.
  static Packet exchangeOn(libusb_device_handle *h, const Packet &command) {
    Packet out = command;
    Packet in{};
    int moved = 0;
    EXPECT_EQ(libusb_bulk_transfer(h, 0x01, out.data(), 64, &moved, 1000), 0);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, in.data(), 64, &moved, 1000), 0);
    return in;
  }

  // The handles TearDown has to close. A test that opens one directly either adds it here or
  // closes it itself, never both.
  std::vector<libusb_device_handle *> open_;
};

// The accepted form is a bus number, a dash, and one to seven ports with dots between them. Bus
// and ports run from 1 to 255, without leading zeros, spaces or anything after the last digit.
TEST_F(SimBus, PortPathsAreCheckedAsTheKernelWritesThem) {
  struct Case {
    const char *path;
    bool accepted;
  };
  const Case cases[] = {
      {"1-4", true},    {"3-1.2", true},  {"255-1.2.3.4.5.6.7", true},
      {"2-255", true},  {"1-1", false}, // taken by the first base station
      {nullptr, false}, {"", false},      {"1", false},
      {"1-", false},    {"-1", false},    {"0-1", false},
      {"1-0", false},   {"256-1", false}, {"1-256", false},
      {"1-01", false},  {"01-2", false},  {"1-1.2.3.4.5.6.7.8", false},
      {"1-2.", false},  {"1-.2", false},  {"1-2..3", false},
      {"a-1", false},   {"1-2x", false},  {"1-2 ", false},
      {"1 -2", false},  {"1-2-3", false},
  };
  // Number 0 belongs to the base station at 1-1, so the first accepted path gets 1. Refused paths
  // must not use up a number. After the four accepted ones this stands at 5, which is also the
  // count expected below.
  int expectedNumber = 1;
  for (const Case &c : cases) {
    const int number = morvikSimAddBaseStation(c.path);
    if (c.accepted) {
      EXPECT_EQ(number, expectedNumber++) << c.path;
    } else {
      EXPECT_EQ(number, -1) << (c.path ? c.path : "NULL");
    }
  }
  EXPECT_EQ(morvikSimAddBaseStation("3-1.2"), -1) << "added twice";
  EXPECT_EQ(morvikSimBaseStationCount(), expectedNumber);
  char path[32];
  // Number 2 is the second accepted path. The result is the length without the terminator: 5 for
  // "3-1.2".
  EXPECT_EQ(morvikSimGetBaseStationPortPath(2, path, sizeof path), 5);
  EXPECT_STREQ(path, "3-1.2");
}

TEST_F(SimBus, TheBusHoldsAtMostItsCapacity) {
  // Begins at 1 because the base station left by the reset already takes one of the places.
  for (int i = 1; i < MORVIK_SIM_MAX_BASE_STATIONS; ++i) {
    EXPECT_EQ(morvikSimAddBaseStation(("2-" + std::to_string(i)).c_str()), i);
  }
  // A well-formed path that nobody has taken, so only the full bus can be the reason for the
  // refusal.
  EXPECT_EQ(morvikSimAddBaseStation("4-1"), -1);
  EXPECT_EQ(morvikSimBaseStationCount(), MORVIK_SIM_MAX_BASE_STATIONS);
  EXPECT_EQ(listDevices().size(), static_cast<std::size_t>(MORVIK_SIM_MAX_BASE_STATIONS));
  morvikSimReset();
  EXPECT_EQ(morvikSimBaseStationCount(), 1);
  EXPECT_EQ(morvikSimAddBaseStation("2-1"), 1) << "a reset frees the places";
}

TEST_F(SimBus, TheDeviceListShowsEveryPluggedInBaseStationWithItsPlace) {
  ASSERT_EQ(morvikSimAddBaseStation("1-4"), 1);
  ASSERT_EQ(morvikSimAddBaseStation("3-1.2"), 2);
  const auto devices = listDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].bus, 1);
  EXPECT_EQ(devices[0].ports, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(devices[1].bus, 1);
  EXPECT_EQ(devices[1].ports, (std::vector<std::uint8_t>{4}));
  EXPECT_EQ(devices[2].bus, 3);
  EXPECT_EQ(devices[2].ports, (std::vector<std::uint8_t>{1, 2}));
  // Only these two are compared because both are on bus 1. The third is on bus 3, where the same
  // device number may occur again.
  EXPECT_NE(devices[0].address, devices[1].address) << "device numbers are unique on a bus";
  for (const auto &d : devices) {
    EXPECT_GE(d.address, 2) << "1 is the root hub";
  }

  // An unplugged base station is not listed; plugged in again, it is.
  ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
  morvikSimSetDevicePresent(0);
  EXPECT_EQ(listDevices().size(), 2u);
  morvikSimSetDevicePresent(1);
  EXPECT_EQ(listDevices().size(), 3u);

  MorvikSimCallCounts counts{};
  morvikSimGetCallCounts(&counts);
  // listDevices ran three times since the reset in SetUp: once for the full list, once unplugged
  // and once plugged in again. Each run takes one list and frees it.
  EXPECT_EQ(counts.getDeviceList, 3);
  EXPECT_EQ(counts.freeDeviceList, 3);
}

TEST_F(SimBus, PortNumbersRefuseTooSmallABufferAndForeignDevices) {
  // Two ports deep on purpose: a buffer for one port is then too short and gives OVERFLOW, while a
  // length of 0 is refused as a bad parameter.
  ASSERT_EQ(morvikSimAddBaseStation("3-1.2"), 1);
  libusb_device **list = nullptr;
  ASSERT_EQ(libusb_get_device_list(nullptr, &list), 2);
  std::uint8_t ports[7] = {};
  EXPECT_EQ(libusb_get_port_numbers(list[1], ports, 1), LIBUSB_ERROR_OVERFLOW);
  EXPECT_EQ(libusb_get_port_numbers(list[1], ports, 0), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(libusb_get_port_numbers(list[1], ports, 2), 2);
  // Points at a local array, an address that no device list gave out. The calls must refuse it,
  // and the open must leave the handle null.
  libusb_device *foreign = reinterpret_cast<libusb_device *>(ports);
  EXPECT_EQ(libusb_get_port_numbers(foreign, ports, 7), LIBUSB_ERROR_INVALID_PARAM);
  libusb_device_descriptor desc{};
  EXPECT_EQ(libusb_get_device_descriptor(foreign, &desc), LIBUSB_ERROR_INVALID_PARAM);
  libusb_device_handle *h = nullptr;
  EXPECT_EQ(libusb_open(foreign, &h), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(h, nullptr);
  // Held past an unplug, the entry is still safe to ask, and opening it says the device is gone.
  ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
  morvikSimUnplug();
  EXPECT_EQ(libusb_get_bus_number(list[1]), 3);
  EXPECT_EQ(libusb_open(list[1], &h), LIBUSB_ERROR_NO_DEVICE);
  libusb_free_device_list(list, 1);
}

TEST_F(SimBus, ARobotInTheSecondArenaAnswersOnlyThroughTheSecondDevice) {
  ASSERT_EQ(morvikSimAddBaseStation("1-4"), 1);
  ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
  // Set again for base station 1, since the call in SetUp reached only number 0.
  morvikSimSetLatencyUs(0);
  morvikSimPlaceRobot(3000, 400.0, 400.0, 0.0);

  libusb_device_handle *first = openAt(1, {1});
  libusb_device_handle *second = openAt(1, {4});
  ASSERT_TRUE(first && second);
  const Packet p = simtest::commandPacket({{.address = 3000, .left = 20, .right = 20}});
  // A robot's replies go through a rotation of kinds, so several rounds are made: each must bring
  // a reply from the second base station and none from the first.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kindOf(exchangeOn(first, p), 0), 0) << "the first base station does not hear it";
    EXPECT_NE(kindOf(exchangeOn(second, p), 0), 0) << "the second one does";
  }

  MorvikSimRobot r{};
  EXPECT_EQ(morvikSimGetRobot(3000, &r), 0);
  EXPECT_EQ(r.leftSpeed, 20);
  // Six packets were sent, three to each base station. A log shared between them would show 6
  // here.
  EXPECT_EQ(morvikSimCommandCount(), 3u);
  ASSERT_EQ(morvikSimSelectBaseStation(0), 0);
  EXPECT_EQ(morvikSimGetRobot(3000, &r), -1) << "not met by the first base station either";
  EXPECT_EQ(morvikSimCommandCount(), 3u) << "each base station logs what it received";
  MorvikSimCommand last{};
  ASSERT_EQ(morvikSimGetCommandLog(&last, 1), 1);
  // The address is in the packet with its high byte first: 3000 is 0x0BB8, so byte 14 holds 0x0B,
  // which is 11. The first base station logged the command although no robot of its own answered
  // it.
  EXPECT_EQ(last.bytes[14], 3000 >> 8);
}

TEST_F(SimBus, FaultsLatencyAndCountsBelongToOneBaseStation) {
  ASSERT_EQ(morvikSimAddBaseStation("2-1"), 1);
  ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
  morvikSimSetLatencyUs(0);
  // Base station 1 is still selected here, so the failing transfer and the claim error are both
  // set on it and number 0 must not notice.
  morvikSimFailTransfers(MORVIK_SIM_OUT, 1, LIBUSB_ERROR_PIPE, 0);
  morvikSimFailTransfers(7, 1, LIBUSB_ERROR_PIPE, 0); // no such direction: nothing queued
  morvikSimSetClaimError(LIBUSB_ERROR_BUSY);

  libusb_device_handle *first = openAt(1, {1});
  ASSERT_NE(first, nullptr) << "the first base station claims fine";
  // Opened by hand, since openAt expects the claim to succeed and here it has to fail with BUSY.
  libusb_device **list = nullptr;
  ASSERT_EQ(libusb_get_device_list(nullptr, &list), 2);
  libusb_device_handle *second = nullptr;
  ASSERT_EQ(libusb_open(list[1], &second), 0);
  libusb_free_device_list(list, 1);
  open_.push_back(second);
  EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);

  unsigned char buffer[64] = {0x27};
  int moved = 0;
  EXPECT_EQ(libusb_bulk_transfer(first, 0x01, buffer, 64, &moved, 100), 0);
  EXPECT_EQ(libusb_bulk_transfer(second, 0x01, buffer, 64, &moved, 100), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(libusb_bulk_transfer(second, 0x01, buffer, 64, &moved, 100), 0) << "one fault, used once";

  struct Expect {
    int station;
    std::int64_t openDevice, claim, bulkOut;
    std::uint64_t commands;
  };
  // Failed calls count as calls. Base station 1 has one refused claim and two OUT transfers, the
  // first of them failed, but only the transfer that got through is a command, hence 2 and 1.
  // Number 0 has one of each.
  for (const Expect &e : {Expect{0, 1, 1, 1, 1}, Expect{1, 1, 1, 2, 1}}) {
    ASSERT_EQ(morvikSimSelectBaseStation(e.station), 0);
    MorvikSimCallCounts c{};
    morvikSimGetCallCounts(&c);
    EXPECT_EQ(c.openDevice, e.openDevice) << "station " << e.station;
    EXPECT_EQ(c.claim, e.claim) << "station " << e.station;
    EXPECT_EQ(c.bulkOut, e.bulkOut) << "station " << e.station;
    EXPECT_EQ(c.init, 1) << "bus calls are the same for every station";
    EXPECT_EQ(morvikSimCommandCount(), e.commands) << "station " << e.station;
  }
}

TEST_F(SimBus, ABaseStationThatCannotBeOpenedIsStillListed) {
  ASSERT_EQ(morvikSimAddBaseStation("1-4"), 1);
  // No selection is needed: number 0 is selected after the reset in SetUp.
  morvikSimSetOpenError(LIBUSB_ERROR_ACCESS); // the first one, as without permission
  EXPECT_EQ(listDevices().size(), 2u);
  libusb_device **list = nullptr;
  ASSERT_EQ(libusb_get_device_list(nullptr, &list), 2);
  libusb_device_handle *h = nullptr;
  EXPECT_EQ(libusb_open(list[0], &h), LIBUSB_ERROR_ACCESS);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(libusb_open(list[1], &h), 0) << "the other one opens";
  // Closed at once and therefore not added to open_.
  libusb_close(h);
  libusb_free_device_list(list, 1);
  // Opening by ids picks the first base station and fails with it, as libusb does.
  EXPECT_EQ(libusb_open_device_with_vid_pid(nullptr, 0x1915, 0x0101), nullptr);
  morvikSimSetOpenError(0);
  libusb_device_handle *byIds = libusb_open_device_with_vid_pid(nullptr, 0x1915, 0x0101);
  ASSERT_NE(byIds, nullptr);
  open_.push_back(byIds);
  MorvikSimCallCounts c{};
  morvikSimGetCallCounts(&c);
  // The one libusb_open on number 0 was the refused one, and the successful one counts for number
  // 1. Opens by ids have their own counter, which has the failed and the good attempt.
  EXPECT_EQ(c.openDevice, 1) << "libusb_open calls on the first base station, failed or not";
  EXPECT_EQ(c.open, 2) << "opens by ids on the bus";
}

TEST_F(SimBus, ResetTakesTheAddedBaseStationsOffTheBusAndTheirHandlesDie) {
  ASSERT_EQ(morvikSimAddBaseStation("1-4"), 1);
  libusb_device_handle *second = openAt(1, {4});
  ASSERT_NE(second, nullptr);
  // Selecting the added base station first shows that the reset also moves the selection back to
  // 0.
  ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
  morvikSimReset();
  EXPECT_EQ(morvikSimSelectedBaseStation(), 0);
  EXPECT_EQ(listDevices().size(), 1u);
  unsigned char buffer[64] = {0x27};
  int moved = 0;
  // The device is gone but the handle still exists. It stays in open_ and TearDown closes it like
  // the others.
  EXPECT_EQ(libusb_bulk_transfer(second, 0x01, buffer, 64, &moved, 100), LIBUSB_ERROR_NO_DEVICE);

  // Plugged in again at the same place: a new device for the host, the old handle stays dead.
  ASSERT_EQ(morvikSimAddBaseStation("1-4"), 1);
  EXPECT_EQ(libusb_bulk_transfer(second, 0x01, buffer, 64, &moved, 100), LIBUSB_ERROR_NO_DEVICE);
  libusb_device_handle *again = openAt(1, {4});
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(libusb_bulk_transfer(again, 0x01, buffer, 64, &moved, 100), 0);
}

TEST_F(SimBus, ARobotLivesInOneArenaAndMovesWithItsState) {
  ASSERT_EQ(morvikSimAddBaseStation("1-4"), 1);
  // Goes into the arena of base station 0, which is selected after SetUp.
  morvikSimPlaceRobot(3000, 300.0, 300.0, 0.0);
  morvikSimSetBatteryCharge(3000, 0.25);
  ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
  EXPECT_EQ(morvikSimRobotCount(), 0);
  // Placing it through base station 1 takes the robot out of the other arena and then gives it the
  // new pose. The charge of 0.25 tells a robot that was moved from one newly made.
  morvikSimPlaceRobot(3000, 700.0, 600.0, 45.0);
  MorvikSimRobot r{};
  ASSERT_EQ(morvikSimGetRobot(3000, &r), 0);
  EXPECT_DOUBLE_EQ(r.x, 700.0);
  EXPECT_DOUBLE_EQ(r.batteryCharge, 0.25) << "the same robot, carried over";
  ASSERT_EQ(morvikSimSelectBaseStation(0), 0);
  EXPECT_EQ(morvikSimGetRobot(3000, &r), -1);
  EXPECT_EQ(morvikSimRobotCount(), 0);
  // A property set on a base station whose arena lacks the robot carries it there too.
  morvikSimSetSelector(3000, 9);
  ASSERT_EQ(morvikSimGetRobot(3000, &r), 0);
  EXPECT_EQ(r.selector, 9);
  // Still the place given in the other arena, because setting the selector carries the robot over
  // without placing it anew.
  EXPECT_DOUBLE_EQ(r.x, 700.0);
}

// The real library, whose transport opens the first base station with the ids: with the first one
// unplugged it finds the second, and the robot placed there drives.
TEST_F(SimBus, TheLibraryReachesARobotOfTheSecondBaseStationWhenTheFirstIsAway) {
  struct Case {
    bool firstPresent;
    bool answers;
  };
  // With the first base station present the library opens that one, whose arena has no robot 3000,
  // so the wait ends without an update. With it absent the library opens the second, and the robot
  // answers.
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    // SetUp runs once for the whole test, so each case needs its own reset to lose the robot, the
    // log and the unplugged state of the case before.
    morvikSimReset();
    ASSERT_EQ(morvikSimAddBaseStation("1-4"), 1);
    ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
    morvikSimSetFixedTimeStepUs(10000);
    morvikSimPlaceRobot(3000, 500.0, 200.0, 90.0);
    ASSERT_EQ(morvikSimSelectBaseStation(0), 0);
    morvikSimSetDevicePresent(c.firstPresent ? 1 : 0);

    const int32_t address = 3000;
    // Keeps what the library prints out of the test's output. GoogleTest allows one capture of
    // stderr at a time, so it has to end before the next case begins.
    testing::internal::CaptureStderr();
    startCommunication(&address, 1);
    setLeftSpeed(address, 30);
    setRightSpeed(address, 30);
    const int32_t waited = waitForUpdate(address, 300000);
    stopCommunication();
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(waited, c.answers ? 0 : 1) << "first base station present: " << c.firstPresent;
    // morvikSimGetRobot and the command count look at the selected base station, and number 0 was
    // selected for the run.
    ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
    MorvikSimRobot r{};
    ASSERT_EQ(morvikSimGetRobot(address, &r), 0);
    EXPECT_EQ(r.leftSpeed, c.answers ? 30 : 0);
    EXPECT_EQ(morvikSimCommandCount() > 0, c.answers) << "the second base station's log";
  }
}

} // namespace
