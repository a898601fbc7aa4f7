// What the overhead camera sees, as flat shapes on horizontal planes, painted from the floor up.
#pragma once

#include <cstdint>
#include <vector>

#include "camera-geometry.h"

namespace morvik::sim::camera {

// A shape at one height: a disc (a robot's top plate) or a square of cells (a marker, or a plain
// plate of one cell). Corners and cells are taken in its own frame: "up" is its top edge's direction.
struct Shape {
  double x, y, z;       // centre, mm
  double headingRad;    // direction its top edge faces
  double sizeMm;        // disc: diameter; square: side
  bool disc;
  int cells;            // square only: cells per side
  std::vector<uint8_t> levels; // square only: grey level of each cell, rows from the top edge
  uint8_t level;        // disc only
};

// The floor, walls, ring line and charger pad, one sample per pixel.
void paintFloor(const PinholeCamera &camera, int width, int height, std::vector<float> &image);

// One shape over what is there, each pixel it touches supersampled so that its edges blend.
void paintShape(const PinholeCamera &camera, int width, int height, const Shape &shape, std::vector<float> &image);

} // namespace morvik::sim::camera
