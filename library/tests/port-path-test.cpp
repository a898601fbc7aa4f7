/*
 * Checks that a bus number and a chain of port numbers become text such as "3-1.2", and that bad
 * depths or short buffers give false and an empty string.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "usb-comm/port-path.h"

using morvik::formatPortPath;
using morvik::kPortPathSize;

TEST(PortPath, WrittenAsTheKernelWritesIt) {
  const struct {
    uint8_t bus;
    uint8_t ports[7];
    int depth;
    const char *expected; // nullptr: refused
  } cases[] = {
      {1, {4}, 1, "1-4"},
      {3, {1, 2}, 2, "3-1.2"},
      {255, {255, 255, 255, 255, 255, 255, 255}, 7, "255-255.255.255.255.255.255.255"},
      {2, {1, 1, 1, 1, 1, 1, 1}, 7, "2-1.1.1.1.1.1.1"},
      {1, {}, 0, nullptr},   // a root hub has no port path
      {1, {1}, -5, nullptr}, // libusb's error code in place of a depth
      {1, {1, 2, 3, 4, 5, 6, 7}, 8, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected ? c.expected : "refused");
    char out[kPortPathSize];
    std::memset(out, 'x', sizeof out);
    const bool written = formatPortPath(c.bus, c.ports, c.depth, out, sizeof out);
    EXPECT_EQ(written, c.expected != nullptr);
    EXPECT_STREQ(out, c.expected ? c.expected : "");
  }
}

TEST(PortPath, TooSmallABufferIsRefusedNotCut) {
  const uint8_t ports[2] = {1, 2};
  const struct {
    // "3-1.2" needs five characters and a terminator: size 6 fits, size 5 does not.
    size_t size;
    bool written;
  } cases[] = {{6, true}, {5, false}, {3, false}, {1, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(formatPortPath(3, ports, 2, out, c.size), c.written);
    EXPECT_STREQ(out, c.written ? "3-1.2" : "");
    // The array has 8 bytes, so this index stays inside it even for size 6.
    EXPECT_EQ(out[c.size], 'x') << "nothing written beyond the buffer";
  }
  EXPECT_FALSE(formatPortPath(3, ports, 2, nullptr, 0));
}
