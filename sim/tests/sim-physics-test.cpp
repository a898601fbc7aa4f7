// The simulated robots act on what they are sent and report what a real robot would: driving,
// odometry, proximity against walls and robots, ground sensors over the floor pattern, battery,
// accelerometer, sleep, calibration, LEDs. Every check goes through the real transport.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "morvik-sim/control.h"
#include "sim-fixture.h"

namespace {

namespace sim = morvik::sim;
using simtest::field16;
using simtest::field32;
using simtest::field8;
using simtest::kindOf;
using simtest::Packet;
using simtest::Slot;

class SimPhysics : public simtest::SimFixture {};

// Kind 3 slot bytes of proximity sensors 0-3 and 5-7 (sensor 4 travels in kind 4).
int prox(const Packet &kind3, int sensor) {
  const int byte[8] = {1, 3, 5, 7, -1, 9, 11, 13};
  return field16(kind3, 0, byte[sensor]);
}

TEST_F(SimPhysics, StraightDriveRaisesEncodersAndX) {
  sim::placeRobot(7, 300, 500, 0);
  const Packet drive = simtest::commandPacket({{.address = 7, .left = 50, .right = 50}});
  exchangeTimes(drive, 100); // one simulated second
  const Packet odo = exchangeUntilKind(drive, 0, 7);

  const sim::RobotView r = *sim::robot(7);
  EXPECT_GT(r.x, 340.0);
  EXPECT_LT(r.x, 380.0);
  EXPECT_NEAR(r.y, 500.0, 0.5);
  EXPECT_NEAR(r.headingDeg, 0.0, 0.5);
  EXPECT_EQ(r.leftSpeed, 50);
  EXPECT_EQ(r.rightSpeed, 50);

  const int left = field32(odo, 0, 1);
  const int right = field32(odo, 0, 5);
  EXPECT_GT(left, 400); // about 500 steps a second at speed 50, less the start-up
  EXPECT_EQ(left, right);
  EXPECT_EQ(field16(odo, 0, 9), 0);                   // theta, tenths of a degree
  EXPECT_NEAR(field16(odo, 0, 11), r.x - 300.0, 2.0); // odometry x, mm from the start
  EXPECT_EQ(field16(odo, 0, 13), 0);                  // odometry y
}

TEST_F(SimPhysics, SpeedBytesAreSignAndMagnitudeWithTwoFormsOfStop) {
  const struct {
    std::uint8_t byte;
    int speed;
    int direction; // -1 backwards, 0 standing, +1 forwards
  } cases[] = {{0x7F, -127, -1}, {0x01, -1, -1}, {0x00, 0, 0}, {0x80, 0, 0}, {0x81, 1, 1}, {0xFF, 127, 1}};
  // A fresh robot per case, each in its own lane: no speed carried over, no collisions.
  std::int32_t address = 20;
  double lane = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.byte));
    sim::placeRobot(++address, 500, lane += 130, 0);
    Packet p = simtest::commandPacket({{.address = address}});
    p[5] = c.byte; // right speed byte
    p[6] = c.byte; // left speed byte
    exchangeTimes(p, 40);
    const sim::RobotView r = *sim::robot(address);
    EXPECT_EQ(r.leftSpeed, c.speed);
    EXPECT_EQ(r.rightSpeed, c.speed);
    if (c.direction < 0) {
      EXPECT_LT(r.x, 500.0);
    } else if (c.direction > 0) {
      EXPECT_GT(r.x, 500.0);
    } else {
      EXPECT_DOUBLE_EQ(r.x, 500.0);
    }
  }
}

TEST_F(SimPhysics, TurningOnTheSpotChangesHeadingAndOdometryTheta) {
  sim::placeRobot(9, 500, 200, 0);
  const Packet spin = simtest::commandPacket({{.address = 9, .left = -20, .right = 20}});
  exchangeTimes(spin, 60);
  const Packet odo = exchangeUntilKind(spin, 0, 7);
  const sim::RobotView r = *sim::robot(9);
  EXPECT_GT(r.headingDeg, 25.0); // counter-clockwise
  EXPECT_NEAR(r.x, 500.0, 0.5);
  EXPECT_NEAR(field16(odo, 0, 9) / 10.0, r.odomThetaDeg, 0.2);
  EXPECT_NEAR(r.odomThetaDeg, r.headingDeg, 0.5);
  EXPECT_EQ(field32(odo, 0, 1), -field32(odo, 0, 5));
}

