// Application threads hammering setters and getters of robots inside and outside the packet group
// being served, while the communication thread runs. Run under ThreadSanitizer it proves the table
// is free of data races; in any build it proves no lock is left held.
#include <atomic>
#include <thread>
#include <vector>

#include "link-fixture.h"

using namespace morvik;
using namespace morvik::testing;
using namespace std::chrono_literals;

namespace {
using Stress = LinkTest;
} // namespace

TEST_F(Stress, SettersAndGettersAcrossGroupsWhileExchanging) {
  int32_t list[12];
  for (int32_t i = 0; i < 12; ++i) {
    list[i] = 500 + i;
  }
  sim::setReplyLoss(0.2, 7);
  startCommunication(list, 12);

  std::atomic<bool> stop{false};
  std::atomic<int> badReads{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      int32_t prox[8];
      int32_t all[8 * 12];
      uint8_t powers[12];
      for (unsigned n = 0; !stop.load(); ++n) {
        const int32_t robot = list[(t * 3 + n) % 12];
        setLeftSpeed(robot, static_cast<int8_t>(n));
        setRed(robot, static_cast<uint8_t>(n));
        turnOnAllIRs(robot);
        calibrateSensors(robot);
        setSmallLed(robot, static_cast<int32_t>(n % 8), static_cast<int32_t>(n & 1));
        getAllProximity(robot, prox);
        const int32_t angle = getVerticalAngle(robot);
        if (angle < 0 || angle > 359 || getFlagTX(robot, 0) > 255 || getBatteryPercent(robot) > 100) {
          ++badReads;
        }
        getBatteryAdc(robot);
        (void)robotIsCharging(robot);
        (void)getRFQuality(robot);
        if (n % 64 == 0) {
          for (auto &p : powers) {
            p = static_cast<uint8_t>(n);
          }
          setRedForAll(powers);
          getAllProximityFromAll(all);
          (void)messageIsSent(robot);
        }
      }
    });
  }
  // The workers go on while the thread makes 375 exchanges (1.5 s on an idle machine).
  const bool exchanged = exchangesPass(375);
  stop = true;
  for (auto &worker : workers) {
    worker.join();
  }
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_TRUE(exchanged) << "the thread kept exchanging";
  stopCommunication();
  for (std::mutex *m : {&mutexTx, &mutexRx, &mutexThread}) {
    EXPECT_TRUE(m->try_lock()) << "a lock was left held";
    m->unlock();
  }
}
