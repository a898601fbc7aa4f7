#include "address-prompt.h"

#include "console-state.h"

#include <string>

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// One line without its newline, of any length; nothing when the input ended before a line began.
std::optional<std::string> readLine(std::FILE *in) {
  std::string line;
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF) {
      if (line.empty()) {
        return std::nullopt;
      }
      return line;
    }
    if (c == '\n') {
      return line;
    }
    line += static_cast<char>(c);
  }
}

} // namespace

std::optional<std::int32_t> parseRobotAddress(std::string_view line) {
  while (!line.empty() && isBlank(line.front())) {
    line.remove_prefix(1);
  }
  while (!line.empty() && isBlank(line.back())) {
    line.remove_suffix(1);
  }
  if (line.empty()) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
    // Stopping here keeps the value from overflowing, however many digits follow.
    if (value > maxRobotAddress) {
      return std::nullopt;
    }
  }
  return value;
}

bool readRobotAddress(std::FILE *in, std::FILE *out) {
  // Unbuffered, so that reading the line takes no key typed (or piped) after it away from curses.
  std::setvbuf(in, nullptr, _IONBF, 0);
  for (;;) {
    std::fputs("\r\nInsert the robot address: ", out);
    // The prompt has no newline; flush it so it shows also when the output is not a terminal.
    std::fflush(out);
    const std::optional<std::string> line = readLine(in);
    if (!line) {
      std::fputs("\r\n", out);
      std::fflush(out);
      return false;
    }
    if (const std::optional<std::int32_t> address = parseRobotAddress(*line)) {
      robAddress = *address;
      return true;
    }
    std::fputs("The robot address is a whole number from 0 to 65535.\r\n", out);
  }
}