TEST_F(SimPhysics, DrivingIntoAWallStopsTheBodyButNotTheOdometry) {
  sim::placeRobot(10, 900, 500, 0);
  const Packet drive = simtest::commandPacket({{.address = 10, .left = 100, .right = 100}});
  exchangeTimes(drive, 150);
  const sim::RobotView r = *sim::robot(10);
  EXPECT_NEAR(r.x, 1000.0 - 37.0, 0.01);
  EXPECT_GT(r.odomX, 120.0);
}

struct ProxCase {
  double headingDeg; // the wall is at x = 1000, 5 mm from the robot's rim
  std::uint8_t emitters;
  bool frontHigh, backHigh;
};

class SimProximity : public SimPhysics, public ::testing::WithParamInterface<ProxCase> {};

TEST_P(SimProximity, WallRaisesTheLitSensorsFacingIt) {
  const ProxCase c = GetParam();
  sim::placeRobot(11, 1000 - 37 - 5, 500, c.headingDeg);
  const Packet p = simtest::commandPacket({{.address = 11, .flags0 = c.emitters}});
  const Packet k3 = exchangeUntilKind(p, 0, 3);
  const Packet k4 = exchangeUntilKind(p, 0, 4);
  const int front = std::min(prox(k3, 0), prox(k3, 7));
  const int back = std::min(prox(k3, 3), field16(k4, 0, 1));
  EXPECT_EQ(front > 200, c.frontHigh) << "front " << front;
  EXPECT_EQ(back > 200, c.backHigh) << "back " << back;
  EXPECT_LT(prox(k3, 2), 200); // the side sensors look along the wall
  EXPECT_LT(prox(k3, 5), 200);
}

INSTANTIATE_TEST_SUITE_P(Emitters, SimProximity,
                         ::testing::Values(ProxCase{0, simtest::kFrontIr, true, false},
                                           ProxCase{0, simtest::kBackIr, false, false},
                                           ProxCase{0, 0, false, false},
                                           ProxCase{180, simtest::kBackIr | simtest::kFrontIr, false, true},
                                           ProxCase{180, simtest::kFrontIr, false, false}),
                         [](const auto &info) {
                           const ProxCase &c = info.param;
                           return std::string(c.headingDeg == 0 ? "Facing" : "BackTo") + "WallFront" +
                                  ((c.emitters & simtest::kFrontIr) ? "On" : "Off") + "Back" +
                                  ((c.emitters & simtest::kBackIr) ? "On" : "Off");
                         });

TEST_F(SimPhysics, AnotherRobotAheadIsSeen) {
  sim::placeRobot(12, 300, 300, 0);
  sim::placeRobot(13, 300 + 74 + 8, 300, 180);
  const Packet p = simtest::commandPacket(
      {{.address = 12, .flags0 = simtest::kFrontIr}, {.address = 13, .flags0 = simtest::kFrontIr}});
  const Packet k3 = exchangeUntilKind(p, 0, 3);
  EXPECT_GT(prox(k3, 0), 200);
  EXPECT_GT(field16(k3, 1, 1), 200); // and it sees the first
}

