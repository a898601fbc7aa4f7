/*
 * Turns the markers of each frame into robot poses in arena coordinates, and keeps the newest
 * accepted pose of each robot beside running counters. process() sorts the detected markers into
 * corners and robots, fits the plane to the corners, maps the robots through it and offers each
 * result to its RobotTrack. Detection and geometry run without the mutex, on locals and on members
 * fixed since construction. The lock covers the update of tracks, counters and recent times, so
 * readers on other threads are not held up by detection.
 */
#include "frame-tracker.h"

#include <cmath>
#include <set>

#include "arena-plane.h"

namespace morvik::track {

namespace {

// The result lies in (-180, 180]: 190 becomes -170 and -180 becomes 180. fmod leaves less than a
// full turn, so one correction is enough.
double wrapDegrees(double deg) {
  deg = std::fmod(deg, 360.0);
  if (deg <= -180.0) {
    deg += 360.0;
  } else if (deg > 180.0) {
    deg -= 360.0;
  }
  return deg;
}

} // namespace

// detector_ reads config_, not the moved-from parameter, which works because config_ is declared
// first in the class.
FrameTracker::FrameTracker(Config config) : config_(std::move(config)), detector_(config_.dictionaryId) {
  for (size_t i = 0; i < config_.robots.size(); ++i) {
    robotByMarker_[config_.robots[i].marker] = i;
  }
  for (const CornerMarker &c : config_.corners) {
    // The pointer stays valid because config_ is const and its corner list never grows.
    cornerByMarker_[c.marker] = &c;
  }
  tracks_.resize(config_.robots.size());
  stats_.robotsInTable = static_cast<int32_t>(config_.robots.size());
  stats_.lastFrameTimeUs = -1;
}

FrameResult FrameTracker::process(const cv::Mat &grey, int64_t timeUs) {
  const std::vector<DetectedMarker> found = detector_.detect(grey);
  // Ids are counted before the sorting, so that the first sighting of a duplicate is already
  // turned away.
  std::map<int, int> counts;
  for (const DetectedMarker &m : found) {
    ++counts[m.id];
  }
  FrameResult result{};
  MorvikTrackFrame &frame = result.frame;
  frame.timeUs = timeUs;
  std::set<int> reported;
  std::vector<CornerSighting> corners;
  std::vector<const DetectedMarker *> robots;
  for (const DetectedMarker &m : found) {
    const bool corner = cornerByMarker_.count(m.id) != 0;
    const bool robot = robotByMarker_.count(m.id) != 0;
    // Unknown markers count once per sighting, duplicates once per id: a known marker seen three
    // times adds 1.
    if (!corner && !robot) {
      ++frame.unknownMarkers;
    } else if (counts[m.id] > 1) {
      // A marker seen twice cannot say which sighting is the robot: neither is used.
      frame.duplicateMarkers += reported.insert(m.id).second ? 1 : 0;
    } else if (corner) {
      // The pointers go into found, which must not change until the poses are computed.
      corners.push_back({cornerByMarker_.at(m.id), &m});
    } else {
      robots.push_back(&m);
    }
  }
  frame.cornersSeen = static_cast<int32_t>(corners.size());
  const std::optional<ArenaPlane> plane = ArenaPlane::fromCorners(corners, config_.robotTopMm);
  frame.usable = plane ? 1 : 0;

  std::vector<std::pair<size_t, Sighting>> sightings;
  if (plane) {
    for (const DetectedMarker *m : robots) {
      cv::Point2d c[4];
      for (int k = 0; k < 4; ++k) {
        c[k] = plane->toArena(m->corners[static_cast<size_t>(k)]);
      }
      // The corners are averaged after mapping, since perspective does not keep midpoints.
      const cv::Point2d centre = (c[0] + c[1] + c[2] + c[3]) * 0.25;
      const cv::Point2d up = (c[0] + c[1]) * 0.5 - (c[3] + c[2]) * 0.5; // towards the top edge
      const size_t index = robotByMarker_.at(m->id);
      // A top edge towards +x gives 0 degrees and one towards +y gives 90, before the robot's
      // offset is added.
      const double heading = std::atan2(up.y, up.x) * 180.0 / M_PI + config_.robots[index].headingOffsetDeg;
      sightings.push_back({index, {centre.x, centre.y, wrapDegrees(heading), timeUs}});
    }
  }

  std::lock_guard lock(mutex_);
  frame.number = stats_.frames;
  for (const auto &[index, s] : sightings) {
    // A held pose is left out of the result and of robotsSeen, and pose() goes on giving the last
    // accepted one.
    if (tracks_[index].offer(s, config_.maxSpeedMmPerS)) {
      result.poses.push_back({config_.robots[index].address, s.x, s.y, s.headingDeg, s.timeUs});
    } else {
      ++frame.jumpsHeld;
    }
  }
  frame.robotsSeen = static_cast<int32_t>(result.poses.size());
  ++stats_.frames;
  stats_.framesWithoutCorners += plane ? 0 : 1;
  stats_.unknownMarkers += frame.unknownMarkers;
  stats_.duplicateMarkers += frame.duplicateMarkers;
  stats_.jumpsHeld += frame.jumpsHeld;
  stats_.robotsSeen = frame.robotsSeen;
  stats_.cornersSeen = frame.cornersSeen;
  stats_.lastUnknownMarkers = frame.unknownMarkers;
  stats_.lastDuplicateMarkers = frame.duplicateMarkers;
  stats_.lastFrameTimeUs = timeUs;
  recentFrames_.push_back(timeUs);
  // A frame exactly one second old drops out, so a steady 25 frames a second, 40000 us apart,
  // counts as 25. The rate reads low during the first second.
  while (!recentFrames_.empty() && recentFrames_.front() <= timeUs - 1'000'000) {
    recentFrames_.pop_front();
  }
  stats_.framesPerSecond = static_cast<double>(recentFrames_.size());
  return result;
}

int FrameTracker::pose(int32_t address, int64_t nowUs, MorvikTrackPose &out, int64_t &ageUs) const {
  for (size_t i = 0; i < config_.robots.size(); ++i) {
    if (config_.robots[i].address != address) {
      continue;
    }
    std::lock_guard lock(mutex_);
    if (!tracks_[i].seen()) {
      return 1;
    }
    const Sighting &s = tracks_[i].pose();
    out = {address, s.x, s.y, s.headingDeg, s.timeUs};
    // A frame can land after the caller took nowUs; its age is then 0, not negative.
    ageUs = std::max<int64_t>(nowUs - s.timeUs, 0);
    return 0;
  }
  return -1;
}

MorvikTrackStats FrameTracker::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

std::vector<int32_t> FrameTracker::addresses() const {
  std::vector<int32_t> out;
  for (const RobotMarker &r : config_.robots) {
    out.push_back(r.address);
  }
  return out;
}

int64_t FrameTracker::newestFrameTimeUs() const {
  std::lock_guard lock(mutex_);
  return stats_.lastFrameTimeUs;
}

void FrameTracker::setSourceState(int state) {
  std::lock_guard lock(mutex_);
  // Only the change to LOST counts, so repeating the state during one outage adds nothing.
  if (state == MORVIK_TRACK_SOURCE_LOST && stats_.sourceState != MORVIK_TRACK_SOURCE_LOST) {
    ++stats_.sourceLosses;
  }
  stats_.sourceState = state;
}

} // namespace morvik::track
