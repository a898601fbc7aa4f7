// The flat C API over one tracking session per process.
#include "morvik-track.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <opencv2/core.hpp>

#include "config.h"
#include "tracking-session.h"

using morvik::track::TrackingSession;

namespace {

// Guards the pointer, not the session's own work. open() holds it from the check for an open
// session to the assignment, so two opens at once cannot both succeed.
std::mutex sessionMutex;
std::shared_ptr<TrackingSession> session; // readers take a copy, so a close never pulls it away mid-call

// The lock lasts for the copy alone. Callers then work on their copy unlocked, so a long
// morvikTrackWaitFrames does not hold up a close or another query.
std::shared_ptr<TrackingSession> current() {
  std::lock_guard lock(sessionMutex);
  return session;
}

// Hands back the code it was given, so a refusal is one return statement. snprintf cuts a long
// line to fit and still ends it with a zero; a null or zero-sized buffer is left alone.
int fail(int code, const std::string &line, char *error, int32_t errorSize) {
  if (error != nullptr && errorSize > 0) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s", line.c_str());
  }
  return code;
}

int open(const MorvikTrackOptions &o, char *error, int32_t errorSize) {
  std::string text;
  std::string where;
  // A path wins over a text when both are given. The prefix kept in "where" tells the reader which
  // of them the parser complained about.
  if (o.configPath != nullptr) {
    std::ifstream file(o.configPath, std::ios::binary);
    if (!file) {
      return fail(MORVIK_TRACK_ERROR_CONFIG, std::string("cannot read config ") + o.configPath, error, errorSize);
    }
    std::ostringstream all;
    all << file.rdbuf();
    text = all.str();
    where = std::string("config ") + o.configPath + ": ";
  } else if (o.configText != nullptr) {
    text = o.configText;
    where = "config: ";
  } else {
    return fail(MORVIK_TRACK_ERROR_ARGUMENT, "no config given", error, errorSize);
  }
  // Written as !(fps >= 0.0) so that NaN is refused too; fps < 0.0 would let it through.
  if (o.width < 0 || o.height < 0 || !(o.fps >= 0.0) || o.threads < 0) {
    return fail(MORVIK_TRACK_ERROR_ARGUMENT, "width, height, fps and threads must not be negative", error, errorSize);
  }
  std::string problem;
  std::optional<morvik::track::Config> config = morvik::track::parseConfig(text, problem);
  if (!config) {
    return fail(MORVIK_TRACK_ERROR_CONFIG, where + problem, error, errorSize);
  }
  // Taken after the file is read and parsed, so slow reading blocks nobody. It also means a bad
  // config is reported as such even while another tracker is open.
  std::lock_guard lock(sessionMutex);
  if (session) {
    return fail(MORVIK_TRACK_ERROR_ARGUMENT, "a tracker is already open in this process", error, errorSize);
  }
  // 0 is OpenCV's own number (every core, unless OPENCV_FOR_THREADS_NUM says otherwise), as it was
  // before the first tracker changed it.
  // One thread is the calling one: OpenCV's 0 runs its loops there, where its 1 would still hand
  // them to a pool thread.
  static const int ownThreads = cv::getNumThreads();
  // With 8 threads at the first open, a request for 2 sets 2, and a later request for 0 goes back
  // to 8, because the static keeps the first number.
  const int threads = o.threads == 0 ? ownThreads : o.threads;
  cv::setNumThreads(threads <= 1 ? 0 : threads);
  auto tracker = std::make_unique<morvik::track::FrameTracker>(std::move(*config));
  const morvik::track::CameraRequest request{o.width, o.height, o.fps};
  std::unique_ptr<morvik::track::FrameSource> source;
  // The camera goes before the video when both are given. With neither, source stays null and the
  // session takes its frames from morvikTrackProcessFrame.
  if (o.camera != nullptr && std::strcmp(o.camera, "sim") == 0) {
    source = morvik::track::openSimCamera(tracker->config(), tracker->detector(), request, problem);
  } else if (o.camera != nullptr) {
    source = morvik::track::openCamera(o.camera, request, problem);
  } else if (o.video != nullptr) {
    source = morvik::track::openVideo(o.video, problem);
  }
  // A null source is an error only if one was asked for. Returning here leaves session empty, so
  // the caller may open again.
  if ((o.camera != nullptr || o.video != nullptr) && !source) {
    return fail(MORVIK_TRACK_ERROR_SOURCE, problem, error, errorSize);
  }
  session = std::make_shared<TrackingSession>(std::move(tracker), std::move(source), o.onFrame, o.user);
  // Success goes through fail() as well, to leave an empty string in the caller's buffer.
  return fail(MORVIK_TRACK_OK, "", error, errorSize);
}

} // namespace

