// Which robot answers in which reply slot, and when a slot says no data: kind rotation, slot order,
// absent robots, seeded reply loss, packets the base station does not understand; plus the
// libusb-level faults the transport cannot show and the control API used from a second thread.
#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "morvik-sim/control.h"
#include "sim-fixture.h"
#include "usb-comm/usb-comm.h"

namespace {

namespace sim = morvik::sim;
using simtest::kindOf;
using simtest::Packet;

class SimReplies : public simtest::SimFixture {};

TEST_F(SimReplies, EachRobotCyclesThroughKindsThreeToSeven) {
  const Packet p = simtest::commandPacket({{.address = 40}, {.address = 41}});
  std::vector<int> kinds;
  for (int i = 0; i < 10; ++i) {
    kinds.push_back(kindOf(exchange(p), 0));
  }
  // The fixture's reset makes both robots new, so the rotation starts at kind 3 and moves on by
  // one with each exchange. Ten exchanges show two full rounds and the wrap from 7 back to 3.
  EXPECT_EQ(kinds, (std::vector<int>{3, 4, 5, 6, 7, 3, 4, 5, 6, 7}));
}

TEST_F(SimReplies, ReplySlotKAnswersForTheRobotOfCommandSlotK) {
  for (int a : {0x101, 0x102, 0x103, 0x104}) {
    // The low address byte becomes the selector, so each robot can be recognised in a reply: 0x103
    // reports 3.
    sim::setSelector(a, static_cast<std::uint8_t>(a & 0xFF));
  }
  // The selector travels in kind 5; all four robots are new, so they reach it together.
  const Packet p = simtest::commandPacket(
      {{.address = 0x103}, {.address = 0x101}, {.address = 0x104}, {.address = 0x102}});
  // The addresses are sent out of numerical order, so replies sorted by address would give 1, 2,
  // 3, 4 and fail. Only slot 0 is waited for; the loop then requires the other three slots of that
  // same packet to carry kind 5 too.
  const Packet k5 = exchangeUntilKind(p, 0, 5);
  const int expected[4] = {3, 1, 4, 2};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(kindOf(k5, k), 5);
    EXPECT_EQ(simtest::field8(k5, k, 15), expected[k]) << "slot " << k;
  }
}

TEST_F(SimReplies, EveryAddressIsARobotMetOnFirstContactAtAPlaceOfItsOwn) {
  // Looking a robot up must not create it, or the first-contact check after the exchange would
  // prove nothing.
  EXPECT_FALSE(sim::robot(0x0D80).has_value());
  exchange(simtest::commandPacket({{.address = 0x0D80}, {.address = 0x0D81}}));
  const auto a = sim::robot(0x0D80);
  const auto b = sim::robot(0x0D81);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(sim::robot(0).has_value()) << "the unused slots carry address 0: no robot comes of them";
  // 74 mm is two robot radii of 37 mm, so the two bodies do not overlap. The bounds below keep
  // every centre one radius inside the 1000 mm arena.
  EXPECT_GT(std::hypot(a->x - b->x, a->y - b->y), 74.0);
  for (const auto &r : sim::robots()) {
    EXPECT_GE(r.x, 37.0);
    EXPECT_LE(r.x, 963.0);
    EXPECT_GE(r.y, 37.0);
    EXPECT_LE(r.y, 963.0);
  }
  // Only the low 16 bits travel, so 0x10D80 is the same robot.
  EXPECT_EQ(sim::robot(0x10D80)->address, 0x0D80);
}

TEST_F(SimReplies, AnAbsentRobotAnswersNoDataUntilItIsBack) {
  sim::setRobotAbsent(50, true);
  const Packet p = simtest::commandPacket({{.address = 49}, {.address = 50}, {.address = 51}});
  for (int i = 0; i < 5; ++i) {
    const Packet r = exchange(p);
    EXPECT_NE(kindOf(r, 0), 0);
    EXPECT_EQ(kindOf(r, 1), 0);
    EXPECT_NE(kindOf(r, 2), 0);
  }
  EXPECT_FALSE(sim::robot(50).has_value());
  sim::setRobotAbsent(50, false);
  // Robot 50 was never met while absent, so its first answer is kind 3, although its neighbours
  // have already gone through a whole rotation.
  EXPECT_EQ(kindOf(exchange(p), 1), 3);
}