// The arena keeps its robots in a list of its own: one that arrives after the first exchanges is
// seen at once, and one carried off to another base station's arena is no longer seen here, even
// when it stands at the same spot over there.
TEST_F(SimPhysics, ANeighbourThatArrivesOrLeavesIsSeenOrGoneAtOnce) {
  ASSERT_EQ(morvikSimAddBaseStation("1-4"), 1);
  sim::placeRobot(12, 300, 300, 0);
  const Packet alone = simtest::commandPacket({{.address = 12, .flags0 = simtest::kFrontIr}});
  EXPECT_LT(prox(exchangeUntilKind(alone, 0, 3), 0), 100) << "nothing ahead yet";
  sim::placeRobot(13, 300 + 74 + 8, 300, 180);
  EXPECT_GT(prox(exchangeUntilKind(alone, 0, 3), 0), 200) << "the newcomer ahead";
  ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
  sim::placeRobot(13, 300 + 74 + 8, 300, 180);
  ASSERT_EQ(morvikSimSelectBaseStation(0), 0);
  EXPECT_LT(prox(exchangeUntilKind(alone, 0, 3), 0), 100) << "gone to the other arena";
}

TEST_F(SimPhysics, AmbientProximityIsReadWithEmittersOff) {
  sim::placeRobot(14, 500, 700, 0);
  const Packet k5 = exchangeUntilKind(simtest::commandPacket({{.address = 14}}), 0, 5);
  for (int byte = 1; byte <= 13; byte += 2) {
    EXPECT_GT(field16(k5, 0, byte), 150);
  }
}

TEST_F(SimPhysics, GroundSensorsSeeTheLineTheFloorAndTheCharger) {
  struct Spot {
    double x, y;
    int low, high;
  };
  // Centre 33 mm behind the ring line (radius 300 around the arena centre), on white, on the pad.
  for (const Spot s : {Spot{767, 500, 0, 300}, Spot{500, 500, 800, 1100}, Spot{925, 925, 350, 600}}) {
    sim::placeRobot(15, s.x, s.y, 0);
    const Packet k4 = exchangeUntilKind(simtest::commandPacket({{.address = 15}}), 0, 4);
    for (int g = 0; g < 4; ++g) {
      const int v = field16(k4, 0, 3 + 2 * g);
      EXPECT_GE(v, s.low) << "ground " << g << " at " << s.x;
      EXPECT_LE(v, s.high) << "ground " << g << " at " << s.x;
    }
  }
}

TEST_F(SimPhysics, ChargerAndButtonShowInTheReplyFlags) {
  const Packet p = simtest::commandPacket({{.address = 16}});
  auto flags = [&] { return field8(exchangeUntilKind(p, 0, 3), 0, 15); };
  sim::placeRobot(16, 500, 150, 0);
  EXPECT_EQ(flags(), 0x02); // not in charge, button not pressed
  sim::setButtonPressed(16, true);
  EXPECT_EQ(flags(), 0x00);
  sim::setButtonPressed(16, false);
  sim::placeRobot(16, 925, 925, 0);
  sim::setBatteryCharge(16, 0.5);
  EXPECT_EQ(flags(), 0x03); // in charge
  EXPECT_TRUE(sim::robot(16)->charging);
  sim::setBatteryCharge(16, 1.0);
  EXPECT_EQ(flags(), 0x07); // in charge and charged completely
}

TEST_F(SimPhysics, BatteryAdcSpansItsRangeAndDrainsWhileDriving) {
  const Packet p = simtest::commandPacket({{.address = 17}});
  sim::placeRobot(17, 500, 150, 0);
  for (const auto &[charge, adc] : {std::pair{0.0, 780}, std::pair{0.5, 857}, std::pair{1.0, 934}}) {
    sim::setBatteryCharge(17, charge);
    const Packet k6 = exchangeUntilKind(p, 0, 6);
    EXPECT_NEAR(field16(k6, 0, 13), adc, 2) << "charge " << charge;
  }
  sim::setBatteryCharge(17, 0.8);
  exchangeTimes(simtest::commandPacket({{.address = 17, .left = 100, .right = -100}}), 200);
  EXPECT_LT(sim::robot(17)->batteryCharge, 0.8);
}

TEST_F(SimPhysics, AccelerometerOnAFlatFloorReadsGravityOnZ) {
  sim::placeRobot(18, 500, 150, 0);
  const Packet p = simtest::commandPacket({{.address = 18}});
  const Packet k4 = exchangeUntilKind(p, 0, 4);
  const Packet k6 = exchangeUntilKind(p, 0, 6);
  EXPECT_LT(std::abs(field16(k4, 0, 11)), 20);
  EXPECT_LT(std::abs(field16(k4, 0, 13)), 20);
  EXPECT_NEAR(field16(k6, 0, 11), 256, 5);
}

