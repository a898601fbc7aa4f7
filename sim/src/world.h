// All simulated robots in the arena: created on first contact, moved together, and read against
// the walls and each other.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "robot.h"
#include "sensors.h"

namespace morvik::sim {

class World {
public:
  World();
  // Not copied: the list of robots in address order points into the map.
  World(const World &) = delete;
  World &operator=(const World &) = delete;
  World(World &&) = default;
  World &operator=(World &&) = default;

  Robot *find(std::uint16_t address);
  // The robot with this address, created at its default place if this is its first contact.
  Robot &contact(std::uint16_t address);
  void place(std::uint16_t address, Vec2 pos, double heading);
  // Moves a robot, as it is, from `other` into this arena; false when `other` does not hold it.
  bool takeFrom(World &other, std::uint16_t address);

  // Moves every robot on by `seconds`, in small steps so that bumps into walls and other robots
  // are caught.
  void advance(double seconds);

  // Fills `slot` with the robot's next reply in its rotation of kinds.
  void reply(Robot &robot, std::uint8_t *slot);

  const std::map<std::uint16_t, Robot> &robots() const { return robots_; }

  // Starts the sensor noise again from `seed`.
  void seedNoise(std::uint32_t seed) { noise_.seed(seed); }

private:
  class Around;
  void separate();
  void refreshOrdered(); // ordered_ again after robots came or went

  std::map<std::uint16_t, Robot> robots_; // at most one per 16-bit address
  Noise noise_;

  // Scratch of advance() and reply(), kept to spare allocations: the robots in address order, the
  // robots by grid cell, the partners of one robot near enough to touch it, and the robots near the one that answers.
  std::vector<Robot *> ordered_;
  bool orderedStale_ = true;
  std::vector<std::uint32_t> cellOf_, cellStart_, cellFill_, byCell_;
  std::vector<std::uint32_t> nearPairs_;
  std::vector<const Robot *> nearby_;
};

// Where a robot first appears: spread over a grid by its address, with a heading of its own.
Vec2 defaultPlace(std::uint16_t address);
double defaultHeading(std::uint16_t address);

} // namespace morvik::sim
