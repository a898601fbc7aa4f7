// The recorder and startRecording / stopRecording.
//
// Three parties: the communication thread produces records (recordExchange), the writer thread
// consumes them into the file, and the application thread starts and stops. The communication
// thread marks itself busy while it produces; a stop switches recording off and waits (on the
// application thread) until it is no longer busy, after which the producer state is the stop's.
#include "recorder.h"

#include <morvik-link.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "clock.h"
#include "mpsc-ring.h"
#include "recording-format.h"
#include "robot-table.h"
#include "spsc-ring.h"
#include "true-poses.h"

namespace morvik::recorder {

std::atomic<bool> recordingOn{false};

namespace {

using namespace morvik::recording;
using namespace std::chrono_literals;

// About half a minute of exchanges: the writer would have to stall that long for a drop.
constexpr size_t kQueueRecords = 8192;
constexpr auto kWriterPoll = 5ms;
// Tracked poses wait here for the next exchange, which packs them into records: a second or so of
// a camera tracking 100 robots at 30 frames a second.
constexpr size_t kMailboxPoses = 4096;
// The most tracked poses one exchange takes over, so that its turn stays short.
constexpr size_t kPosesPerExchange = 256;
constexpr int64_t kTruePosePeriodMicros = 100'000;
// Room for a sample of the simulator's arena; robots beyond it are left out of the sample.
constexpr size_t kTruePosesMax = 256;
constexpr uint32_t kLongestAge = UINT32_MAX;

// A tracked pose as handed in: its own clock reading, turned into an age when it is packed.
struct HandedPose {
  recording::Pose pose;
  int64_t handedAt;
  int64_t ageMicros;
};

struct Body {
  uint8_t bytes[kRecordBodySize];
};

// Everything the recorder keeps, in static storage, by who owns it.
struct Recorder {
  // Between the threads: the records, and the flags the three parties signal each other with.
  SpscRing<Body, kQueueRecords> queue;
  // Any application thread pushes; the communication thread (or start and stop while it is idle)
  // takes them.
  MpscRing<HandedPose, kMailboxPoses> mailbox;
  std::atomic<uint64_t> posesDropped{0};
  std::atomic<bool> producerBusy{false};
  std::atomic<bool> finishRequested{false};
  std::atomic<bool> writerFailed{false};
  std::atomic<bool> writerHeld{false};
  std::atomic<bool> truePosesWanted{true};

  // The communication thread's while recording is on, else the controller's (start and stop touch
  // it only once the producer is idle).
  struct Producer {
    uint32_t registeredCount;
    int32_t registered[kMaxRobots];
    uint32_t exchangeNumber;
    uint32_t pendingDrops;
    int64_t firstDropStamp, lastDropStamp;
    uint64_t totalDropped;
    int64_t lastStamp;       // of the latest record pushed: later records never go before it
    int64_t nextTrueSample;  // clock reading of the next sample of the simulator's true poses
    recording::Pose truePoses[kTruePosesMax];
  } producer{};

  // Prepared by the controller before the writer starts; then the writer's until it ends.
  struct Writer {
    std::FILE *file;
    uint8_t header[kHeaderMaxSize];
    size_t headerLength;
    char buffer[1 << 16];
    int error; // the first failure
  } writer{};

