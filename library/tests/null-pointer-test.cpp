// Every pointer argument of the public API given NULL: nothing is stored, nothing written, nothing
// registered; and the header states that rule for each function that takes a pointer.
#include <cctype>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "link-fixture.h"
#include "output-capture.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

using NullPointers = LinkTest;

// The addresses fillTable registers at rows 0 to 2. The cases below name them, so that a NULL
// buffer or flags pointer meets a known robot and the call cannot return early for an unknown
// address.
constexpr int32_t kRobots[3] = {700, 701, 702};

// Everything an API call could change: registration, command rows and sensor rows.
std::vector<int64_t> tableState() {
  // Entry 0 is the robot count and entry 1 the opened flag;
  // AStartWithNullAddressesStartsButRegistersNothing patches entry 1 by that index, so keep this
  // order. The loop takes every row up to kMaxRobots, not just the registered ones, so a stray
  // write to an unused row shows up as well.
  std::vector<int64_t> state{currNumRobots, usbCommOpenedFlag};
  for (int32_t i = 0; i < kMaxRobots; ++i) {
    for (int64_t v :
         {int64_t{robotAddress[i]}, int64_t{leftSpeed[i]}, int64_t{rightSpeed[i]}, int64_t{redLed[i]},
          int64_t{greenLed[i]}, int64_t{blueLed[i]}, int64_t{flagsTX[2 * i]}, int64_t{flagsTX[2 * i + 1]},
          int64_t{smallLeds[i]}, int64_t{sleepEnabledFlag[i]}, int64_t{calibrationSent[i]},
          int64_t{calibrateOdomSent[i]}, int64_t{lastMessageSentFlag[i]}}) {
      state.push_back(v);
    }
    for (int32_t v : sensorRow(i)) {
      state.push_back(v);
    }
  }
  return state;
}

// One call with a NULL argument. The function name doubles as trace text and as the key that the
// coverage test compares with the names found in the header, so it must be spelled exactly as
// declared there.
struct NullCase {
  const char *function;
  std::function<void()> call;
};

const uint8_t kFlags[2] = {0x03, 0x01};
const uint8_t kBytes[3] = {50, 60, 70};
const int8_t kSpeeds[3] = {20, 30, 40};

// The closures copy plain pointers to namespace-scope arrays, so they stay valid after this
// function returns. Each setCompletePacketForAll case nulls a different one of its eight arguments
// and keeps the other seven valid; the repeated name collapses to one entry in the coverage set.
std::vector<NullCase> nullCases() {
  const auto *a = kRobots;
  const auto *b = kBytes;
  const auto *f = kFlags;
  const auto *s = kSpeeds;
  return {
      {"setRobotAddresses", [] { setRobotAddresses(nullptr, 2); }},
      {"sendMessageToRobot",
       [] { EXPECT_EQ(sendMessageToRobot(900, 1, 2, 3, nullptr, 4, 5, 6, 1000), -1) << "nothing was sent"; }},
      {"setCompletePacket", [] { setCompletePacket(kRobots[1], 1, 2, 3, nullptr, 4, 5, 6); }},
      {"setLeftSpeedForAll", [] { setLeftSpeedForAll(nullptr); }},
      {"setRightSpeedForAll", [] { setRightSpeedForAll(nullptr); }},
      {"setRedForAll", [] { setRedForAll(nullptr); }},
      {"setGreenForAll", [] { setGreenForAll(nullptr); }},
      {"setBlueForAll", [] { setBlueForAll(nullptr); }},
      {"setCompletePacketForAll", [=] { setCompletePacketForAll(nullptr, b, b, b, f, s, s, b); }},
      {"setCompletePacketForAll", [=] { setCompletePacketForAll(a, nullptr, b, b, f, s, s, b); }},
      {"setCompletePacketForAll", [=] { setCompletePacketForAll(a, b, nullptr, b, f, s, s, b); }},
      {"setCompletePacketForAll", [=] { setCompletePacketForAll(a, b, b, nullptr, f, s, s, b); }},
      {"setCompletePacketForAll", [=] { setCompletePacketForAll(a, b, b, b, nullptr, s, s, b); }},
      {"setCompletePacketForAll", [=] { setCompletePacketForAll(a, b, b, b, f, nullptr, s, b); }},
      {"setCompletePacketForAll", [=] { setCompletePacketForAll(a, b, b, b, f, s, nullptr, b); }},
      {"setCompletePacketForAll", [=] { setCompletePacketForAll(a, b, b, b, f, s, s, nullptr); }},
      {"getAllProximity", [] { getAllProximity(kRobots[0], nullptr); }},
      {"getAllProximityAmbient", [] { getAllProximityAmbient(kRobots[0], nullptr); }},
      {"getAllGround", [] { getAllGround(kRobots[0], nullptr); }},
      {"getAllGroundAmbient", [] { getAllGroundAmbient(kRobots[0], nullptr); }},
      {"getAllProximityFromAll", [] { getAllProximityFromAll(nullptr); }},
      {"getAllProximityAmbientFromAll", [] { getAllProximityAmbientFromAll(nullptr); }},
      {"getAllGroundFromAll", [] { getAllGroundFromAll(nullptr); }},
      {"getAllGroundAmbientFromAll", [] { getAllGroundAmbientFromAll(nullptr); }},
      {"getRobotAddresses", [] { EXPECT_EQ(getRobotAddresses(nullptr, 3), 3); }},
      {"startRecording",
       [] {
         // The capture has to be in place before the call, because the message is compared in
         // full, including its newline.
         OutputCapture err(stderr);
         EXPECT_EQ(startRecording(nullptr), -1) << "nothing to record to";
         EXPECT_EQ(err.stop(), "morvik-link: cannot record: no file name given\n");
       }},
  };
}

