#include "arena-plane.h"

#include <cmath>

#include <opencv2/calib3d.hpp>

namespace morvik::track {

namespace {

// The arena corners of a corner marker, in the detector's order: top-left, top-right,
// bottom-right, bottom-left, its top edge towards +y.
std::vector<cv::Point3d> arenaCorners(const CornerMarker &c) {
  const double h = c.sizeMm / 2.0;
  return {{c.xMm - h, c.yMm + h, c.heightMm},
          {c.xMm + h, c.yMm + h, c.heightMm},
          {c.xMm + h, c.yMm - h, c.heightMm},
          {c.xMm - h, c.yMm - h, c.heightMm}};
}

// A similarity that moves the points' centroid to 0 and their mean distance to sqrt(dims), so that
// the linear solve below is well conditioned.
template <int N>
cv::Matx<double, N + 1, N + 1> normaliser(const std::vector<cv::Vec<double, N>> &points) {
  cv::Vec<double, N> centre = cv::Vec<double, N>::all(0.0);
  for (const auto &p : points) {
    centre += p;
  }
  centre *= 1.0 / static_cast<double>(points.size());
  double mean = 0.0;
  for (const auto &p : points) {
    mean += cv::norm(p - centre);
  }
  mean /= static_cast<double>(points.size());
  const double s = mean > 0.0 ? std::sqrt(static_cast<double>(N)) / mean : 1.0;
  cv::Matx<double, N + 1, N + 1> t = cv::Matx<double, N + 1, N + 1>::eye();
  for (int i = 0; i < N; ++i) {
    t(i, i) = s;
    t(i, N) = -s * centre[i];
  }
  return t;
}

// The camera's 3x4 projection from arena points to image points (direct linear transform).
std::optional<cv::Matx34d> projection(const std::vector<cv::Point3d> &arena, const std::vector<cv::Point2f> &image) {
  std::vector<cv::Vec3d> a;
  std::vector<cv::Vec2d> b;
  for (size_t i = 0; i < arena.size(); ++i) {
    a.emplace_back(arena[i].x, arena[i].y, arena[i].z);
    b.emplace_back(image[i].x, image[i].y);
  }
  const cv::Matx44d ta = normaliser<3>(a);
  const cv::Matx33d tb = normaliser<2>(b);
  cv::Mat rows(static_cast<int>(2 * a.size()), 12, CV_64F, cv::Scalar(0.0));
  for (size_t i = 0; i < a.size(); ++i) {
    const cv::Vec4d p = ta * cv::Vec4d(a[i][0], a[i][1], a[i][2], 1.0);
    const cv::Vec3d q = tb * cv::Vec3d(b[i][0], b[i][1], 1.0);
    auto *r0 = rows.ptr<double>(static_cast<int>(2 * i));
    auto *r1 = rows.ptr<double>(static_cast<int>(2 * i + 1));
    for (int k = 0; k < 4; ++k) {
      r0[k] = p[k];
      r0[8 + k] = -q[0] * p[k];
      r1[4 + k] = p[k];
      r1[8 + k] = -q[1] * p[k];
    }
  }
  cv::Mat w, u, vt;
  cv::SVD::compute(rows, w, u, vt, cv::SVD::FULL_UV);
  // A projection needs the points off one plane: then only one singular value is near zero.
  if (w.rows < 12 || w.at<double>(10) < 1e-9 * w.at<double>(0)) {
    return std::nullopt;
  }
  cv::Matx34d pn;
  for (int k = 0; k < 12; ++k) {
    pn(k / 4, k % 4) = vt.at<double>(11, k);
  }
  return tb.inv() * pn * ta;
}

} // namespace

std::optional<ArenaPlane> ArenaPlane::fromCorners(const std::vector<CornerSighting> &seen, double robotTopMm) {
  if (seen.size() < 2) {
    return std::nullopt;
  }
  std::vector<cv::Point3d> arena;
  std::vector<cv::Point2f> image;
  bool allAtTop = true;
  for (const CornerSighting &s : seen) {
    const auto corners = arenaCorners(*s.corner);
    arena.insert(arena.end(), corners.begin(), corners.end());
    image.insert(image.end(), s.marker->corners.begin(), s.marker->corners.end());
    allAtTop = allAtTop && s.corner->heightMm == robotTopMm;
  }
  if (allAtTop) {
    std::vector<cv::Point2f> flat;
    for (const cv::Point3d &p : arena) {
      flat.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    const cv::Mat h = cv::findHomography(image, flat, 0);
    if (h.empty()) {
      return std::nullopt;
    }
    return ArenaPlane(cv::Matx33d(h));
  }
  const std::optional<cv::Matx34d> p = projection(arena, image);
  if (!p) {
    return std::nullopt;
  }
  // The robots' plane z = robotTopMm: image = P (x, y, robotTopMm, 1).
  const cv::Matx34d &m = *p;
  const cv::Matx33d plane(m(0, 0), m(0, 1), m(0, 2) * robotTopMm + m(0, 3), m(1, 0), m(1, 1),
                          m(1, 2) * robotTopMm + m(1, 3), m(2, 0), m(2, 1), m(2, 2) * robotTopMm + m(2, 3));
  if (std::abs(cv::determinant(plane)) < 1e-12) {
    return std::nullopt;
  }
  return ArenaPlane(plane.inv());
}

cv::Point2d ArenaPlane::toArena(const cv::Point2f &image) const {
  const cv::Vec3d p = imageToArena_ * cv::Vec3d(image.x, image.y, 1.0);
  return {p[0] / p[2], p[1] / p[2]};
}

} // namespace morvik::track
