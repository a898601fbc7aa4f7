// Choosing the base station by port path with MORVIK_BASE_STATION, on a simulated bus of two.
#include <libusb.h>
#include <morvik-sim.h>

#include <cstdlib>
#include <string>

#include "link-fixture.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

// The expected messages below spell this name out, so they have to change along with it.
constexpr const char *kVariable = "MORVIK_BASE_STATION";

// Two base stations: number 0 at "1-1", number 1 at "3-1.2"; MORVIK_BASE_STATION unset around
// each test.
class BaseStationChoice : public LinkTest {
protected:
  // The variable is cleared so that a value from the surrounding shell can't steer a test. The
  // added station must get number 1, because the tests select it by that number.
  void SetUp() override {
    LinkTest::SetUp();
    unsetenv(kVariable);
    ASSERT_EQ(morvikSimAddBaseStation("3-1.2"), 1);
  }
  // Also covers tests that a failed ASSERT ended early, with the variable still set.
  void TearDown() override {
    LinkTest::TearDown();
    unsetenv(kVariable);
  }

  static constexpr int32_t kRobot = 10;
  // Starts communicating with kRobot, standard output and standard error captured.
  static void startCaptured() {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    startCommunication(&kRobot, 1);
  }
  // Stops communicating; what standard error got (standard output is dropped).
  static std::string stopCaptured() {
    // Stop before collecting the capture, so that what is printed up to the end of communication
    // is included.
    stopCommunication();
    ::testing::internal::GetCapturedStdout();
    return ::testing::internal::GetCapturedStderr();
  }
};

// The selected station is state shared by the simulator calls, so it is put back to 0, which the
// tests take as the default.
int64_t commandsReceivedBy(int station) {
  morvikSimSelectBaseStation(station);
  const int64_t count = static_cast<int64_t>(morvikSimCommandCount());
  morvikSimSelectBaseStation(0);
  return count;
}

// A return of 0 from morvikSimGetRobot means the robot is in the selected station's arena; the
// view itself is not looked at.
bool inArenaOf(int station, int32_t robot) {
  morvikSimSelectBaseStation(station);
  MorvikSimRobot view{};
  const bool there = morvikSimGetRobot(robot, &view) == 0;
  morvikSimSelectBaseStation(0);
  return there;
}

} // namespace

TEST_F(BaseStationChoice, ThePortPathPicksTheSecond) {
  setenv(kVariable, "3-1.2", 1);
  const int32_t robot = 10;
  ::testing::internal::CaptureStderr();
  startCommunication(&robot, 1);
  EXPECT_EQ(getBaseStationState(), 0);
  EXPECT_EQ(waitForUpdate(robot, 1'000'000), 0) << "its robot answers";
  setLeftSpeed(robot, 40);
  // The setter only stores into the command row, so the test polls until the simulated robot shows
  // 40. Each poll selects station 1 and goes back to 0, whatever the result.
  EXPECT_TRUE(eventually([&] {
    morvikSimSelectBaseStation(1);
    MorvikSimRobot view{};
    const bool moved = morvikSimGetRobot(robot, &view) == 0 && view.leftSpeed == 40;
    morvikSimSelectBaseStation(0);
    return moved;
  }));
  stopCommunication();
  // The comparison is exact: a choice that works prints nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_GT(commandsReceivedBy(1), 0);
  EXPECT_EQ(commandsReceivedBy(0), 0) << "the first one's log stays empty";
  EXPECT_FALSE(inArenaOf(0, robot));
}

TEST_F(BaseStationChoice, WithoutAChoiceTheFirstIsOpenedAsEver) {
  const struct {
    const char *what;
    const char *value; // nullptr: unset
  } cases[] = {{"unset", nullptr}, {"empty", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.value != nullptr) {
      setenv(kVariable, c.value, 1);
    }
    const int32_t robot = 10;
    ::testing::internal::CaptureStderr();
    startCommunication(&robot, 1);
    EXPECT_EQ(waitForUpdate(robot, 1'000'000), 0);
    stopCommunication();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_GT(commandsReceivedBy(0), 0);
    EXPECT_EQ(commandsReceivedBy(1), 0);
    MorvikSimCallCounts bus{};
    morvikSimGetCallCounts(&bus);
    EXPECT_EQ(bus.getDeviceList, 0) << "opened by its ids, without enumerating";
    EXPECT_GE(bus.open, 1);
    unsetenv(kVariable);
    morvikSimReset();
    // Each case starts from a reset simulator, so the second station is added again and must get
    // number 1, as in SetUp.
    ASSERT_EQ(morvikSimAddBaseStation("3-1.2"), 1);
  }
}

