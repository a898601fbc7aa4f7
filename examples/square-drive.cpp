// square-drive: drives one robot along a square and prints its odometry at every corner.
//
//   square-drive [--address N] [--side MM] [--seconds S]
//
// Each side is driven until the robot's own odometry says it has covered MM millimetres, each
// corner is a left turn on the spot until the odometry heading is 90 degrees on from the previous
// corner's (aimed from the start heading, so that errors do not add up). The whole
// run gives up after S seconds (no base station, robot switched off), and then exits with 1.
#include <morvik-link.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int8_t kForwardSpeed = 50;
constexpr int8_t kTurnSpeed = 35;
constexpr double kStopBeforeDegrees = 2.0; // the robot coasts the last degrees after the stop
constexpr uint32_t kCommandTimeoutMs = 500;

struct Pose {
  int32_t x, y, theta; // millimetres, millimetres, degrees
};

Pose pose(int32_t robot) {
  return {getOdomXpos(robot), getOdomYpos(robot), getOdomTheta(robot)};
}

// Heading change from `from` to `to` in degrees, -180 to 180.
double turned(int32_t from, int32_t to) {
  double d = std::fmod(static_cast<double>(to - from), 360.0);
  if (d > 180.0) {
    d -= 360.0;
  } else if (d < -180.0) {
    d += 360.0;
  }
  return d;
}

struct Speeds {
  int8_t left = 0, right = 0;
};
Speeds driving;

void drive(int32_t robot, int8_t left, int8_t right) {
  driving = {left, right};
  setLeftSpeed(robot, left);
  setRightSpeed(robot, right);
}

// Polls the odometry until `done` holds or the deadline passes; false on the deadline. Each turn
// writes the speeds again: the heartbeat that keeps the command timeout from stopping the robot.
template <class Done> bool until(int32_t robot, Clock::time_point deadline, Done &&done) {
  while (!done()) {
    if (Clock::now() > deadline) {
      return false;
    }
    drive(robot, driving.left, driving.right);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  int32_t robot = 3000;
  double side = 100.0;
  double seconds = 60.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--address") == 0) {
      robot = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--side") == 0) {
      side = std::atof(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[i + 1]);
    }
  }
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  setLowCpuPacing(1); // a quiet machine: sleep between exchanges instead of polling the clock
  // Should this program hang or be stopped at a breakpoint, the robot stops within half a second
  // instead of driving on at its last speed.
  setCommandTimeout(kCommandTimeoutMs);
  startCommunication(&robot, 1);
  waitForUpdate(robot, 500'000); // a first reply with odometry
  const Pose start = pose(robot);
  std::printf("start:    x=%5d mm  y=%5d mm  theta=%4d deg\n", start.x, start.y, start.theta);

  int corners = 0;
  for (; corners < 4; ++corners) {
    const Pose from = pose(robot);
    drive(robot, kForwardSpeed, kForwardSpeed);
    const bool sideDone = until(robot, deadline, [&] {
      const Pose now = pose(robot);
      return std::hypot(now.x - from.x, now.y - from.y) >= side;
    });
    const int32_t heading = start.theta + 90 * (corners + 1);
    drive(robot, static_cast<int8_t>(-kTurnSpeed), kTurnSpeed);
    const bool turnDone =
        sideDone && until(robot, deadline, [&] { return turned(pose(robot).theta, heading) <= kStopBeforeDegrees; });
    drive(robot, 0, 0);
    waitForUpdate(robot, 200'000);
    if (!turnDone) {
      break;
    }
    const Pose at = pose(robot);
    std::printf("corner %d: x=%5d mm  y=%5d mm  theta=%4d deg\n", corners + 1, at.x, at.y, at.theta);
  }

  stopRobots(300'000); // stopCommunication() alone would leave the robot with its last command
  const Pose end = pose(robot);
  stopCommunication();

  if (corners < 4) {
    std::printf("gave up after %d corner(s): no progress in the odometry within %.0f s\n", corners, seconds);
    return 1;
  }
  std::printf("square done: ended %.0f mm from the start\n", std::hypot(end.x - start.x, end.y - start.y));
  return 0;
}
