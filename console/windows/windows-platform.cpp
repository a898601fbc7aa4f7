// The console platform of morvik-console-win: the Windows console API and the command interpreter.
// No result is examined: a console that cannot be resized, cleared or positioned still gets the text.
#include "console-platform.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

// Puts the console cursor at column x, row y of the screen buffer.
void gotoXY(int x, int y) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(out, &info);
  info.dwCursorPosition.X = static_cast<SHORT>(x);
  info.dwCursorPosition.Y = static_cast<SHORT>(y);
  SetConsoleCursorPosition(out, info.dwCursorPosition);
}

namespace morvik::console {
namespace {

// Each write to a console is a round trip to the console host, so unbuffered printf and puts make a
// drawing of 42 lines cost 42 of them (under Wine about 15 ms each, which stretched the 41 passes
// between two key examinations to half a minute). Standard output is fully buffered from the start
// instead, before anything is written, and flushed before each console operation: one write per
// drawing, and no half-drawn screen.
const bool stdoutBuffered = [] { return std::setvbuf(stdout, nullptr, _IOFBF, 16384) == 0; }();

class WindowsConsole final : public ConsolePlatform {
public:
  bool keyHeld(std::uint8_t virtualKey) override {
    // The high-order bit of the state says "down now"; the low bit is the toggle state.
    return (static_cast<unsigned short>(GetKeyState(virtualKey)) & 0x8000U) != 0;
  }

  void setConsoleSize() override {
    std::fflush(stdout);
    std::system("mode 75, 60");
  }

  // Text still in the C runtime's buffer must reach the console before the console itself is
  // changed, or it would land after the clear or at the new cursor position.
  void clearWindow() override {
    std::fflush(stdout);
    std::system("cls");
  }

  void moveCursor(int x, int y) override {
    std::fflush(stdout);
    gotoXY(x, y);
  }
};

} // namespace

ConsolePlatform &consolePlatform() {
  static WindowsConsole console;
  return console;
}

} // namespace morvik::console
