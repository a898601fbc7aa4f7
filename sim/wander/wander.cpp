#include "morvik-wander.h"

#include <morvik-link.h>

#include <algorithm>

#include "wander-rule.h"

namespace morvik::wander {

Speeds wanderSpeeds(const std::int32_t proximity[8], std::int32_t address) {
  // How much there is on each side ahead; the side sensors count half, as they see what is passed.
  const int left = std::max({proximity[7], proximity[6], proximity[5] / 2});
  const int right = std::max({proximity[0], proximity[1], proximity[2] / 2});
  const int ahead = std::max(proximity[0], proximity[7]);

  if (ahead > kVeryNear) {
    // Blocked: turn on the spot away from the nearer side, or by address when both are alike.
    const bool turnRight = left > right + kNear / 2 || (left + kNear / 2 >= right && address % 2 == 0);
    const auto s = static_cast<std::int8_t>(kCruise);
    return turnRight ? Speeds{s, static_cast<std::int8_t>(-s)} : Speeds{static_cast<std::int8_t>(-s), s};
  }
  // Turn away from what is near, sharper and a little slower the nearer it is; the inner wheel
  // never runs backwards here. Straight on when nothing is near.
  const int pushLeft = std::max(0, left - kNear);   // an obstacle on the left turns to the right
  const int pushRight = std::max(0, right - kNear); // and the other way round
  const int base = kCruise - std::min(std::max(pushLeft, pushRight) / 16, kCruise / 3);
  const int turn = std::clamp((pushLeft - pushRight) / 4, -base, base);
  return {static_cast<std::int8_t>(std::min(base + turn, kCruise)),
          static_cast<std::int8_t>(std::min(base - turn, kCruise))};
}

} // namespace morvik::wander

extern "C" void morvikWanderStep(const int32_t *addresses, int32_t count) {
  if (addresses == nullptr) {
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t address = addresses[i];
    turnOnFrontIRs(address);
    int32_t proximity[8] = {0};
    getAllProximity(address, proximity);
    const morvik::wander::Speeds s = morvik::wander::wanderSpeeds(proximity, address);
    setLeftSpeed(address, s.left);
    setRightSpeed(address, s.right);
  }
}