TEST_F(SimPhysics, SleepSilencesTheRobotForTheSleepDuration) {
  sim::setSleepDuration(std::chrono::milliseconds{500});
  sim::placeRobot(19, 300, 500, 0);
  Packet asleep = exchange(simtest::commandPacket(
      {{.address = 19, .flags0 = simtest::kSleep, .sleepForm = true}, {.address = 20}}));
  EXPECT_EQ(kindOf(asleep, 0), 0);
  EXPECT_NE(kindOf(asleep, 1), 0);
  EXPECT_TRUE(sim::robot(19)->sleeping);

  // Asleep it hears nothing: not told to drive, it stays put and silent.
  const Packet drive = simtest::commandPacket({{.address = 19, .left = 50, .right = 50}});
  for (int i = 0; i < 45; ++i) {
    ASSERT_EQ(kindOf(exchange(drive), 0), 0) << "exchange " << i;
  }
  EXPECT_NEAR(sim::robot(19)->x, 300.0, 0.01);

  exchangeTimes(drive, 10); // past 500 ms of simulated time
  EXPECT_FALSE(sim::robot(19)->sleeping);
  EXPECT_NE(kindOf(exchange(drive), 0), 0);
  exchangeTimes(drive, 20);
  EXPECT_GT(sim::robot(19)->x, 300.0);
}

TEST_F(SimPhysics, CalibrationRequestsAreActedOnOncePerRequest) {
  sim::placeRobot(21, 300, 500, 0);
  const Packet plain = simtest::commandPacket({{.address = 21, .left = 40, .right = 40}});
  const Packet calibrate = simtest::commandPacket({{.address = 21, .flags0 = simtest::kCalibrate}});
  const Packet odometry = simtest::commandPacket({{.address = 21, .flags1 = simtest::kOdomCalibrate}});

  // Proximity biases go away with a sensor calibration.
  const int before = prox(exchangeUntilKind(plain, 0, 3), 0);
  exchangeTimes(calibrate, 3); // the library repeats a request in three packets
  EXPECT_EQ(sim::robot(21)->sensorCalibrations, 1);
  const int after = prox(exchangeUntilKind(plain, 0, 3), 0);
  EXPECT_LT(after, before);
  EXPECT_LE(after, 3);
  exchangeTimes(calibrate, 3);
  EXPECT_EQ(sim::robot(21)->sensorCalibrations, 2);

  exchangeTimes(plain, 50);
  EXPECT_GT(sim::robot(21)->odomX, 20.0);
  exchangeTimes(simtest::commandPacket({{.address = 21}}), 20); // come to a stop
  exchangeTimes(odometry, 3);
  EXPECT_EQ(sim::robot(21)->odometryCalibrations, 1);
  const Packet odo = exchangeUntilKind(odometry, 0, 7);
  EXPECT_EQ(field16(odo, 0, 11), 0); // odometry starts over where the robot stands
  EXPECT_GT(sim::robot(21)->x, 320.0);
}

TEST_F(SimPhysics, LedsFlagsTvRemoteAndSelectorAreKept) {
  sim::setSelector(22, 9);
  sim::setTvRemoteCommand(22, 12);
  const Packet lit = simtest::commandPacket({{.address = 22,
                                              .flags0 = simtest::kTvRemote | 0x40,
                                              .flags1 = 0x80,
                                              .red = 100,
                                              .blue = 20,
                                              .green = 50,
                                              .smallLeds = 0x0F}});
  const Packet k4 = exchangeUntilKind(lit, 0, 4);
  EXPECT_EQ(field8(k4, 0, 15), 12);
  EXPECT_EQ(field8(exchangeUntilKind(lit, 0, 5), 0, 15), 9);
  const sim::RobotView r = *sim::robot(22);
  EXPECT_EQ(r.red, 100);
  EXPECT_EQ(r.blue, 20);
  EXPECT_EQ(r.green, 50);
  EXPECT_EQ(r.smallLeds, 0x0F);
  EXPECT_EQ(r.flags0, simtest::kTvRemote | 0x40);
  EXPECT_EQ(r.flags1, 0x80);
  // With the receiver disabled no command is reported.
  EXPECT_EQ(field8(exchangeUntilKind(simtest::commandPacket({{.address = 22}}), 0, 4), 0, 15), 0);
}

