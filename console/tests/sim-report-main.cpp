// morvik-console-sim as users run it, under a main that afterwards writes down what the simulated
// robot got, for the end-to-end tests: the console's own course (runConsole), then a report, then
// the same end as the real program (killed by the signal that ended it, if one did).
//
// MORVIK_PROBE_DIR names a folder; the program writes its process id to `pid` at start and at the
// end `report`, one line per command packet that reached the base station ("packet <microseconds
// since the first> <left> <right>", the speeds sent to robot index 0), then "robot <left> <right>"
// with the speeds the simulated robot last received.
#include "console-program.h"
#include "console-state.h"
#include "process-signals.h"

#include <morvik-sim/control.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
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

} // namespace

int main() {
  const char *dir = std::getenv("MORVIK_PROBE_DIR");
  if (dir == nullptr) {
    return 2;
  }
  // A long session at 250 packets a second fits.
  morvik::sim::setCommandLogCapacity(500000);
  std::ofstream(std::string(dir) + "/pid") << getpid() << "\n";
  const int status = runConsole();
  writeReport(dir, robAddress);
  endAsSignalled();
  return status;
}
