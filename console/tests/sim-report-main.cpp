// morvik-console-sim as users run it, under a main that afterwards writes down what the simulated
// robot got, for the end-to-end tests: the console's own course (runConsole), then a report, then
// the same end as the real program (killed by the signal that ended it, if one did).
//
// MORVIK_PROBE_DIR names a folder; the program writes its process id to `pid` at start and at the
// end `report`, one line per command packet that reached the base station ("packet <microseconds
// since the first> <left> <right>", the speeds sent to robot index 0), then "robot <left> <right>"
// with the speeds the simulated robot last received. A file `unplug` appearing in the folder unplugs
// the simulated base station. While the program runs, `robots` holds one line per simulated robot,
// "robot <address> <left> <right>" with the speeds it last received, rewritten whole on every change,
// so that a test can wait for the robot to have got a command when it cannot see the screen.
#include "console-program.h"
#include "console-state.h"
#include "process-signals.h"

#include <morvik-sim/control.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int slot0 = 1; // the header byte comes first
constexpr int rightSpeedByte = 4;
constexpr int leftSpeedByte = 5;

// Sign and magnitude; both 0x00 and 0x80 are a stop.
int speedOf(std::uint8_t byte) {
  const int magnitude = byte & 0x7F;
  return (byte & 0x80) != 0 ? magnitude : -magnitude;
}

void writeReport(const std::string &dir, std::int32_t address) {
  std::ofstream report(dir + "/report.part");
  const auto log = morvik::sim::commandLog();
  for (const auto &record : log) {
    if (record.length < slot0 + 15) {
      continue;
    }
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(record.time - log.front().time);
    report << "packet " << since.count() << " " << speedOf(record.bytes[slot0 + leftSpeedByte]) << " "
           << speedOf(record.bytes[slot0 + rightSpeedByte]) << "\n";
  }
  if (const auto robot = morvik::sim::robot(address)) {
    report << "robot " << int{robot->leftSpeed} << " " << int{robot->rightSpeed} << "\n";
  }
  report.close();
  // Whole or not at all: the test waits for the file to appear.
  std::rename((dir + "/report.part").c_str(), (dir + "/report").c_str());
}

// Rewrites `dir`/robots when the speeds the simulated robots received have changed since `last`.
void writeRobotSpeeds(const std::string &dir, std::string &last) {
  std::string lines;
  for (const auto &robot : morvik::sim::robots()) {
    lines += "robot " + std::to_string(robot.address) + " " + std::to_string(int{robot.leftSpeed}) + " " +
             std::to_string(int{robot.rightSpeed}) + "\n";
  }
  if (lines == last) {
    return;
  }
  std::ofstream(dir + "/robots.part") << lines;
  std::rename((dir + "/robots.part").c_str(), (dir + "/robots").c_str());
  last = lines;
}

// Until `done`: keeps `dir`/robots up to date, and unplugs the simulated base station once
// `dir`/unplug exists.
void watchProbeDir(const std::string &dir, const std::atomic<bool> &done) {
  std::string speeds;
  bool unplugged = false;
  while (!done.load()) {
    writeRobotSpeeds(dir, speeds);
    if (!unplugged && access((dir + "/unplug").c_str(), F_OK) == 0) {
      morvik::sim::unplug();
      unplugged = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

} // namespace

int main() {
  const char *dir = std::getenv("MORVIK_PROBE_DIR");
  if (dir == nullptr) {
    return 2;
  }
  // A long session at 250 packets a second fits.
  morvik::sim::setCommandLogCapacity(500000);
  std::ofstream(std::string(dir) + "/pid") << getpid() << "\n";
  // The watcher starts with every signal blocked, so that the console's signals reach it as without.
  std::atomic<bool> done{false};
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread probeWatch(watchProbeDir, std::string(dir), std::cref(done));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  const int status = runConsole();
  done = true;
  probeWatch.join();
  writeReport(dir, robAddress);
  endAsSignalled();
  return status;
}