  // The application thread's, one start or stop at a time under `lock`. The writer reads `path`
  // for its message; it is set before the writer starts.
  struct Controller {
    std::mutex lock;
    char path[4096];
    // The writer thread's handle is never destroyed: a program that ends while recording must not
    // abort in a static destructor (on Linux the file is still closed properly, see CloseAtExit).
    alignas(std::thread) unsigned char threadStorage[sizeof(std::thread)];
  } controller{};
};
Recorder state;

std::thread &writerThread() {
  static std::thread *handle = new (state.controller.threadStorage) std::thread();
  return *handle;
}

void waitProducerIdle() {
  while (state.producerBusy.load()) {
    pollPause();
  }
}

bool push(const auto &encode) {
  Body *body = state.queue.beginPush();
  if (body == nullptr) {
    return false;
  }
  encode(body->bytes);
  state.queue.commitPush();
  return true;
}

bool pushGap() {
  const bool pushed = push([](uint8_t *b) {
    encodeGap(b, state.producer.firstDropStamp, state.producer.lastDropStamp, state.producer.pendingDrops);
  });
  if (pushed) {
    state.producer.pendingDrops = 0;
  }
  return pushed;
}

// Room for `records` records after the gap record that outstanding drops need; writes that gap.
bool reserve(size_t records) {
  const size_t gap = state.producer.pendingDrops > 0 ? 1 : 0;
  if (state.queue.freeSlots() < records + gap) {
    return false;
  }
  return gap == 0 || pushGap();
}

void noteDrop(int64_t stamp) {
  if (state.producer.pendingDrops == 0) {
    state.producer.firstDropStamp = stamp;
  }
  state.producer.lastDropStamp = stamp;
  ++state.producer.pendingDrops;
  ++state.producer.totalDropped;
}

// The packet groups the thread serves for `count` robots (group 0 also with none).
uint32_t packetGroups(uint32_t count) {
  return count == 0 ? 1 : MORVIK_PACKET_GROUPS(count);
}

size_t registrationRecords(uint32_t count) {
  return count == 0 ? 1 : (count + registration_record::kAddressesPerRecord - 1) / registration_record::kAddressesPerRecord;
}

void pushRegistration(int64_t stamp, uint32_t count, const int32_t *addresses) {
  for (size_t n = 0; n < registrationRecords(count); ++n) {
    const size_t first = n * registration_record::kAddressesPerRecord;
    const size_t here =
        count - first < registration_record::kAddressesPerRecord ? count - first : registration_record::kAddressesPerRecord;
    push([&](uint8_t *b) {
      encodeRegistration(b, stamp, count, static_cast<uint16_t>(first), static_cast<uint8_t>(here),
                         addresses + first);
    });
  }
}

// In simulated time waiting for the writer costs the run no time, and a drop would make the file
// depend on how busy the machine is.
void waitForRoom(size_t records) {
  while (clockIsSimulated() && state.queue.freeSlots() < records && !state.writerFailed.load()) {
    pollPause();
  }
}

size_t poseRecords(size_t poses) {
  return (poses + pose_record::kPosesPerRecord - 1) / pose_record::kPosesPerRecord;
}

// All `count` poses as records of `type` stamped `stamp`, or none when the queue has no room.
bool pushPoses(RecordType type, int64_t stamp, const Pose *poses, size_t count) {
  const size_t records = poseRecords(count);
  waitForRoom(records);
  if (!reserve(records)) {
    return false;
  }
  for (size_t first = 0; first < count; first += pose_record::kPosesPerRecord) {
    const size_t here = count - first < pose_record::kPosesPerRecord ? count - first : pose_record::kPosesPerRecord;
    push([&](uint8_t *b) { encodePoses(b, type, stamp, poses + first, static_cast<uint8_t>(here)); });
  }
  state.producer.lastStamp = stamp;
  return true;
}

// The tracked poses handed in since the last exchange, as records stamped `stamp` (ages then
// count from it). Producer side only.
void packTrackedPoses(int64_t stamp, size_t most = kPosesPerExchange) {
  Pose batch[pose_record::kPosesPerRecord];
  size_t inBatch = 0;
  const auto flushBatch = [&] {
    if (inBatch > 0 && !pushPoses(RecordType::TrackedPoses, stamp, batch, inBatch)) {
      state.posesDropped.fetch_add(inBatch);
    }
    inBatch = 0;
  };
  HandedPose handed{};
  for (size_t taken = 0; taken < most && state.mailbox.pop(handed); ++taken) {
    const int64_t age = handed.ageMicros + (stamp > handed.handedAt ? stamp - handed.handedAt : 0);
    batch[inBatch] = handed.pose;
    batch[inBatch].ageMicros = age < static_cast<int64_t>(kLongestAge) ? static_cast<uint32_t>(age) : kLongestAge;
    if (++inBatch == pose_record::kPosesPerRecord) {
      flushBatch();
    }
  }
  flushBatch();
}

// On the simulator, where the robots truly are, every kTruePosePeriodMicros of the clock.
void sampleTruePosesWhenDue(int64_t stamp) {
  if (stamp < state.producer.nextTrueSample || !state.truePosesWanted.load(std::memory_order_relaxed)) {
    return;
  }
  state.producer.nextTrueSample = stamp + kTruePosePeriodMicros;
  const size_t count = sampleTruePoses(state.producer.truePoses, kTruePosesMax);
  if (count > 0) {
    pushPoses(RecordType::TruePoses, stamp, state.producer.truePoses, count);
  }
}

void discardMailbox() {
  HandedPose handed{};
  while (state.mailbox.pop(handed)) {
  }
}

bool writeAll(const void *bytes, size_t size) {
  if (std::fwrite(bytes, 1, size, state.writer.file) == size) {
    return true;
  }
  state.writer.error = errno;
  return false;
}

bool flush() {
  if (std::fflush(state.writer.file) == 0) {
    return true;
  }
  state.writer.error = errno;
  return false;
}

bool writeRecord(const uint8_t *body) {
  uint8_t crc[4];
  putU32(crc, crc32(body, kRecordBodySize));
  return writeAll(body, kRecordBodySize) && writeAll(crc, sizeof crc);
}

void writerMain() {
  Recorder::Writer &w = state.writer;
  w.error = 0;
  bool ok = writeAll(w.header, w.headerLength) && flush();
  while (ok) {
    // Everything pushed before the finish request is in the queue when it is seen.
    const bool finishing = state.finishRequested.load(std::memory_order_acquire);
    bool wrote = false;
    if (finishing || !state.writerHeld.load(std::memory_order_relaxed)) {
      while (ok) {
        const Body *body = state.queue.front();
        if (body == nullptr) {
          break;
        }
        ok = writeRecord(body->bytes);
        state.queue.pop();
        wrote = true;
      }
    }
    if (ok && wrote) {
      ok = flush(); // a killed process loses at most the last few milliseconds
    }
    if (!ok || finishing) {
      break;
    }
    std::this_thread::sleep_for(kWriterPoll);
  }
  if (ok) {
    uint8_t end[kRecordBodySize];
    const uint64_t posesDropped = state.posesDropped.load();
    encodeEnd(end, nowMicros(), static_cast<uint32_t>(state.producer.totalDropped),
              static_cast<uint32_t>(posesDropped < kLongestAge ? posesDropped : kLongestAge));
    ok = writeRecord(end) && flush();
  }
  if (std::fclose(w.file) != 0 && ok) {
    ok = false;
    w.error = errno;
  }
  w.file = nullptr;
  if (!ok) {
    // The line first: whoever sees the recording off can find out why.
    std::fprintf(stderr, "morvik-link: recording to %s stopped: %s\n", state.controller.path,
                 std::strerror(w.error));
    state.writerFailed.store(true);
    recordingOn.store(false);
  }
}

int64_t wallClockMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int32_t refuse(const char *filePath, const char *reason) {
  std::fprintf(stderr, "morvik-link: cannot record to %s: %s\n", filePath, reason);
  return -1;
}

// Opens the file for a new recording: a new file, or a regular file that is then emptied. Anything
// else is refused (`why` says so): a FIFO or a device would hold the writer, and a FIFO without a
// reader would block the caller in the open itself, so the open never waits for one.
std::FILE *openRecordingFile(const char *filePath, const char *&why) {
  struct stat before {};
  if (::stat(filePath, &before) == 0 && !S_ISREG(before.st_mode)) {
    why = S_ISDIR(before.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return nullptr;
  }
#ifdef _WIN32
  std::FILE *opened = std::fopen(filePath, "wb");
  why = opened == nullptr ? std::strerror(errno) : nullptr;
  return opened;
#else
  // Non-blocking, in case a FIFO took the name since the check: the open then fails at once.
  const int fd = ::open(filePath, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = errno == ENXIO ? "not a regular file" : std::strerror(errno);
    return nullptr;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    why = "not a regular file";
    return nullptr;
  }
  std::FILE *stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    why = std::strerror(errno);
    ::close(fd);
  }
  return stream;
#endif
}

int32_t start(const char *filePath) {
  Recorder::Controller &c = state.controller;
  if (recordingOn.load()) {
    std::fprintf(stderr, "morvik-link: cannot record to %s: already recording to %s\n", filePath, c.path);
    return -1;
  }
  if (writerThread().joinable()) {
    writerThread().join(); // the previous recording ended on a write error and was not stopped
  }
  const size_t length = std::strlen(filePath);
  if (length >= sizeof c.path) {
    return refuse(filePath, "file name too long");
  }
  waitProducerIdle(); // a producer still busy from that recording
  const char *why = nullptr;
  std::FILE *opened = openRecordingFile(filePath, why);
  if (opened == nullptr) {
    return refuse(filePath, why);
  }
  Recorder::Writer &w = state.writer;
  std::setvbuf(opened, w.buffer, _IOFBF, sizeof w.buffer);
  std::memcpy(c.path, filePath, length + 1);

  state.queue.clear();
  state.producer = Recorder::Producer{};
  discardMailbox(); // poses handed in after the last recording stopped belong to none
  state.posesDropped.store(0);
  const uint32_t count = currNumRobots < static_cast<uint32_t>(kMaxRobots) ? currNumRobots : kMaxRobots;
  for (uint32_t i = 0; i < count; ++i) {
    state.producer.registered[i] = robotAddress[i];
  }
  state.producer.registeredCount = count;
  const bool simulated = clockIsSimulated();
  w.headerLength = encodeHeader(w.header, simulated ? 0 : wallClockMicros(), nowMicros(), state.producer.registered,
                                count, simulated ? header::kFlagSimulatedTime : 0);
  state.finishRequested.store(false);
  state.writerFailed.store(false);
  w.file = opened;
  // On before the writer starts: a writer that fails at once switches it off again, after this.
  recordingOn.store(true);
  try {
    writerThread() = std::thread(writerMain);
  } catch (const std::system_error &) {
    recordingOn.store(false);
    waitProducerIdle();
    std::fclose(opened);
    w.file = nullptr;
    return refuse(filePath, "cannot start the writer thread");
  }
  return 0;
}

int32_t stop() {
  if (!writerThread().joinable()) {
    return -1;
  }
  state.writerHeld.store(false);
  const bool wasOn = recordingOn.exchange(false);
  waitProducerIdle();
  if (wasOn) {
    // The drops since the last record the queue took still get their gap record.
    while (state.producer.pendingDrops > 0 && !pushGap() && !state.writerFailed.load()) {
      std::this_thread::sleep_for(1ms);
    }
    // The tracked poses handed in since the last exchange, stamped no earlier than it.
    const int64_t now = nowMicros();
    packTrackedPoses(now > state.producer.lastStamp ? now : state.producer.lastStamp, kMailboxPoses);
    state.finishRequested.store(true, std::memory_order_release);
  }
  writerThread().join();
  if (state.writerFailed.load()) {
    return -1; // reported by the writer when it happened
  }
  if (state.posesDropped.load() > 0) {
    std::fprintf(stderr, "morvik-link: recording to %s: %llu tracked poses dropped (handed in faster than recorded)\n",
                 state.controller.path, static_cast<unsigned long long>(state.posesDropped.load()));
  }
  if (state.producer.totalDropped > 0) {
    std::fprintf(
        stderr,
        "morvik-link: recording to %s: %llu exchanges dropped (queue full); the file marks each gap\n",
        state.controller.path,
        static_cast<unsigned long long>(state.producer.totalDropped));
    return 1;
  }
  return 0;
}

#ifndef _WIN32
// A program that ends without stopRecording still gets a complete file. (Not in a Windows DLL:
// its static destructors run under the loader lock, where a thread cannot be joined.)
struct CloseAtExit {
  ~CloseAtExit() { stopRecording(); }
} closeAtExit;
#endif

} // namespace

void recordExchange(int32_t group, const uint8_t *command, const uint8_t *reply, int32_t sendResult,
                    int32_t receiveResult, int32_t receivedBytes, uint8_t decodedSlots) {
  const int64_t stamp = nowMicros();
  state.producerBusy.store(true);
  if (!recordingOn.load()) {
    state.producerBusy.store(false, std::memory_order_release);
    return;
  }
  uint32_t count = currNumRobots;
  if (count > static_cast<uint32_t>(kMaxRobots)) {
    count = kMaxRobots;
  }
  int32_t addresses[kMaxRobots];
  bool changed = count != state.producer.registeredCount;
  for (uint32_t i = 0; i < count; ++i) {
    addresses[i] = robotAddress[i];
    changed = changed || addresses[i] != state.producer.registered[i];
  }
  const uint32_t number = state.producer.exchangeNumber++;
  const size_t records = (changed ? registrationRecords(count) : 0) + 1;
  waitForRoom(records);
  if (reserve(records)) {
    const auto pushExchange = [&] {
      push([&](uint8_t *b) {
        encodeExchange(b, stamp, group, decodedSlots, sendResult, receiveResult,
                       static_cast<uint16_t>(receivedBytes < 0 ? 0 : receivedBytes), number, command, reply);
      });
    };
    // An exchange that was under way while the robots were cut down serves a group the new count
    // no longer has: it belongs to the registration before, so the change goes in after it.
    const auto group32 = static_cast<uint32_t>(group);
    const bool servedTheOldRobots = changed && group32 >= packetGroups(count) &&
                                    group32 < packetGroups(state.producer.registeredCount);
    if (servedTheOldRobots) {
      pushExchange();
    }
    if (changed) {
      pushRegistration(stamp, count, addresses);
      std::memcpy(state.producer.registered, addresses, sizeof(int32_t) * count);
      state.producer.registeredCount = count;
    }
    if (!servedTheOldRobots) {
      pushExchange();
    }
    state.producer.lastStamp = stamp;
  } else {
    noteDrop(stamp);
  }
  packTrackedPoses(stamp);
  sampleTruePosesWhenDue(stamp);
  state.producerBusy.store(false, std::memory_order_release);
}

void recordCommandTimeout(int32_t index, int32_t address, int64_t now) {
  state.producerBusy.store(true);
  if (recordingOn.load()) {
    const int64_t stamp = now > state.producer.lastStamp ? now : state.producer.lastStamp;
    waitForRoom(1);
    if (reserve(1)) {
      push([&](uint8_t *b) { encodeCommandTimeout(b, stamp, static_cast<uint32_t>(index), address); });
      state.producer.lastStamp = stamp;
    }
  }
  state.producerBusy.store(false, std::memory_order_release);
}

bool handTrackedPose(const Pose &pose, int64_t ageMicros) {
  // Clamped here, so that ageing it by the wait cannot overflow.
  const int64_t age = ageMicros < static_cast<int64_t>(kLongestAge) ? ageMicros : static_cast<int64_t>(kLongestAge);
  const HandedPose handed{pose, nowMicros(), age};
  if (state.mailbox.push(handed)) {
    return true;
  }
  state.posesDropped.fetch_add(1);
  return false;
}

uint32_t queueCapacity() {
  return static_cast<uint32_t>(kQueueRecords);
}

void recordTruePoses(bool on) {
  state.truePosesWanted.store(on);
}

void holdWriter(bool held) {
  state.writerHeld.store(held);
}

} // namespace morvik::recorder

extern "C" {

int32_t startRecording(const char *path) {
  if (path == nullptr || path[0] == '\0') {
    std::fputs("morvik-link: cannot record: no file name given\n", stderr);
    return -1;
  }
  std::lock_guard<std::mutex> lock(morvik::recorder::state.controller.lock);
  return morvik::recorder::start(path);
}

int32_t recordTrackedPose(int32_t address, double xMm, double yMm, double headingDeg, int64_t ageUs) {
  using morvik::recording::pose_record::kLargestValue;
  const auto inRange = [](double v) { return std::isfinite(v) && std::fabs(v) <= kLargestValue; };
  if (address < 0 || !inRange(xMm) || !inRange(yMm) || !inRange(headingDeg) || ageUs < 0) {
    return -1;
  }
  if (!morvik::recorder::wanted()) {
    return 1;
  }
  const morvik::recording::Pose pose{address, static_cast<float>(xMm), static_cast<float>(yMm),
                                     static_cast<float>(headingDeg), 0};
  return morvik::recorder::handTrackedPose(pose, ageUs) ? 0 : -2;
}

int32_t stopRecording(void) {
  std::lock_guard<std::mutex> lock(morvik::recorder::state.controller.lock);
  return morvik::recorder::stop();
}

} // extern "C"
