// What a recording says of the radio link: the 5-second link-quality window and the lost-station
// rule, in one place for every reader that judges the link (the MCAP export, the replay, the
// library's own statistics window takes its length from here). Header-only, allocation-free.
#pragma once

#include <cstdint>

namespace morvik::recording {

// The link-quality window: a robot's share of its own exchanges that brought data, over windows of
// this length counted from the start of the recording (or of the communication).
inline constexpr int64_t kLinkWindowMicros = 5'000'000;

// The windows of a recording, counted from its start.
class LinkWindows {
public:
  LinkWindows() = default;
  explicit LinkWindows(int64_t startStamp) : start_(startStamp), end_(startStamp + kLinkWindowMicros) {}

  // The end of the window open at `stamp`'s predecessor when `stamp` lies past it (that window
  // and any empty ones after it have closed; the window of `stamp` opens), else 0 and nothing
  // changes. The readers check every stamp against the start first, so nothing here overflows.
  int64_t closeBefore(int64_t stamp) {
    if (stamp < end_) {
      return 0;
    }
    const int64_t closed = end_;
    end_ = start_ + ((stamp - start_) / kLinkWindowMicros + 1) * kLinkWindowMicros;
    return closed;
  }
  int64_t end() const { return end_; }

private:
  int64_t start_ = 0;
  int64_t end_ = kLinkWindowMicros;
};

// One robot's count in the open window.
struct LinkCount {
  uint32_t exchanges = 0, replies = 0;

  void count(bool replied) {
    ++exchanges;
    replies += replied ? 1 : 0;
  }
  bool served() const { return exchanges > 0; }
  // Percent of its own exchanges that brought data; only for a window that served the robot.
  double quality() const { return 100.0 * replies / exchanges; }
  void reset() { *this = {}; }
};

// The base station is lost when a transfer of an exchange found no device (libusb's
// LIBUSB_ERROR_NO_DEVICE), and back with the first exchange whose transfers both went through.
inline constexpr int32_t kNoDeviceResult = -4;

class StationState {
public:
  enum class Change { None, Lost, Back };

  Change take(int32_t sendResult, int32_t receiveResult) {
    if (sendResult == kNoDeviceResult || receiveResult == kNoDeviceResult) {
      return lost_ ? Change::None : (lost_ = true, Change::Lost);
    }
    if (lost_ && sendResult >= 0 && receiveResult >= 0) {
      lost_ = false;
      return Change::Back;
    }
    return Change::None;
  }
  bool lost() const { return lost_; }

private:
  bool lost_ = false;
};

} // namespace morvik::recording
