/*
 * Plays the person at a terminal: bytes written to the master side of a pseudo-terminal come out
 * on the slave side, where curses reads them. The constructor opens the pair, starts a thread that
 * throws away the screen output and gives the slave to curses; the destructor takes this apart
 * again. Typing turns keys into bytes, writes them and, except in typeWhileReading, waits until
 * the slave holds them. hangUp closes the master, so nothing can be typed after it.
 */
#include "pty-keyboard.h"

#include "key-mode.h"

#include <curses.h>
#include <term.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

PtyKeyboard::PtyKeyboard(const char *terminalType) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Each stream owns a duplicate of the slave descriptor, so closing the streams leaves slave_
  // itself open until its own close.
  slaveIn_ = fdopen(dup(slave_), "r");
  slaveOut_ = fdopen(dup(slave_), "w");
  drainer_ = std::thread([this] {
    char buffer[1024];
    while (!stopDraining_) {
      pollfd p{master_, POLLIN, 0};
      // The 20 ms limit lets the loop notice stopDraining_ even when curses writes nothing; a read
      // without it could block and hold up the join.
      if (poll(&p, 1, 20) > 0 && read(master_, buffer, sizeof buffer) < 0 && errno != EINTR) {
        break;
      }
    }
  });
  // A given terminal type, so the test does not depend on the environment's TERM.
  SCREEN *screen = newterm(terminalType, slaveOut_, slaveIn_);
  if (screen == nullptr) {
    throw std::runtime_error("newterm failed");
  }
  screen_ = screen;
  set_term(screen);
  enterKeyMode(fileno(slaveIn_));
}

PtyKeyboard::~PtyKeyboard() {
  endwin();
  delscreen(static_cast<SCREEN *>(screen_));
  std::fclose(slaveIn_);
  std::fclose(slaveOut_);
  stopDraining_ = true;
  if (drainer_.joinable()) {
    drainer_.join();
  }
  close(slave_);
  if (master_ >= 0) {
    close(master_);
  }
}

void PtyKeyboard::hangUp() {
  stopDraining_ = true;
  // The thread polls and reads master_, so it must end before the close. The -1 set afterwards
  // keeps the destructor from closing the descriptor twice.
  drainer_.join();
  close(master_);
  master_ = -1;
}

std::string PtyKeyboard::bytesOf(int key) const {
  const char *capability = nullptr;
  switch (key) {
  case KEY_UP:
    capability = "kcuu1";
    break;
  case KEY_DOWN:
    capability = "kcud1";
    break;
  case KEY_LEFT:
    capability = "kcub1";
    break;
  case KEY_RIGHT:
    capability = "kcuf1";
    break;
  default:
    return std::string(1, static_cast<char>(key));
  }
  // What the terminal sends for the key, as its description says.
  const char *sequence = tigetstr(capability);
  // tigetstr has two failure values: null for a capability the terminal lacks and -1 for a name
  // that is no string capability.
  if (sequence == nullptr || sequence == reinterpret_cast<char *>(-1)) {
    throw std::runtime_error("the terminal type has no sequence for this key");
  }
  return sequence;
}

std::size_t PtyKeyboard::write(const std::vector<int> &keys) {
  std::string bytes;
  for (int key : keys) {
    bytes += bytesOf(key);
  }
  return writeBytes(bytes);
}

std::size_t PtyKeyboard::writeBytes(const std::string &bytes) {
  if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("typing on the terminal failed");
  }
  return bytes.size();
}

void PtyKeyboard::type(const std::vector<int> &keys) {
  waitUntilReadable(write(keys));
}

void PtyKeyboard::typeBytes(const std::string &bytes) {
  waitUntilReadable(writeBytes(bytes));
}

void PtyKeyboard::typeWhileReading(const std::vector<int> &keys) {
  write(keys);
}

void PtyKeyboard::waitUntilReadable(std::size_t bytes) const {
  // The terminal hands typed bytes on asynchronously; a generous bound only catches a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int waiting = 0;
    ioctl(slave_, FIONREAD, &waiting);
    // FIONREAD counts all unread bytes, earlier ones included, so the wait is exact when the input
    // was empty before the write.
    if (waiting >= static_cast<int>(bytes)) {
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("typed keys did not reach the terminal");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
