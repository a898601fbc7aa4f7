// The camera tracker: its C functions under their C names, linked into each backend's module, so
// that "sim" in the simulator's module films that module's arena.
#include "bindings.h"

#include <morvik-track.h>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace morvik::python {

// Registers the tracker's C calls on the given Python module, turning C out-parameters and return
// codes into tuples, arrays, dicts and lists. Opening, closing, feeding a frame and waiting for
// frames run without the GIL, so other Python threads carry on meanwhile; the pose, statistics and
// address queries keep it. Return codes are mostly handed to Python as they come, while the pose
// array and the statistics turn a failure into NaNs or None.
void bindTrack(py::module_ &m) {
  m.def(
      "morvikTrackOpen",
      [](std::optional<std::string> configPath, std::optional<std::string> configText, std::optional<std::string> camera,
         std::optional<std::string> video, int32_t width, int32_t height, double fps, int32_t threads) {
        MorvikTrackOptions o;
        // Defaults go in first, so an option not assigned below keeps the library's value.
        morvikTrackDefaultOptions(&o);
        // None becomes a null pointer, which stays distinct from an empty string. The pointers
        // borrow from the lambda's own parameters, so they hold until it returns.
        o.configPath = configPath ? configPath->c_str() : nullptr;
        o.configText = configText ? configText->c_str() : nullptr;
        o.camera = camera ? camera->c_str() : nullptr;
        o.video = video ? video->c_str() : nullptr;
        o.width = width;
        o.height = height;
        o.fps = fps;
        o.threads = threads;
        char error[512];
        int rc = 0;
        {
          // The inner block ends the release before the tuple is built, since creating Python
          // objects needs the GIL.
          py::gil_scoped_release release;
          rc = morvikTrackOpen(&o, error, sizeof error);
        }
        return py::make_tuple(rc, std::string(error));
      },
      py::arg("config_path"), py::arg("config_text"), py::arg("camera"), py::arg("video"), py::arg("width"),
      py::arg("height"), py::arg("fps"), py::arg("threads"));
  m.def("morvikTrackClose", &morvikTrackClose, py::call_guard<py::gil_scoped_release>());
  // A grey frame of the caller's, rows by columns of uint8.
  m.def(
      "morvikTrackProcessFrame",
      [](const py::array_t<uint8_t, py::array::c_style | py::array::forcecast> &grey, int64_t timeUs) {
        if (grey.ndim() != 2) {
          throw py::value_error("a frame is a two-dimensional array of grey levels");
        }
        const auto rows = static_cast<int32_t>(grey.shape(0));
        const auto columns = static_cast<int32_t>(grey.shape(1));
        py::gil_scoped_release release;
        // The c_style and forcecast flags give contiguous uint8 rows, converting the input if need
        // be, so a row takes exactly columns bytes and that number is passed again.
        return morvikTrackProcessFrame(grey.data(), columns, rows, columns, timeUs);
      },
      py::arg("grey"), py::arg("time_us"));
  m.def(
      "morvikTrackGetPose",
      [](int32_t address) {
        double x = 0.0, y = 0.0, h = 0.0;
        int64_t age = 0;
        const int rc = morvikTrackGetPose(address, &x, &y, &h, &age);
        return py::make_tuple(rc, x, y, h, age);
      },
      py::arg("address"));
  // Rows x, y, heading, age in seconds in the order of addresses; NaNs for a robot without a pose.
  m.def(
      "morvikTrackPoseArray",
      [](const std::vector<int32_t> &addresses) {
        py::array_t<double> out({static_cast<py::ssize_t>(addresses.size()), static_cast<py::ssize_t>(4)});
        // Unchecked access skips bounds tests; r stays below the row count and the column below 4.
        auto rows = out.mutable_unchecked<2>();
        for (size_t i = 0; i < addresses.size(); ++i) {
          double x = 0.0, y = 0.0, h = 0.0;
          int64_t age = 0;
          const auto r = static_cast<py::ssize_t>(i);
          if (morvikTrackGetPose(addresses[i], &x, &y, &h, &age) == 0) {
            rows(r, 0) = x;
            rows(r, 1) = y;
            rows(r, 2) = h;
            // Microseconds to seconds: an age of 250000 gives 0.25.
            rows(r, 3) = static_cast<double>(age) / 1e6;
          } else {
            // The new array's memory is uninitialised, so all four columns must be written here
            // too.
            for (py::ssize_t c = 0; c < 4; ++c) {
              rows(r, c) = std::numeric_limits<double>::quiet_NaN();
            }
          }
        }
        return out;
      },
      py::arg("addresses"));
  m.def("morvikTrackGetStats", []() -> py::object {
    MorvikTrackStats s{};
    if (morvikTrackGetStats(&s) != 0) {
      return py::none();
    }
    py::dict d;
    d["frames"] = s.frames;
    d["frames_without_corners"] = s.framesWithoutCorners;
    d["unknown_markers"] = s.unknownMarkers;
    d["duplicate_markers"] = s.duplicateMarkers;
    d["jumps_held"] = s.jumpsHeld;
    d["source_losses"] = s.sourceLosses;
    d["frames_per_s"] = s.framesPerSecond;
    d["robots_in_table"] = s.robotsInTable;
    d["robots_seen"] = s.robotsSeen;
    d["corners_seen"] = s.cornersSeen;
    d["last_unknown_markers"] = s.lastUnknownMarkers;
    d["last_duplicate_markers"] = s.lastDuplicateMarkers;
    d["source_state"] = s.sourceState;
    d["last_frame_time_us"] = s.lastFrameTimeUs;
    return d;
  });
  m.def("morvikTrackGetAddresses", []() {
    // The first call only asks for the count; a negative result counts as 0 and gives an empty
    // list.
    std::vector<int32_t> all(static_cast<size_t>(std::max(morvikTrackGetAddresses(nullptr, 0), 0)));
    const int32_t n = morvikTrackGetAddresses(all.data(), static_cast<int32_t>(all.size()));
    // The count may change between the two calls. With room for 5, a result of 7 keeps 5 rather
    // than padding with zeros, 3 keeps 3, and -1 gives an empty list.
    all.resize(static_cast<size_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(all.size()))));
    return all;
  });
  m.def("morvikTrackWaitFrames", &morvikTrackWaitFrames, py::arg("frames"), py::arg("timeout_ms"),
        py::call_guard<py::gil_scoped_release>());
}

} // namespace morvik::python