// A registered table with something in every row, as a running program would have it.
void fillTable() {
  // Row 1, for example, gets address 701, left speed 11, red 21, flag byte 0x40 at flagsTX[2] and
  // sensor values seeded with 200. Values that differ from row to row make a cleared, overwritten
  // or shifted row visible to tableState.
  registerDirectly({kRobots[0], kRobots[1], kRobots[2]});
  for (int32_t i = 0; i < 3; ++i) {
    leftSpeed[i] = static_cast<int8_t>(10 + i);
    redLed[i] = static_cast<uint8_t>(20 + i);
    flagsTX[2 * i] = 0x40;
    fillSensorRow(i, 100 * (i + 1));
  }
}

// The API functions of the header that take a pointer, each with the doc comment right above it.
std::vector<std::pair<std::string, std::string>> pointerFunctions() {
  // If the header cannot be opened the text is empty and so is the result; the size comparison in
  // the coverage test then fails, so the scan cannot pass without having read anything.
  std::ifstream in(MORVIK_LINK_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  // The leading newline restricts matches to declarations that start a line. It also means that
  // `at` is the position of that newline, on which the comment check below relies.
  const std::string marker = "\nMORVIK_LINK_API ";
  std::vector<std::pair<std::string, std::string>> found;
  for (size_t at = header.find(marker); at != std::string::npos; at = header.find(marker, at + 1)) {
    const size_t open = header.find('(', at);
    const size_t close = header.find(')', open);
    if (open == std::string::npos || close == std::string::npos) {
      break;
    }
    // Walks back from the parenthesis over identifier characters, which yields the name whatever
    // the return type looks like.
    size_t nameStart = open;
    while (nameStart > at && (std::isalnum(static_cast<unsigned char>(header[nameStart - 1])) != 0 ||
                              header[nameStart - 1] == '_')) {
      --nameStart;
    }
    const std::string name = header.substr(nameStart, open - nameStart);
    // Only the text between the parentheses is searched, so a function that merely returns a
    // pointer is skipped.
    if (header.substr(open, close - open).find('*') == std::string::npos) {
      continue;
    }
    // The comment that ends on the line just above the declaration.
    const size_t commentEnd = header.rfind("*/", at);
    const size_t commentStart = header.rfind("/**", at);
    // The two characters of the comment's end sit at commentEnd and commentEnd + 1, so the newline
    // of the marker must be at commentEnd + 2. A blank line between them breaks the match and the
    // function gets an empty comment, which fails the search for NULL.
    const bool adjacent = commentEnd != std::string::npos && commentEnd + 2 == at;
    found.emplace_back(name, adjacent && commentStart < commentEnd
                                 ? header.substr(commentStart, commentEnd - commentStart)
                                 : std::string());
  }
  return found;
}

} // namespace

// The table is refilled for each case and the snapshot taken after filling, so one case cannot
// hide or cause a difference in the next.
TEST_F(NullPointers, ANullPointerChangesNothing) {
  for (const auto &c : nullCases()) {
    SCOPED_TRACE(c.function);
    fillTable();
    const auto before = tableState();
    c.call();
    EXPECT_EQ(tableState(), before);
    clearTable();
  }
}

TEST_F(NullPointers, AStartWithNullAddressesStartsButRegistersNothing) {
  fillTable();
  stopTransferData(); // no exchange changes the rows meanwhile
  // Taken after the pause, with the three filled rows still registered: a NULL list with a count
  // of 3 must leave that registration and its rows as they are, and only the opened flag may
  // differ.
  auto expected = tableState();
  expected[1] = 1; // started
  startCommunication(nullptr, 3);
  EXPECT_EQ(tableState(), expected);
  stopCommunication();
  resumeTransferData();

  // With a count of 0 the list is never read: NULL is the empty registration.
  startCommunication(nullptr, 0);
  EXPECT_EQ(currNumRobots, 0u);
  EXPECT_EQ(usbCommOpenedFlag, 1);
}

TEST_F(NullPointers, EveryFunctionThatTakesAPointerIsCoveredAndDocumented) {
  // startCommunication does change state, so it has its own test instead of a NullCase and is
  // entered by hand.
  std::set<std::string> covered{"startCommunication"};
  for (const auto &c : nullCases()) {
    covered.insert(c.function);
  }
  const auto functions = pointerFunctions();
  // Together with the per-name check below, equal sizes also catch the reverse mismatch: a case
  // whose function is no longer in the header.
  EXPECT_EQ(functions.size(), covered.size())
      << "the header scan of " << MORVIK_LINK_HEADER << " and the cases here disagree";
  for (const auto &[name, doc] : functions) {
    EXPECT_TRUE(covered.count(name)) << name << " takes a pointer but has no NULL case here";
    EXPECT_NE(doc.find("NULL"), std::string::npos) << name << "'s comment does not say what NULL does";
  }
}
