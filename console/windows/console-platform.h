// The four things the Windows console needs from the machine it runs on. The polled keyboard and
// the screens are written against this interface only, so that they also run on a host build,
// where a recording realisation stands in for the Windows console.
#pragma once

#include <cstdint>

namespace morvik::console {

class ConsolePlatform {
public:
  virtual ~ConsolePlatform() = default;

  // True while the key with this virtual-key code is down; consumes no key event.
  virtual bool keyHeld(std::uint8_t virtualKey) = 0;
  // Make the console window 75 columns by 60 rows.
  virtual void setConsoleSize() = 0;
  // Empty the window and put the cursor at the top left.
  virtual void clearWindow() = 0;
  // The next output starts at column x, row y, both counted from 0 at the top left.
  virtual void moveCursor(int x, int y) = 0;
};

// The realisation this program is linked with: the Windows console in morvik-console-win, the
// recording host realisation in the tests.
ConsolePlatform &consolePlatform();

} // namespace morvik::console
