// The listing on the simulated bus, its several base stations set up here through morvik-sim.h.
#include <gtest/gtest.h>
#include <libusb.h>
#include <morvik-sim.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base-station-list.h"

namespace {

struct Listing {
  int status;
  std::string out, err;
};

// Takes over the file: it must not be used afterwards, since closing a tmpfile also deletes it.
// The rewind is needed because writing left the position at the end, where the first read would
// give EOF.
std::string readAll(std::FILE *file) {
  std::rewind(file);
  std::string text;
  // An int keeps EOF apart from a byte of value 0xFF.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    text.push_back(static_cast<char>(c));
  }
  std::fclose(file);
  return text;
}

Listing list() {
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  const int status = morvik::tools::listBaseStations(out, err);
  return {status, readAll(out), readAll(err)};
}

// One listing line taken apart: port path, bus, device number and what it says of access.
struct Line {
  std::string path;
  unsigned bus = 0, device = 0;
  std::string access;
};

// The columns line up: the path padded to 12, three-digit bus and device numbers, two spaces.
Line parse(const std::string &line) {
  // A line that does not fit comes back with path and access empty, so the caller's comparisons of
  // those fail.
  Line parsed;
  char path[32] = "";
  char access[128] = "";
  int consumed = 0;
  // A blank in the sscanf format matches any run of white space, so the columns are checked
  // separately: "1-1" fills 0 to 11 with its padding, 12 is a blank and "bus " starts at 13. The
  // size test comes first to keep index 12 in range. %n is not counted among the 4 conversions,
  // and comparing it with the size refuses anything left over, such as access text beyond 127
  // characters.
  if (line.size() > 13 && line[12] == ' ' &&
      std::sscanf(line.c_str(), "%31s bus %3u device %3u  %127[^\n]%n", path, &parsed.bus, &parsed.device,
                  access, &consumed) == 4 &&
      static_cast<size_t>(consumed) == line.size() && line.compare(13, 4, "bus ") == 0) {
    parsed.path = path;
    parsed.access = access;
  }
  return parsed;
}

// Text after the last line end is not returned but fails the expectation below. For "a\nb" from
// stops at 2 while the size is 3; empty text gives no lines and passes.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> result;
  size_t from = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
    result.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  EXPECT_EQ(from, text.size()) << "every line ends with a line end";
  return result;
}

// The simulator's state outlives a single test, so it is reset on both sides and no error or added
// station carries over.
class ListTest : public ::testing::Test {
protected:
  void SetUp() override { morvikSimReset(); }
  void TearDown() override { morvikSimReset(); }
};

} // namespace

