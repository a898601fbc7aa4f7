#include "world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "reply-slot.h"

namespace morvik::sim {

namespace {
constexpr double kMaxSubstep = 0.005; // s
constexpr int kGridCells = 7;
constexpr double kGridPitch = kArenaSize / (kGridCells + 1);
constexpr std::uint32_t kNoiseSeed = 20240601u;

// Distance along the ray from `o` (unit `d`) to the circle, infinity when it misses.
double rayToCircle(Vec2 o, Vec2 d, Vec2 centre, double radius) {
  const Vec2 oc = o - centre;
  const double b = dot(oc, d);
  const double c = dot(oc, oc) - radius * radius;
  if (c <= 0.0) {
    return 0.0; // starts inside
  }
  const double disc = b * b - c;
  if (disc < 0.0 || b > 0.0) {
    return std::numeric_limits<double>::infinity();
  }
  return -b - std::sqrt(disc);
}
} // namespace

class World::Around final : public Surroundings {
public:
  Around(const World &world, const Robot &self) : world_(world), self_(self) {}
  double obstacleDistance(Vec2 origin, Vec2 dir) const override {
    double best = distanceToWall(origin, dir);
    for (const auto &[address, other] : world_.robots_) {
      if (&other != &self_) {
        best = std::min(best, rayToCircle(origin, dir, other.pos, kRobotRadius));
      }
    }
    return best;
  }

private:
  const World &world_;
  const Robot &self_;
};

Vec2 defaultPlace(std::uint16_t address) {
  const int cell = address % (kGridCells * kGridCells);
  return {kGridPitch * (1 + cell % kGridCells), kGridPitch * (1 + cell / kGridCells)};
}

double defaultHeading(std::uint16_t address) {
  return degToRad((address * 37) % 360);
}

World::World() : noise_(kNoiseSeed) {}

Robot *World::find(std::uint16_t address) {
  auto it = robots_.find(address);
  return it == robots_.end() ? nullptr : &it->second;
}

Robot &World::contact(std::uint16_t address) {
  auto it = robots_.find(address);
  if (it == robots_.end()) {
    it = robots_.emplace(address, makeRobot(address, defaultPlace(address), defaultHeading(address))).first;
  }
  return it->second;
}

void World::place(std::uint16_t address, Vec2 pos, double heading) {
  Robot &r = contact(address);
  r.pos = {std::clamp(pos.x, kRobotRadius, kArenaSize - kRobotRadius),
           std::clamp(pos.y, kRobotRadius, kArenaSize - kRobotRadius)};
  r.heading = wrapAngle(heading);
  r.charging = onCharger(r.pos);
}

bool World::takeFrom(World &other, std::uint16_t address) {
  auto node = other.robots_.extract(address);
  if (node.empty()) {
    return false;
  }
  robots_.insert(std::move(node));
  return true;
}

void World::advance(double seconds) {
  while (seconds > 0.0) {
    const double dt = std::min(seconds, kMaxSubstep);
    for (auto &[address, robot] : robots_) {
      advanceRobot(robot, dt);
    }
    separate();
    seconds -= dt;
  }
}

// Robots do not pass through each other: overlapping pairs are pushed apart equally.
void World::separate() {
  for (auto a = robots_.begin(); a != robots_.end(); ++a) {
    for (auto b = std::next(a); b != robots_.end(); ++b) {
      Robot &ra = a->second;
      Robot &rb = b->second;
      const Vec2 d = rb.pos - ra.pos;
      const double dist = length(d);
      const double overlap = 2.0 * kRobotRadius - dist;
      if (overlap <= 0.0) {
        continue;
      }
      const Vec2 n = dist > 1e-9 ? (1.0 / dist) * d : Vec2{1.0, 0.0};
      ra.pos = ra.pos - (overlap / 2.0) * n;
      rb.pos = rb.pos + (overlap / 2.0) * n;
      for (Robot *r : {&ra, &rb}) {
        r->pos.x = std::clamp(r->pos.x, kRobotRadius, kArenaSize - kRobotRadius);
        r->pos.y = std::clamp(r->pos.y, kRobotRadius, kArenaSize - kRobotRadius);
      }
    }
  }
}

void World::reply(Robot &robot, std::uint8_t *slot) {
  const int kind = takeReplyKind(robot);
  encodeReply(robot, kind, Around(*this, robot), noise_, slot);
}

} // namespace morvik::sim