TEST_F(BaseStationChoice, AWrongPathFailsAsWithoutABaseStationAndNamesThePath) {
  // Kept in a variable of its own because the table stores its c_str() pointer. The message is
  // expected to show just the first 64 of its 200 characters.
  const std::string longValue(200, '7');
  const struct {
    const char *value;
    std::string named; // as the line shows it
  } cases[] = {
      {"2-9", "2-9"},         // no base station there
      {"3-1", "3-1"},         // the hub above the second one
      {"3-1.2.1", "3-1.2.1"}, // below it
      {"1-1 ", "1-1 "},       // compared exactly
      {"first", "first"},     // not a port path
      {longValue.c_str(), longValue.substr(0, 64)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.named);
    setenv(kVariable, c.value, 1);
    startCaptured();
    EXPECT_EQ(getBaseStationState(), 1);
    EXPECT_EQ(stopCaptured(), "Could not find/open device\nMORVIK_BASE_STATION=" + c.named +
                                  ": no base station at this port path\n");
    // Counts can't be negative, so a sum of 0 means that neither station got a command.
    EXPECT_EQ(commandsReceivedBy(0) + commandsReceivedBy(1), 0);
  }
}

TEST_F(BaseStationChoice, AChoiceThatCannotBeOpenedSaysSo) {
  morvikSimSelectBaseStation(1);
  // Applies to the station selected at that moment, hence the switch to 1 before it and back to 0
  // after it.
  morvikSimSetOpenError(LIBUSB_ERROR_ACCESS);
  morvikSimSelectBaseStation(0);
  setenv(kVariable, "3-1.2", 1);
  startCaptured();
  EXPECT_EQ(getBaseStationState(), 1);
  // LIBUSB_ERROR_ACCESS is -3. The text differs from that of a wrong path, since here the device
  // is found but refuses to open.
  EXPECT_EQ(
      stopCaptured(),
      "Could not find/open device\nMORVIK_BASE_STATION=3-1.2: the base station there could not be opened "
      "(libusb error -3)\n");
  EXPECT_EQ(commandsReceivedBy(0), 0) << "the other base station is not taken instead";
}

TEST_F(BaseStationChoice, AnUnpluggedChoiceIsNotFound) {
  morvikSimSelectBaseStation(1);
  // The station keeps its number but is absent from the bus, and the message is the same as for a
  // path where nothing was ever plugged in.
  morvikSimSetDevicePresent(0);
  morvikSimSelectBaseStation(0);
  setenv(kVariable, "3-1.2", 1);
  startCaptured();
  EXPECT_EQ(stopCaptured(),
            "Could not find/open device\nMORVIK_BASE_STATION=3-1.2: no base station at this port path\n");
  EXPECT_EQ(commandsReceivedBy(0), 0) << "the other base station is not taken instead";
}

TEST_F(BaseStationChoice, AutoReconnectComesBackAtTheSamePath) {
  setenv(kVariable, "3-1.2", 1);
  setAutoReconnect(1);
  startCaptured();
  // The unplugging below means something only if the link was up first.
  ASSERT_EQ(getBaseStationState(), 0);
  morvikSimSelectBaseStation(1);
  morvikSimUnplug();
  morvikSimSelectBaseStation(0);
  EXPECT_TRUE(baseStationStateBecomes(2));
  MorvikSimCallCounts before{};
  morvikSimGetCallCounts(&before);
  EXPECT_TRUE(eventually([&] {
    MorvikSimCallCounts now{};
    morvikSimGetCallCounts(&now);
    // Two more enumerations than in the snapshot, say 5 after 3, show that one search ended
    // without taking any station before the next began.
    return now.getDeviceList >= before.getDeviceList + 2;
  })) << "it looks for it again, while the first base station is there to be taken";
  EXPECT_EQ(getBaseStationState(), 2);

  morvikSimSelectBaseStation(1);
  morvikSimSetDevicePresent(1);
  morvikSimSelectBaseStation(0);
  EXPECT_TRUE(baseStationStateBecomes(0));
  EXPECT_EQ(waitForUpdate(kRobot, 1'000'000), 0);
  // Checks only that the line is there, not what else was printed during the outage.
  EXPECT_NE(stopCaptured().find("base station back\n"), std::string::npos);
  EXPECT_EQ(commandsReceivedBy(0), 0);
}

TEST_F(BaseStationChoice, AChoiceMadeWhileLibusbCannotStartHoldsForTheReopen) {
  setenv(kVariable, "3-1.2", 1);
  setAutoReconnect(1);
  // The start fails before any station can be looked for, so the choice has to be applied later,
  // by the reconnect.
  morvikSimSetInitError(LIBUSB_ERROR_OTHER);
  startCaptured();
  EXPECT_EQ(getBaseStationState(), 1);
  morvikSimSetInitError(0);
  EXPECT_TRUE(baseStationStateBecomes(0));
  EXPECT_EQ(waitForUpdate(kRobot, 1'000'000), 0);
  // LIBUSB_ERROR_OTHER is -99. As the whole text is compared, the error may appear once only, and
  // no complaint about the port path may follow.
  EXPECT_EQ(stopCaptured(), "libusb_init error -99\nbase station back\n");
  EXPECT_GT(commandsReceivedBy(1), 0);
  EXPECT_EQ(commandsReceivedBy(0), 0);
}
