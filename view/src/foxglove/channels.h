// The channels the view offers a Foxglove client, and the messages of one snapshot on them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvik::view::foxglove {

struct Channel {
  uint32_t id = 0;
  std::string topic;
  std::string schemaName;
  std::string schema; // JSON schema, as text
};

// One snapshot as messages: the payload of each channel that has one (several on /log: what
// changed since the last snapshot), and the channels it is the first to name.
struct Frame {
  uint64_t timeNs = 0; // when the snapshot was taken, nanoseconds since 1970
  std::vector<std::pair<uint32_t, std::shared_ptr<const std::string>>> messages; // by channel id
  std::vector<Channel> added;
};

// Turns snapshots into frames, numbering each topic's channel the first time it appears; the ids
// stay for the rest of the view's run. Not thread-safe: one caller (the sampler's thread).
class ChannelTable {
public:
  // `snapshotJson` is the view's snapshot; null when it is no snapshot.
  std::shared_ptr<const Frame> frame(const std::string &snapshotJson, uint64_t timeNs);

private:
  uint32_t channelFor(const std::string &topic, const char *schemaName, const std::string &schema,
                      Frame &frame);
  void log(Frame &frame, int level, const std::string &text);
  std::map<std::string, uint32_t> ids_;
  std::map<int, std::string> states_; // each robot's state word in the last snapshot
  int baseStation_ = -1;              // the base station's state in the last snapshot
};

} // namespace morvik::view::foxglove