TEST_F(SimReplies, ReplyLossIsAboutItsProbabilityAndRepeatableBySeed) {
  const Packet p =
      simtest::commandPacket({{.address = 60}, {.address = 61}, {.address = 62}, {.address = 63}});
  // Setting the loss again with the same seed must restart the random sequence, which is what
  // makes two runs comparable. Each run records 500 exchanges of four slots, 2000 outcomes in
  // sending order, so about 600 losses are expected at 0.3.
  auto lostPattern = [&](std::uint32_t seed) {
    sim::setReplyLoss(0.3, seed);
    std::vector<bool> lost;
    for (int i = 0; i < 500; ++i) {
      const Packet r = exchange(p);
      for (int k = 0; k < 4; ++k) {
        lost.push_back(kindOf(r, k) == 0);
      }
    }
    return lost;
  };
  const std::vector<bool> first = lostPattern(7);
  const double share = static_cast<double>(std::count(first.begin(), first.end(), true)) / first.size();
  EXPECT_GT(share, 0.25);
  EXPECT_LT(share, 0.35);
  // The robots are not reset between runs, so the pattern may depend on the seed alone and not on
  // what the robots did before.
  EXPECT_EQ(lostPattern(7), first);
  EXPECT_NE(lostPattern(8), first);
  sim::setReplyLoss(0.0, 0);
  EXPECT_NE(kindOf(exchange(p), 0), 0);
}

// One robot's own loss hits that robot only, adds to the common loss, and is repeatable by seed.
TEST_F(SimReplies, OneRobotsReplyLossLeavesTheOthersAlone) {
  const Packet p =
      simtest::commandPacket({{.address = 80}, {.address = 81}, {.address = 82}, {.address = 83}});
  // Returns the number of lost replies per slot out of 1000, not a fraction. Slot k belongs to
  // address 80 + k, so index 1 is robot 81.
  auto lostShares = [&](double common, std::uint32_t seed) {
    sim::setReplyLoss(common, seed);
    std::array<int, 4> lost{};
    for (int i = 0; i < 1000; ++i) {
      const Packet r = exchange(p);
      for (int k = 0; k < 4; ++k) {
        lost[static_cast<std::size_t>(k)] += kindOf(r, k) == 0 ? 1 : 0;
      }
    }
    return lost;
  };
  sim::setRobotReplyLoss(81, 0.5);
  const std::array<int, 4> alone = lostShares(0.0, 3);
  EXPECT_EQ(alone[0], 0);
  EXPECT_GT(alone[1], 430);
  EXPECT_LT(alone[1], 570);
  EXPECT_EQ(alone[2], 0);
  EXPECT_EQ(alone[3], 0);
  // The robot's own loss draws from the seeded sequence as well: the same seed gives identical
  // counts, not just similar ones.
  EXPECT_EQ(lostShares(0.0, 3), alone);

  // With a common loss of 0.2: 1 - 0.8 * 0.5 = 0.6 for robot 81, 0.2 for the others.
  const std::array<int, 4> both = lostShares(0.2, 4);
  EXPECT_GT(both[1], 540);
  EXPECT_LT(both[1], 660);
  for (int k : {0, 2, 3}) {
    EXPECT_GT(both[static_cast<std::size_t>(k)], 150);
    EXPECT_LT(both[static_cast<std::size_t>(k)], 250);
  }

  sim::setRobotReplyLoss(81, 0.0); // back to the common loss alone
  sim::setRobotReplyLoss(82, NAN); // counts as 0
  EXPECT_EQ(lostShares(0.0, 5), (std::array<int, 4>{}));
  sim::setRobotReplyLoss(83, 7.0); // clamped to 1: every reply lost
  EXPECT_EQ(lostShares(0.0, 6)[3], 1000);
}

TEST_F(SimReplies, PacketsTheBaseStationCannotForwardGetNoData) {
  Packet noHeader = simtest::commandPacket({{.address = 70}});
  noHeader[0] = 0x00;
  // An all-zero reply has kind 0 in every slot. The robot lookup below shows that the command
  // never reached the arena either.
  EXPECT_EQ(exchange(noHeader), Packet{});
  EXPECT_FALSE(sim::robot(70).has_value());

  // A reply goes out once: a second read with no command in between finds nothing new.
  exchange(simtest::commandPacket({{.address = 70}}));
  Packet again;
  // The filler proves that the zeros expected below were written by the receive and were not left
  // over in the buffer.
  again.fill(0xAA);
  ASSERT_EQ(morvik::usb_receive(again.data(), 64), 0);
  EXPECT_EQ(again, Packet{});
}

