// The wander rule on tables of proximity readings: which way each case turns, and how hard.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wander-rule.h"

namespace {

using morvik::wander::kCruise;
using morvik::wander::wanderSpeeds;

enum class Move { Straight, VeerRight, VeerLeft, SpinRight, SpinLeft };

// Turns a move into words so that a failed comparison prints "veer left" and not a bare enum
// value.
std::string name(Move m) {
  switch (m) {
  case Move::Straight:
    return "straight";
  case Move::VeerRight:
    return "veer right";
  case Move::VeerLeft:
    return "veer left";
  case Move::SpinRight:
    return "spin right";
  case Move::SpinLeft:
    return "spin left";
  }
  return "?";
}

// Judges only the signs and order of the wheel speeds, not their size. A stopped inner wheel still
// counts as a veer: a spin needs strictly opposite signs.
Move classify(int left, int right) {
  if (left == right) {
    return Move::Straight;
  }
  if (left > 0 && right < 0) {
    return Move::SpinRight;
  }
  if (left < 0 && right > 0) {
    return Move::SpinLeft;
  }
  return left > right ? Move::VeerRight : Move::VeerLeft;
}

struct Case {
  const char *what;
  std::int32_t prox[8]; // 0 front right ... 7 front left
  // Its parity matters only when both sides read alike, within kNear / 2 = 40.
  std::int32_t address;
  Move expected;
};

TEST(WanderRule, TurnsAwayFromWhatIsNear) {
  // Side sensors are halved, so 160 there equals the threshold of 80 and does not turn the robot.
  // "Wall front left" gives a push of 250 - 80 = 170, base 20 and a turn clamped to 20, hence
  // speeds 30 and 0. The two uneven blocked cases use the address whose parity would pick the
  // other way, proving that the nearer side wins.
  const Case cases[] = {
      {"nothing near, sensor biases only", {30, 12, 25, 8, 9, 20, 35, 18}, 3000, Move::Straight},
      {"just below the threshold everywhere", {80, 80, 160, 0, 0, 160, 80, 80}, 3000, Move::Straight},
      {"wall front left", {40, 30, 10, 0, 0, 60, 250, 150}, 3000, Move::VeerRight},
      {"wall front right", {150, 250, 60, 0, 0, 10, 30, 40}, 3000, Move::VeerLeft},
      {"robot alongside on the left", {20, 20, 20, 0, 0, 600, 20, 20}, 3000, Move::VeerRight},
      {"robot alongside on the right", {20, 20, 600, 0, 0, 20, 20, 20}, 3000, Move::VeerLeft},
      {"blocked ahead, more on the left", {350, 100, 20, 0, 0, 20, 400, 700}, 3001, Move::SpinRight},
      {"blocked ahead, more on the right", {700, 400, 20, 0, 0, 20, 100, 350}, 3000, Move::SpinLeft},
      {"blocked dead ahead, even address", {600, 200, 30, 0, 0, 30, 200, 600}, 3000, Move::SpinRight},
      {"blocked dead ahead, odd address", {600, 200, 30, 0, 0, 30, 200, 600}, 3001, Move::SpinLeft},
      {"something behind only (back sensors)", {20, 20, 20, 900, 900, 20, 20, 20}, 3000, Move::Straight},
  };
  for (const Case &c : cases) {
    const auto s = wanderSpeeds(c.prox, c.address);
    EXPECT_EQ(name(classify(s.left, s.right)), name(c.expected)) << c.what;
    // Spins run one wheel at -kCruise, so the bound is on the magnitude.
    EXPECT_LE(std::abs(s.left), kCruise) << c.what;
    EXPECT_LE(std::abs(s.right), kCruise) << c.what;
  }
}

TEST(WanderRule, TheNearerTheObstacleTheSharperTheTurn) {
  int previousTurn = 0;
  for (int reading : {90, 110, 130, 160, 280}) {
    // Only the front-left diagonal varies; it does not count as straight ahead, so even 280 never
    // starts a spin.
    const std::int32_t prox[8] = {20, 20, 20, 0, 0, 20, reading, 20};
    const auto s = wanderSpeeds(prox, 3000);
    // Positive means turning right; the readings give 2, 8, 15, 25 and 30.
    const int turn = s.left - s.right;
    EXPECT_GE(turn, previousTurn) << "front-left reading " << reading;
    // At 280 the inner wheel is exactly 0.
    EXPECT_GE(s.right, 0) << "the inner wheel does not reverse at " << reading;
    EXPECT_GT(s.left + s.right, 0) << "still going forward at " << reading;
    previousTurn = turn;
  }
  EXPECT_GT(previousTurn, 2 * 10) << "a sharp turn close to it";
}

// All-zero readings push from neither side, so nothing is taken off the cruise speed.
TEST(WanderRule, AClearWayIsFullCruise) {
  const std::int32_t prox[8] = {};
  const auto s = wanderSpeeds(prox, 3000);
  EXPECT_EQ(s.left, kCruise);
  EXPECT_EQ(s.right, kCruise);
}

} // namespace
