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

// Robots overlap only within one cell of each other: cells as wide as a robot.
constexpr double kTouchCell = 2.0 * kRobotRadius;
constexpr int kTouchCells = static_cast<int>(kArenaSize / kTouchCell) + 1;
// Beyond this distance along a ray a robot adds less than one count to a proximity reading (it
// falls by e every 12 mm from 1000) and nothing to an ambient one (shaded only within 40 mm), so the
// rays need only the robots whose rim can come that close: the readings stay exactly the same.
constexpr double kSensorReach = 100.0;
constexpr double kNearbyCentres = kRobotRadius + kSensorReach + kRobotRadius;

int touchCell(double coordinate) {
  return std::clamp(static_cast<int>(coordinate / kTouchCell), 0, kTouchCells - 1);
}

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

// What the sensors of one robot see: the walls and the robots near it.
class World::Around final : public Surroundings {
public:
  explicit Around(const std::vector<const Robot *> &nearby) : nearby_(nearby) {}
  double obstacleDistance(Vec2 origin, Vec2 dir) const override {
    double best = distanceToWall(origin, dir);
    for (const Robot *other : nearby_) {
      best = std::min(best, rayToCircle(origin, dir, other->pos, kRobotRadius));
    }
    return best;
  }

private:
  const std::vector<const Robot *> &nearby_;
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
    orderedStale_ = true;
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
  other.orderedStale_ = true;
  orderedStale_ = true;
  return true;
}

void World::refreshOrdered() {
  if (!orderedStale_) {
    return;
  }
  ordered_.clear();
  for (auto &[address, robot] : robots_) {
    ordered_.push_back(&robot);
  }
  orderedStale_ = false;
}

void World::advance(double seconds) {
  refreshOrdered();
  while (seconds > 0.0) {
    const double dt = std::min(seconds, kMaxSubstep);
    for (Robot *robot : ordered_) {
      advanceRobot(*robot, dt);
    }
    separate();
    seconds -= dt;
  }
}

// Robots do not pass through each other: overlapping pairs are pushed apart equally, pair by pair
// in address order. Only pairs in neighbouring cells of a grid can overlap, so only those are
// looked at.
void World::separate() {
  const auto count = static_cast<std::uint32_t>(ordered_.size());
  if (count < 2) {
    return;
  }
  // The robots sorted by cell (counting sort), each cell's in address order.
  cellOf_.resize(count);
  cellStart_.assign(kTouchCells * kTouchCells + 1, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    cellOf_[i] = static_cast<std::uint32_t>(touchCell(ordered_[i]->pos.y) * kTouchCells + touchCell(ordered_[i]->pos.x));
    ++cellStart_[cellOf_[i] + 1];
  }
  for (std::size_t c = 1; c < cellStart_.size(); ++c) {
    cellStart_[c] += cellStart_[c - 1];
  }
  byCell_.resize(count);
  cellFill_.assign(cellStart_.begin(), cellStart_.end() - 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    byCell_[cellFill_[cellOf_[i]]++] = i;
  }
  // Pair by pair in address order: the partners of robot i are found from the cells taken above,
  // which no push changes, so each robot's pairs can be pushed apart as soon as they are known.
  for (std::uint32_t i = 0; i < count; ++i) {
    nearPairs_.clear();
    const int cx = static_cast<int>(cellOf_[i] % kTouchCells), cy = static_cast<int>(cellOf_[i] / kTouchCells);
    for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, kTouchCells - 1); ++y) {
      for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, kTouchCells - 1); ++x) {
        const auto cell = static_cast<std::size_t>(y * kTouchCells + x);
        for (std::uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
          if (byCell_[k] > i) {
            nearPairs_.push_back(byCell_[k]);
          }
        }
      }
    }
    std::sort(nearPairs_.begin(), nearPairs_.end());
    Robot &ra = *ordered_[i];
    for (const std::uint32_t j : nearPairs_) {
      Robot &rb = *ordered_[j];
      const Vec2 d = rb.pos - ra.pos;
      // Most neighbours do not touch: a square of at least (2r)^2 has a root of at least 2r, so the
      // root is taken only where it may decide.
      if (dot(d, d) >= 4.0 * kRobotRadius * kRobotRadius) {
        continue;
      }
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
  nearby_.clear();
  refreshOrdered();
  for (const Robot *other : ordered_) {
    const Vec2 d = other->pos - robot.pos;
    if (other != &robot && dot(d, d) <= kNearbyCentres * kNearbyCentres) {
      nearby_.push_back(other);
    }
  }
  encodeReply(robot, kind, Around(nearby_), noise_, slot);
}

} // namespace morvik::sim