// A heading of any finite size is taken modulo a turn; none may become NaN, which would spread
// to every robot the robot meets.
TEST_F(SimPhysics, AnyFiniteHeadingIsPlacedWithinOneTurn) {
  const double headings[] = {1e300, -1e300, 1.7976931348623157e308, -1.7976931348623157e308, 450.0, -270.0};
  for (const double heading : headings) {
    sim::placeRobot(8, 300, 500, heading);
    const sim::RobotView r = *sim::robot(8);
    EXPECT_TRUE(std::isfinite(r.headingDeg)) << heading;
    EXPECT_NEAR(r.headingDeg, std::remainder(heading, 360.0), 1e-6) << heading;
  }
}

// However large a fixed step is asked for, one command packet moves the arena at most as far as
// real-time stepping does (100 ms), instead of holding the simulator for ages.
TEST_F(SimPhysics, AFixedStepIsAtMostTheLongestStep) {
  const std::int64_t steps[] = {100'000, 100'001, 3'600'000'000, INT64_MAX};
  double reference = 0.0;
  for (const std::int64_t step : steps) {
    sim::reset();
    morvikSimSetLatencyUs(0);
    morvikSimSetFixedTimeStepUs(step);
    sim::placeRobot(9, 300, 500, 0);
    exchangeTimes(simtest::commandPacket({{.address = 9, .left = 50, .right = 50}}), 3);
    const double x = sim::robot(9)->x;
    if (step == steps[0]) {
      reference = x;
      EXPECT_GT(x, 305.0) << "three 100 ms steps at speed 50";
    }
    EXPECT_EQ(x, reference) << step;
  }
}

} // namespace

namespace {

// The smallest distance between the centres of two robots of the arena.
double closestPair() {
  const auto all = sim::robots();
  double closest = 1e9;
  for (size_t a = 0; a < all.size(); ++a) {
    for (size_t b = a + 1; b < all.size(); ++b) {
      closest = std::min(closest, std::hypot(all[a].x - all[b].x, all[a].y - all[b].y));
    }
  }
  return closest;
}

} // namespace

// A crowd piled up anywhere in the open arena (on the borders of the grid that finds the pairs near
// each other, too) is pushed apart until no two robots overlap, as every pair is checked here.
// (Piled into a corner, the walls hold robots in place against the pushes: a limit of pushing
// pairs apart that this does not cover.)
TEST_F(SimPhysics, ACrowdIsPushedApartWhereverItStands) {
  struct Pile {
    double x, y;
  };
  const Pile piles[] = {{500, 500}, {148, 148}, {222, 740}, {740, 296}, {444, 814}};
  for (const Pile pile : piles) {
    SCOPED_TRACE(std::to_string(pile.x) + ", " + std::to_string(pile.y));
    sim::reset();
    sim::setLatency(std::chrono::microseconds(0));
    for (int n = 0; n < 40; ++n) {
      // A tight spiral: many robots on top of each other.
      sim::placeRobot(100 + n, pile.x + 3.0 * n * std::cos(n), pile.y + 3.0 * n * std::sin(n), 10.0 * n);
    }
    EXPECT_LT(closestPair(), 10.0);
    const Packet p = simtest::commandPacket({{.address = 100}});
    exchangeTimes(p, 300); // 3 s in 10 ms steps
    EXPECT_GT(closestPair(), 2 * 37.0 - 0.5);
    EXPECT_EQ(sim::robots().size(), 40u);
  }
}