// Calls libusb directly and without the fixture, because a transfer's own timeout and its
// transferred count do not show through the transport. It therefore resets the simulator itself at
// both ends.
TEST(SimLibusb, TimeoutFaultWaitsTheTransfersOwnTimeout) {
  sim::reset();
  ASSERT_EQ(libusb_init(nullptr), 0);
  libusb_device_handle *h = libusb_open_device_with_vid_pid(nullptr, 0x1915, 0x0101);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(libusb_open_device_with_vid_pid(nullptr, 0x1915, 0x0102), nullptr);
  EXPECT_EQ(libusb_claim_interface(h, 0), 0);

  // Queues two faults for outgoing transfers. The delay of -1 makes each last as long as the
  // timeout of the transfer it hits, which the two different timeouts below tell apart from a
  // fixed delay.
  sim::failTransfers(sim::Direction::Out, 2, LIBUSB_ERROR_TIMEOUT, std::chrono::microseconds{-1});
  unsigned char buffer[64] = {0x27};
  for (unsigned timeoutMs : {40u, 80u}) {
    // Starting at -1 shows that the failing call itself sets the count to 0.
    int transferred = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(libusb_bulk_transfer(h, 0x01, buffer, 64, &transferred, timeoutMs), LIBUSB_ERROR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{timeoutMs});
    EXPECT_EQ(transferred, 0);
  }
  int transferred = 0;
  // Both faults are used up, so the third transfer goes through in full.
  EXPECT_EQ(libusb_bulk_transfer(h, 0x01, buffer, 64, &transferred, 40), 0);
  EXPECT_EQ(transferred, 64);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x02, buffer, 64, &transferred, 40), LIBUSB_ERROR_NOT_FOUND);

  libusb_release_interface(h, 0);
  libusb_close(h);
  libusb_exit(nullptr);
  // The simulator answers a transfer on a closed handle with an error code, and this checks which
  // one.
  EXPECT_EQ(libusb_bulk_transfer(h, 0x01, buffer, 64, &transferred, 40), LIBUSB_ERROR_INVALID_PARAM);
  sim::reset();
}

// The communication thread transfers while a test thread controls and reads the simulator.
TEST_F(SimReplies, ControlIsSafeWhileTransfersRun) {
  // Replaces the fixture's zero latency and 10 ms step, so that transfers take time and control
  // calls can fall in the middle of them.
  sim::setLatency(std::chrono::microseconds{200});
  sim::setFixedTimeStep(std::chrono::microseconds{0});
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread comm([&] {
    Packet p = simtest::commandPacket({{.address = 80, .left = 30, .right = 30}, {.address = 81}});
    while (!stop) {
      Packet out = p;
      Packet in{};
      // Failed transfers and lost replies are simply not counted: the loss set by the other thread
      // makes some empty replies normal here.
      if (morvik::usb_send(out.data(), 61) == 0 && morvik::usb_receive(in.data(), 64) == 0 &&
          kindOf(in, 0) != 0) {
        answered++;
      }
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Moves a robot that the other thread is addressing at the same moment, and reseeds the loss
    // on each pass, so both threads work on the same state.
    sim::placeRobot(81, 200 + i, 600, 90);
    sim::setReplyLoss(0.1, static_cast<std::uint32_t>(i));
    (void)sim::robot(80);
    (void)sim::commandLog();
    (void)sim::robots();
    std::this_thread::sleep_for(std::chrono::microseconds{200});
  }
  // The 200 passes may end before ten replies have come in on a slow machine. The deadline keeps
  // the wait finite, and the check after the join reports the failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
  while (answered < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  stop = true;
  // The thread must end before TearDown closes the communication it is using, and before its
  // captured locals go out of scope.
  comm.join();
  EXPECT_GE(answered, 10);
  EXPECT_GT(sim::robot(80)->x, 0.0);
}

} // namespace
