// The view on the simulator for the browser tests: registers robots, serves the view on a free
// port (--absent ADDRESS: that robot never answers) and takes commands on standard input, one per line:
//   speed ADDRESS LEFT RIGHT | colour ADDRESS R G B | place ADDRESS X Y HEADING | button ADDRESS 0|1
//   | absent ADDRESS 0|1 | battery ADDRESS CHARGE (0 to 1) | timeout MS (the command timeout) | unplug | quit
// It answers on the file descriptor given by --reply-fd, which the test opens (the library prints its own
// exchange errors on standard output and error): "url http://..." once serving, then "ok N" after the N-th
// command.
#include <morvik-link.h>
#include <morvik-sim.h>
#include <morvik-view.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  int count = 12;
  int replyFd = -1;
  std::vector<int32_t> absentFromTheStart; // never heard from
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--robots") == 0) {
      count = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--reply-fd") == 0) {
      replyFd = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--absent") == 0) {
      absentFromTheStart.push_back(std::atoi(argv[i + 1]));
    }
  }
  std::vector<int32_t> addresses;
  for (int n = 0; n < count; ++n) {
    addresses.push_back(3000 + n);
  }
  morvikSimReset();
  for (int32_t address : absentFromTheStart) {
    morvikSimSetRobotAbsent(address, 1);
  }
  startCommunication(addresses.data(), count);
  if (morvikViewStart(nullptr, 0) != 0) {
    return 1;
  }
  FILE *replies = replyFd >= 0 ? fdopen(replyFd, "w") : nullptr;
  if (replies == nullptr) {
    std::perror("view harness: --reply-fd names no open descriptor");
    return 1;
  }
  std::setvbuf(replies, nullptr, _IOLBF, 0);
  std::fprintf(replies, "url http://127.0.0.1:%u/\n", static_cast<unsigned>(morvikViewPort()));

  std::string line;
  int done = 0;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    int32_t address = 0;
    if (command == "speed") {
      int left = 0, right = 0;
      in >> address >> left >> right;
      setLeftSpeed(address, static_cast<int8_t>(left));
      setRightSpeed(address, static_cast<int8_t>(right));
    } else if (command == "colour") {
      int r = 0, g = 0, b = 0;
      in >> address >> r >> g >> b;
      setRed(address, static_cast<uint8_t>(r));
      setGreen(address, static_cast<uint8_t>(g));
      setBlue(address, static_cast<uint8_t>(b));
    } else if (command == "place") {
      double x = 0, y = 0, heading = 0;
      in >> address >> x >> y >> heading;
      morvikSimPlaceRobot(address, x, y, heading);
    } else if (command == "button") {
      int pressed = 0;
      in >> address >> pressed;
      morvikSimSetButtonPressed(address, pressed);
    } else if (command == "absent") {
      int absent = 0;
      in >> address >> absent;
      morvikSimSetRobotAbsent(address, absent);
    } else if (command == "battery") {
      double charge = 0;
      in >> address >> charge;
      morvikSimSetBatteryCharge(address, charge);
    } else if (command == "timeout") {
      uint32_t ms = 0;
      in >> ms;
      setCommandTimeout(ms);
    } else if (command == "unplug") {
      morvikSimUnplug();
    } else if (command == "quit") {
      break;
    } else {
      std::fprintf(replies, "unknown command: %s\n", line.c_str());
      continue;
    }
    std::fprintf(replies, "ok %d\n", ++done);
  }
  morvikViewStop();
  stopCommunication();
  return 0;
}
