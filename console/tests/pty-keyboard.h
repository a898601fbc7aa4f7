// A real pseudo-terminal with a curses screen on its slave side, set up by the console's own key mode
// (keypad translation, cbreak, no echo, 100 ms key timeout). Tests type bytes on the master side,
// exactly as a terminal emulator would, and the console's own key reads pick them up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

class PtyKeyboard {
public:
  // The screen takes the terminal description `terminalType` (what TERM would name).
  explicit PtyKeyboard(const char *terminalType = "xterm");
  ~PtyKeyboard();
  PtyKeyboard(const PtyKeyboard &) = delete;
  PtyKeyboard &operator=(const PtyKeyboard &) = delete;

  // Types the keys (curses key codes or plain characters) and returns once the terminal holds all of
  // their bytes, so that the next key read finds them waiting.
  void type(const std::vector<int> &keys);
  // Only writes the keys; for a key read that is already waiting on another thread.
  void typeWhileReading(const std::vector<int> &keys);
  // Types raw bytes, such as an escape sequence a terminal sends for a key.
  void typeBytes(const std::string &bytes);
  // Closes the terminal's master side, as when the terminal window goes away.
  void hangUp();

private:
  std::string bytesOf(int key) const;
  std::size_t write(const std::vector<int> &keys);
  std::size_t writeBytes(const std::string &bytes);
  void waitUntilReadable(std::size_t bytes) const;

  int master_ = -1;
  int slave_ = -1;
  FILE *slaveIn_ = nullptr;
  FILE *slaveOut_ = nullptr;
  void *screen_ = nullptr;
  std::atomic<bool> stopDraining_{false};
  std::thread drainer_; // reads what curses writes to the terminal, so the terminal never fills up
};