TEST_F(ListTest, OneLinePerBaseStationWithPathBusDeviceAndAccess) {
  struct Expected {
    const char *path;
    unsigned bus;
    const char *access;
  };
  // After a reset the bus holds station 0 at "1-1", so the first one added gets index 1. The
  // expected bus number is the part of the path before the dash.
  const struct {
    const char *what;
    std::function<void()> setUp;
    std::vector<Expected> expected;
  } cases[] = {
      {"the first one alone", [] {}, {{"1-1", 1, "can be opened"}}},
      {"two",
       [] { ASSERT_EQ(morvikSimAddBaseStation("3-1.2"), 1); },
       {{"1-1", 1, "can be opened"}, {"3-1.2", 3, "can be opened"}}},
      {"the second held by another program",
       [] {
         ASSERT_EQ(morvikSimAddBaseStation("2-4"), 1);
         // Selecting station 1 directs the error that follows at it, which leaves "1-1" openable.
         morvikSimSelectBaseStation(1);
         morvikSimSetClaimError(LIBUSB_ERROR_BUSY);
       },
       {{"1-1", 1, "can be opened"}, {"2-4", 2, "in use by another program"}}},
      {"the second not ours to open",
       [] {
         ASSERT_EQ(morvikSimAddBaseStation("3-2"), 1);
         morvikSimSelectBaseStation(1);
         morvikSimSetOpenError(LIBUSB_ERROR_ACCESS);
       },
       {{"1-1", 1, "can be opened"},
        {"3-2", 3, "cannot be opened: no permission (install udev/70-morvik-base-station.rules)"}}},
      {"the first failing to open otherwise",
       [] { morvikSimSetOpenError(LIBUSB_ERROR_IO); },
       {{"1-1", 1, "cannot be opened"}}},
      {"the first unplugged",
       [] {
         ASSERT_EQ(morvikSimAddBaseStation("1-4.3.2"), 1);
         // This acts on station 0, still the selected one after the addition, so only the added
         // path is listed.
         morvikSimSetDevicePresent(0);
       },
       {{"1-4.3.2", 1, "can be opened"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, not per case, so each case needs its own reset.
    morvikSimReset();
    c.setUp();
    const Listing listing = list();
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.err, "");
    const auto got = lines(listing.out);
    // Stops here on a mismatch, because the loop indexes expected with the positions of got.
    ASSERT_EQ(got.size(), c.expected.size()) << listing.out;
    for (size_t n = 0; n < got.size(); ++n) {
      const Line line = parse(got[n]);
      EXPECT_EQ(line.path, c.expected[n].path) << got[n];
      EXPECT_EQ(line.bus, c.expected[n].bus) << got[n];
      // The table gives no device numbers, so only a lower bound is checked.
      EXPECT_GE(line.device, 1u) << got[n];
      EXPECT_EQ(line.access, c.expected[n].access) << got[n];
    }
  }
}

TEST_F(ListTest, TwoBaseStationsOnOneBusHaveDifferentDeviceNumbers) {
  // Shares bus 1 with the station at "1-1", so the device number has to tell them apart.
  ASSERT_EQ(morvikSimAddBaseStation("1-2"), 1);
  const auto got = lines(list().out);
  ASSERT_EQ(got.size(), 2u);
  const Line first = parse(got[0]), second = parse(got[1]);
  EXPECT_EQ(first.bus, second.bus);
  EXPECT_NE(first.device, second.device) << got[0] << " / " << got[1];
}

TEST_F(ListTest, NoneIsOneLineAndExitStatusOne) {
  // Both cases give status 1 and an empty standard output; only the error line tells them apart.
  // LIBUSB_ERROR_OTHER is -99, which shows that the libusb code reaches the message unchanged.
  const struct {
    const char *what;
    std::function<void()> setUp;
    std::string err;
  } cases[] = {
      {"nothing plugged in", [] { morvikSimSetDevicePresent(0); },
       "morvik-list: no base station found (USB id 1915:0101)\n"},
      {"USB not usable", [] { morvikSimSetInitError(LIBUSB_ERROR_OTHER); },
       "morvik-list: USB cannot be used here (libusb_init error -99)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    morvikSimReset();
    c.setUp();
    const Listing listing = list();
    EXPECT_EQ(listing.status, 1);
    EXPECT_EQ(listing.out, "");
    EXPECT_EQ(listing.err, c.err);
  }
}

// Listing has to open a station to learn its access, so this compares the simulator's call counts
// for each acquiring call with those of its counterpart.
TEST_F(ListTest, LeavesNothingOpen) {
  ASSERT_EQ(morvikSimAddBaseStation("3-1"), 1);
  list();
  for (int station = 0; station < 2; ++station) {
    morvikSimSelectBaseStation(station);
    MorvikSimCallCounts counts{};
    morvikSimGetCallCounts(&counts);
    // Exactly one open per station, counted from the reset in SetUp; a second listing in this test
    // would make it 2.
    EXPECT_EQ(counts.openDevice, 1) << station;
    EXPECT_EQ(counts.close, counts.openDevice) << station;
    EXPECT_EQ(counts.release, counts.claim) << station;
  }
  // Contexts and device lists belong to the bus as a whole, so they are compared once, after the
  // loop over stations.
  MorvikSimCallCounts bus{};
  morvikSimGetCallCounts(&bus);
  EXPECT_EQ(bus.exit, bus.init);
  EXPECT_EQ(bus.freeDeviceList, bus.getDeviceList);
}