void morvikTrackDefaultOptions(MorvikTrackOptions *options) {
  if (options != nullptr) {
    *options = MorvikTrackOptions{};
  }
}

int morvikTrackOpen(const MorvikTrackOptions *options, char *error, int32_t errorSize) {
  if (options == nullptr) {
    return fail(MORVIK_TRACK_ERROR_ARGUMENT, "no options given", error, errorSize);
  }
  // A C caller cannot catch C++ exceptions, so they become a code and a line here.
  try {
    return open(*options, error, errorSize);
  } catch (const std::exception &e) {
    return fail(MORVIK_TRACK_ERROR_SOURCE, std::string("cannot start tracking: ") + e.what(), error, errorSize);
  }
}

int morvikTrackClose(void) {
  std::shared_ptr<TrackingSession> closing;
  {
    // The pointer is taken out under the lock but stop() runs after it is released. stop() joins
    // the session's thread, whose frame callback may be in morvikTrackGetPose waiting for this
    // same mutex; joining under the lock would deadlock.
    std::lock_guard lock(sessionMutex);
    closing.swap(session);
  }
  if (!closing) {
    return MORVIK_TRACK_ERROR_CLOSED;
  }
  closing->stop();
  return 0;
}

int morvikTrackProcessFrame(const uint8_t *grey, int32_t width, int32_t height, int32_t stride, int64_t timeUs) {
  if (grey == nullptr || width < 16 || height < 16 || width > 16384 || height > 16384 || stride < width) {
    return MORVIK_TRACK_ERROR_ARGUMENT;
  }
  const std::shared_ptr<TrackingSession> s = current();
  // A session with its own source is fed by its thread, so frames from the caller are turned away
  // with the same code as no session.
  if (!s || s->hasSource()) {
    return MORVIK_TRACK_ERROR_CLOSED;
  }
  try {
    // Wraps the caller's pixels without copying them; the cast is there because cv::Mat takes a
    // non-const pointer.
    const cv::Mat image(height, width, CV_8UC1, const_cast<uint8_t *>(grey), static_cast<size_t>(stride));
    s->process(image, timeUs);
  } catch (const std::exception &) {
    return MORVIK_TRACK_ERROR_ARGUMENT;
  }
  return MORVIK_TRACK_OK;
}

int morvikTrackGetPose(int32_t address, double *xMm, double *yMm, double *headingDeg, int64_t *ageUs) {
  const std::shared_ptr<TrackingSession> s = current();
  if (!s) {
    return -1;
  }
  MorvikTrackPose pose{};
  int64_t age = 0;
  // The outputs are written only when this gives 0, and each may be null.
  const int rc = s->tracker().pose(address, s->nowUs(), pose, age);
  if (rc == 0) {
    if (xMm != nullptr) {
      *xMm = pose.xMm;
    }
    if (yMm != nullptr) {
      *yMm = pose.yMm;
    }
    if (headingDeg != nullptr) {
      *headingDeg = pose.headingDeg;
    }
    if (ageUs != nullptr) {
      *ageUs = age;
    }
  }
  return rc;
}

int morvikTrackGetStats(MorvikTrackStats *out) {
  const std::shared_ptr<TrackingSession> s = current();
  if (out == nullptr || !s) {
    return -1;
  }
  *out = s->tracker().stats();
  return 0;
}

int32_t morvikTrackGetAddresses(int32_t *addresses, int32_t capacity) {
  const std::shared_ptr<TrackingSession> s = current();
  if (!s) {
    return -1;
  }
  const std::vector<int32_t> all = s->tracker().addresses();
  // Writes what fits and returns the full count: two robots with capacity 1 write one address and
  // return 2. A null array asks for the count alone.
  for (int32_t i = 0; i < capacity && addresses != nullptr && i < static_cast<int32_t>(all.size()); ++i) {
    addresses[i] = all[static_cast<size_t>(i)];
  }
  return static_cast<int32_t>(all.size());
}

int64_t morvikTrackWaitFrames(int64_t frames, int32_t timeoutMs) {
  const std::shared_ptr<TrackingSession> s = current();
  if (!s) {
    return -1;
  }
  return s->waitFrames(frames, timeoutMs);
}
