// A recording as an MCAP file for the field's viewers: JSON messages with JSON schemas, log time =
// the recorded stamp in nanoseconds since 1970 (from the file's wall-clock start).
//   /robot_<address>/state    each decoded reply's fields (the CSV's names), and the link quality
//                             of every 5-second window of the recording, at the window's end
//   /robot_<address>/command  what each sent command packet carried to the robot
//   /exchange                 each exchange: group, transfer results, bytes received, decoded slots
//   /robots/poses             foxglove.PosesInFrame in frame "arena": every registered robot's
//                             odometry in metres, at most ten times a second
//   /robots/poses/true        the same of the simulator's true poses, when the recording has them
//   /robots/poses/camera      the same of the tracked poses, when the recording has them
//   /log                      foxglove.Log: the robots at the start, registration changes, gaps,
//                             the base station lost and back, robots stopped by the command timeout
// and a Metadata record "morvik-recording": the robots and the time at the start, simulated or not.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mcap-writer.h"
#include "recording-reader.h"

namespace morvik::recording {

struct McapResult {
  uint64_t messages = 0;
  bool writeFailed = false;
};

inline constexpr int64_t kPosesIntervalMicros = 100'000;
inline constexpr int64_t kTruePosesIntervalMicros = 100'000;

// Reads the whole recording and writes the MCAP file to `out`.
McapResult exportMcap(Reader &reader, std::FILE *out, mcap::Compression compression = mcap::Compression::Zstd);

} // namespace morvik::recording
